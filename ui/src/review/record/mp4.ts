// Fragmented MP4 sound files as a recorder writes them: their length from
// the fragments' decode times, and a later part's fragments appended to an
// earlier file with their numbers, times and data offsets moved on.
import { concat, Fault, guarded, sameBytes, type Joined } from "./bytes";

interface Box {
  type: string;
  start: number;
  data: number;
  end: number;
}

interface Fragment {
  box: Box;
  seq: number;
  /** The decode time where it starts and the sum of its sample durations, in the track timescale. */
  time: number;
  span: number;
}

export interface Mp4File {
  bytes: Uint8Array;
  trackId: number;
  timescale: number;
  movieTimescale: number;
  stsd: Uint8Array;
  fragments: Fragment[];
  /** The first fragment's start and the end of the boxes that follow the fragments (before "mfra"). */
  firstMoof: number;
  bodyEnd: number;
  /** Ticks of the track timescale. */
  endTicks: number;
  duration: number;
}

const view = (b: Uint8Array): DataView => new DataView(b.buffer, b.byteOffset, b.byteLength);

function boxAt(b: Uint8Array, at: number, limit: number): Box {
  if (at + 8 > limit) throw new Fault("mp4:bad");
  const v = view(b);
  let size = v.getUint32(at);
  const type = String.fromCharCode(b[at + 4]!, b[at + 5]!, b[at + 6]!, b[at + 7]!);
  let data = at + 8;
  if (size === 1) {
    if (at + 16 > limit) throw new Fault("mp4:bad");
    size = Number(v.getBigUint64(at + 8));
    data = at + 16;
  } else if (size === 0) size = limit - at;
  if (size < data - at || at + size > limit) throw new Fault("mp4:bad");
  return { type, start: at, data, end: at + size };
}

function boxes(b: Uint8Array, from: number, to: number): Box[] {
  const out: Box[] = [];
  for (let at = from; at < to; ) {
    const x = boxAt(b, at, to);
    out.push(x);
    at = x.end;
  }
  return out;
}

const inside = (b: Uint8Array, parent: Box, skip = 0): Box[] => boxes(b, parent.data + skip, parent.end);
const one = (list: readonly Box[], type: string): Box | undefined => list.find((x) => x.type === type);
function need(list: readonly Box[], type: string): Box {
  const x = one(list, type);
  if (!x) throw new Fault("mp4:bad");
  return x;
}

function field(b: Uint8Array, box: Box, at: number, bytes: 4 | 8): number {
  if (box.data + at + bytes > box.end) throw new Fault("mp4:bad");
  const v = view(b);
  return bytes === 4 ? v.getUint32(box.data + at) : Number(v.getBigUint64(box.data + at));
}

/** A full box's field after its version and flags: the 32- or 64-bit form by version. */
const versioned = (b: Uint8Array, box: Box, v0: number, v1: number): number => (b[box.data] === 1 ? field(b, box, v1, 8) : field(b, box, v0, 4));
const flags = (b: Uint8Array, box: Box): number => field(b, box, 0, 4) & 0xffffff;

function trunSpan(b: Uint8Array, trun: Box, fallback: number): number {
  const f = flags(b, trun);
  const count = field(b, trun, 4, 4);
  if (!(f & 0x100)) return count * fallback;
  let at = 8 + (f & 0x1 ? 4 : 0) + (f & 0x4 ? 4 : 0);
  const stride = 4 * [0x100, 0x200, 0x400, 0x800].filter((x) => f & x).length;
  let sum = 0;
  for (let i = 0; i < count; i++, at += stride) sum += field(b, trun, at, 4);
  return sum;
}

function tfhdDefault(b: Uint8Array, tfhd: Box): number | null {
  const f = flags(b, tfhd);
  if (!(f & 0x8)) return null;
  return field(b, tfhd, 8 + (f & 0x1 ? 8 : 0) + (f & 0x2 ? 4 : 0), 4);
}

function readMp4(b: Uint8Array): Mp4File {
  if (b.length < 8 || String.fromCharCode(...b.subarray(4, 8)) !== "ftyp") throw new Fault("mp4:not");
  const top = boxes(b, 0, b.length);
  const moov = one(top, "moov");
  if (!moov) throw new Fault("mp4:bad");
  const inMoov = inside(b, moov);
  const traks = inMoov.filter((x) => x.type === "trak");
  if (traks.length !== 1) throw new Fault("mp4:mismatch");
  const inTrak = inside(b, traks[0]!);
  const trackId = versioned(b, need(inTrak, "tkhd"), 12, 20);
  const mdia = inside(b, need(inTrak, "mdia"));
  const timescale = versioned(b, need(mdia, "mdhd"), 12, 20);
  const stbl = inside(b, need(inside(b, need(mdia, "minf")), "stbl"));
  const stsd = need(stbl, "stsd");
  const movieTimescale = versioned(b, need(inMoov, "mvhd"), 12, 20);
  if (timescale <= 0 || movieTimescale <= 0) throw new Fault("mp4:bad");
  const mvex = one(inMoov, "mvex");
  const trex = mvex ? inside(b, mvex).find((x) => x.type === "trex" && field(b, x, 4, 4) === trackId) : undefined;
  const trexDefault = trex ? field(b, trex, 12, 4) : 0;

  const fragments: Fragment[] = [];
  let endTicks = 0;
  let next = 0;
  for (const moof of top.filter((x) => x.type === "moof")) {
    const parts = inside(b, moof);
    const seq = field(b, need(parts, "mfhd"), 4, 4);
    let time = next;
    let span = 0;
    for (const traf of parts.filter((x) => x.type === "traf")) {
      const inTraf = inside(b, traf);
      const tfdt = one(inTraf, "tfdt");
      if (tfdt) time = versioned(b, tfdt, 4, 4);
      const fallback = tfhdDefault(b, need(inTraf, "tfhd")) ?? trexDefault;
      for (const trun of inTraf.filter((x) => x.type === "trun")) span += trunSpan(b, trun, fallback);
    }
    fragments.push({ box: moof, seq, time, span });
    next = time + span;
    endTicks = Math.max(endTicks, next);
  }
  if (fragments.length === 0) throw new Fault("mp4:empty");
  const mfra = one(top, "mfra");
  return {
    bytes: b,
    trackId,
    timescale,
    movieTimescale,
    stsd: b.subarray(stsd.start, stsd.end),
    fragments,
    firstMoof: fragments[0]!.box.start,
    bodyEnd: mfra ? mfra.start : b.length,
    endTicks,
    duration: endTicks / timescale,
  };
}

export const parseMp4 = (bytes: Uint8Array): Joined<Mp4File> => guarded("mp4:bad", () => readMp4(bytes));

export function measureMp4(bytes: Uint8Array): Joined<number> {
  const got = parseMp4(bytes);
  return got.ok ? { ok: true, value: got.value.duration } : got;
}

const U32 = 0xffffffff;

function put(b: Uint8Array, at: number, bytes: 4 | 8, value: number): void {
  if (bytes === 4) {
    if (value > U32) throw new Fault("mp4:mismatch");
    view(b).setUint32(at, value);
  } else view(b).setBigUint64(at, BigInt(value));
}

/** One fragment of the later file, renumbered, moved in time and in place. */
function moveFragment(out: Uint8Array, frag: Fragment, origin: number, by: { seq: number; ticks: number; bytes: number }): void {
  const box = { ...frag.box, start: frag.box.start - origin, data: frag.box.data - origin, end: frag.box.end - origin };
  const parts = inside(out, box);
  const mfhd = need(parts, "mfhd");
  put(out, mfhd.data + 4, 4, field(out, mfhd, 4, 4) + by.seq);
  for (const traf of parts.filter((x) => x.type === "traf")) {
    const inTraf = inside(out, traf);
    const tfdt = one(inTraf, "tfdt");
    if (!tfdt) throw new Fault("mp4:bad");
    const wide = out[tfdt.data] === 1;
    put(out, tfdt.data + 4, wide ? 8 : 4, versioned(out, tfdt, 4, 4) + by.ticks);
    const tfhd = need(inTraf, "tfhd");
    if (flags(out, tfhd) & 0x1) put(out, tfhd.data + 8, 8, field(out, tfhd, 8, 8) + by.bytes);
  }
}

function setMehd(out: Uint8Array, file: Mp4File, totalSec: number): void {
  const moov = boxes(out, 0, file.firstMoof).find((x) => x.type === "moov");
  const mvex = moov && one(inside(out, moov), "mvex");
  const mehd = mvex && one(inside(out, mvex), "mehd");
  if (!mehd) return;
  const wide = out[mehd.data] === 1;
  put(out, mehd.data + 4, wide ? 8 : 4, Math.round(totalSec * file.movieTimescale));
}

/** The later part's fragments appended to the earlier file. */
export function joinMp4(earlier: Uint8Array, later: Uint8Array): Joined<Uint8Array> {
  const a = parseMp4(earlier);
  if (!a.ok) return a;
  const b = parseMp4(later);
  if (!b.ok) return b;
  const x = a.value;
  const y = b.value;
  if (x.trackId !== y.trackId || x.timescale !== y.timescale || !sameBytes(x.stsd, y.stsd)) return { ok: false, code: "mp4:mismatch" };
  return guarded("mp4:bad", () => {
    const head = earlier.slice(0, x.bodyEnd);
    // Index boxes of the later file point into its own bytes: they are left behind.
    const tail = boxes(later, y.firstMoof, y.bodyEnd).filter((box) => box.type !== "sidx" && box.type !== "mfra");
    const out = concat([head, ...tail.map((box) => later.subarray(box.start, box.end))]);
    const seq = Math.max(...x.fragments.map((f) => f.seq));
    let at = head.length;
    for (const box of tail) {
      const frag = y.fragments.find((f) => f.box.start === box.start);
      if (frag) moveFragment(out, frag, box.start - at, { seq, ticks: x.endTicks, bytes: at - box.start });
      at += box.end - box.start;
    }
    setMehd(out, x, (x.endTicks + y.endTicks) / x.timescale);
    return out;
  });
}
