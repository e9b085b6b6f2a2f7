// WebM sound files as a recorder writes them: their length measured from
// the last block, and a later part appended to an earlier one as one
// continuous timeline. Every element size is checked against the bytes
// that remain before anything inside it is read.
import { concat, Fault, guarded, sameBytes, type Joined } from "./bytes";

const ID = {
  ebml: 0x1a45dfa3,
  docType: 0x4282,
  segment: 0x18538067,
  info: 0x1549a966,
  scale: 0x2ad7b1,
  duration: 0x4489,
  tracks: 0x1654ae6b,
  entry: 0xae,
  number: 0xd7,
  codec: 0x86,
  priv: 0x63a2,
  audio: 0xe1,
  rate: 0xb5,
  channels: 0x9f,
  cluster: 0x1f43b675,
  timecode: 0xe7,
  simpleBlock: 0xa3,
  blockGroup: 0xa0,
  block: 0xa1,
  prevSize: 0xab,
  position: 0xa7,
  crc: 0xbf,
} as const;

// Level-1 elements: one of them ends a cluster of unknown size.
const TOP = new Set([ID.cluster, ID.info, ID.tracks, 0x114d9b74, 0x1c53bb6b, 0x1254c367, 0x1043a770, 0x1941a469, ID.ebml, ID.segment]);
const DROPPED_IN_CLUSTER = new Set<number>([ID.timecode, ID.prevSize, ID.position, ID.crc]);
const UNKNOWN_SIZE = Uint8Array.of(0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff);

interface El {
  id: number;
  start: number;
  data: number;
  end: number;
  unknown: boolean;
}

export interface WebmTrack {
  number: number;
  codec: string;
  priv: Uint8Array;
  rate: number;
  channels: number;
}

interface Cluster {
  tc: number;
  /** The children kept as they are: everything but the timecode and the positions. */
  body: Uint8Array[];
}

export interface WebmFile {
  header: Uint8Array;
  info: Uint8Array;
  tracksRaw: Uint8Array;
  scale: number;
  tracks: WebmTrack[];
  clusters: Cluster[];
  /** Seconds: the last block's end. */
  duration: number;
}

class Reader {
  constructor(readonly b: Uint8Array) {}

  private beyond(limit: number): never {
    throw new Fault(limit >= this.b.length ? "webm:short" : "webm:bad");
  }

  /** A variable-length number: its length and value (null for the all-ones "unknown"). */
  vint(at: number, limit: number, keepMarker: boolean): { len: number; value: number | null } {
    if (at >= limit) this.beyond(limit);
    const first = this.b[at]!;
    if (first === 0) throw new Fault("webm:bad");
    const len = Math.clz32(first) - 23;
    if (at + len > limit) this.beyond(limit);
    let value = keepMarker ? first : first & (0xff >> len);
    let ones = value === 0xff >> len;
    for (let i = 1; i < len; i++) {
      const x = this.b[at + i]!;
      value = value * 256 + x;
      ones &&= x === 0xff;
    }
    return { len, value: !keepMarker && ones ? null : value };
  }

  el(at: number, limit: number): El {
    const id = this.vint(at, limit, true);
    if (id.len > 4) throw new Fault("webm:bad");
    const size = this.vint(at + id.len, limit, false);
    const data = at + id.len + size.len;
    if (size.value === null) return { id: id.value!, start: at, data, end: limit, unknown: true };
    if (data + size.value > limit) this.beyond(limit);
    return { id: id.value!, start: at, data, end: data + size.value, unknown: false };
  }

  children(parent: { data: number; end: number }): El[] {
    const out: El[] = [];
    for (let at = parent.data; at < parent.end; ) {
      const e = this.el(at, parent.end);
      if (e.unknown) throw new Fault("webm:bad");
      out.push(e);
      at = e.end;
    }
    return out;
  }

  uint(e: El): number {
    const n = e.end - e.data;
    if (n > 8) throw new Fault("webm:bad");
    let v = 0;
    for (let i = e.data; i < e.end; i++) v = v * 256 + this.b[i]!;
    return v;
  }

  float(e: El): number {
    const n = e.end - e.data;
    const view = new DataView(this.b.buffer, this.b.byteOffset + e.data, n);
    if (n === 4) return view.getFloat32(0);
    if (n === 8) return view.getFloat64(0);
    if (n === 0) return 0;
    throw new Fault("webm:bad");
  }

  text(e: El): string {
    return String.fromCharCode(...this.b.subarray(e.data, e.end)).replace(/\0+$/, "");
  }

  raw(e: { start: number; end: number }): Uint8Array {
    return this.b.subarray(e.start, e.end);
  }
}

/** The length of an Opus packet in nanoseconds, from its first bytes. */
export function opusPacketNs(p: Uint8Array): number {
  if (p.length === 0) throw new Fault("webm:bad");
  const config = p[0]! >> 3;
  const tenths = config < 12 ? [100, 200, 400, 600][config & 3]! : config < 16 ? [100, 200][config & 1]! : [25, 50, 100, 200][config & 3]!;
  const code = p[0]! & 3;
  let frames = code === 0 ? 1 : 2;
  if (code === 3) {
    if (p.length < 2) throw new Fault("webm:bad");
    frames = p[1]! & 0x3f; // bit 7 is the VBR flag, bit 6 padding
  }
  return tenths * 100_000 * frames;
}

function readTracks(r: Reader, e: El): WebmTrack[] {
  return r
    .children(e)
    .filter((x) => x.id === ID.entry)
    .map((entry) => {
      const t: WebmTrack = { number: 0, codec: "", priv: new Uint8Array(0), rate: 8000, channels: 1 };
      for (const c of r.children(entry)) {
        if (c.id === ID.number) t.number = r.uint(c);
        else if (c.id === ID.codec) t.codec = r.text(c);
        else if (c.id === ID.priv) t.priv = r.raw({ start: c.data, end: c.end });
        else if (c.id === ID.audio) {
          for (const a of r.children(c)) {
            if (a.id === ID.rate) t.rate = r.float(a);
            else if (a.id === ID.channels) t.channels = r.uint(a);
          }
        }
      }
      if (t.number === 0) throw new Fault("webm:bad");
      return t;
    });
}

/** Where the first frame of a block starts, and how many frames it holds. */
function blockFrames(r: Reader, data: number, end: number): { track: number; rel: number; first: number; frames: number } {
  const track = r.vint(data, end, false);
  const at = data + track.len;
  if (at + 3 > end || track.value === null) throw new Fault("webm:bad");
  const rel = new DataView(r.b.buffer, r.b.byteOffset + at, 2).getInt16(0);
  const lacing = (r.b[at + 2]! >> 1) & 3;
  let first = at + 3;
  if (lacing === 0) return { track: track.value, rel, first, frames: 1 };
  if (first >= end) throw new Fault("webm:bad");
  const frames = r.b[first]! + 1;
  first += 1;
  if (lacing === 1) {
    for (let i = 0; i < frames - 1; i++) {
      while (first < end && r.b[first] === 0xff) first++;
      first++;
    }
  } else if (lacing === 3) {
    for (let i = 0; i < frames - 1; i++) first += r.vint(first, end, false).len;
  }
  if (first > end) throw new Fault("webm:bad");
  return { track: track.value, rel, first, frames };
}

function readCluster(r: Reader, e: El, opus: ReadonlySet<number>, scale: number, tail: { ns: number }): { cluster: Cluster; end: number } {
  const cluster: Cluster = { tc: 0, body: [] };
  let at = e.data;
  const blocks: { rel: number; ns: number }[] = [];
  while (at < e.end) {
    const c = r.el(at, e.end);
    if (e.unknown && TOP.has(c.id)) break;
    if (c.unknown) throw new Fault("webm:bad");
    at = c.end;
    if (c.id === ID.timecode) cluster.tc = r.uint(c);
    if (!DROPPED_IN_CLUSTER.has(c.id)) cluster.body.push(r.raw(c));
    const blockEl = c.id === ID.simpleBlock ? c : c.id === ID.blockGroup ? r.children(c).find((x) => x.id === ID.block) : undefined;
    if (!blockEl) continue;
    const b = blockFrames(r, blockEl.data, blockEl.end);
    const ns = opus.has(b.track) ? b.frames * opusPacketNs(r.b.subarray(b.first, blockEl.end)) : 0;
    blocks.push({ rel: b.rel, ns });
  }
  for (const b of blocks) tail.ns = Math.max(tail.ns, (cluster.tc + b.rel) * scale + b.ns);
  return { cluster, end: at };
}

function readWebm(b: Uint8Array): WebmFile {
  const r = new Reader(b);
  if (b.length < 4 || ((b[0]! << 24) | (b[1]! << 16) | (b[2]! << 8) | b[3]!) >>> 0 !== ID.ebml) throw new Fault("webm:not");
  const head = r.el(0, b.length);
  const docType = r.children(head).find((x) => x.id === ID.docType);
  if (docType && !["webm", "matroska"].includes(r.text(docType))) throw new Fault("webm:not");
  let at = head.end;
  let seg: El | null = null;
  while (at < b.length && !seg) {
    const e = r.el(at, b.length);
    if (e.id === ID.segment) seg = e;
    else if (e.unknown) throw new Fault("webm:bad");
    at = e.end;
  }
  if (!seg) throw new Fault("webm:bad");
  let info: El | null = null;
  let tracksEl: El | null = null;
  let scale = 1_000_000;
  let tracks: WebmTrack[] = [];
  let opus = new Set<number>();
  const clusters: Cluster[] = [];
  const tail = { ns: 0 };
  for (at = seg.data; at < seg.end; ) {
    const e = r.el(at, seg.end);
    if (e.id === ID.cluster) {
      if (!tracksEl) throw new Fault("webm:bad");
      const got = readCluster(r, e, opus, scale, tail);
      clusters.push(got.cluster);
      at = got.end;
      continue;
    }
    if (e.unknown) throw new Fault("webm:bad");
    at = e.end;
    if (e.id === ID.info) {
      info = e;
      const s = r.children(e).find((x) => x.id === ID.scale);
      if (s) scale = r.uint(s);
      if (scale <= 0) throw new Fault("webm:bad");
    } else if (e.id === ID.tracks) {
      tracksEl = e;
      tracks = readTracks(r, e);
      opus = new Set(tracks.filter((t) => t.codec === "A_OPUS").map((t) => t.number));
    }
  }
  if (!info || !tracksEl) throw new Fault("webm:bad");
  const infoBody = r.children(info).filter((x) => x.id !== ID.duration && x.id !== ID.crc).map((x) => r.raw(x));
  return {
    header: r.raw(head),
    info: element(ID.info, concat(infoBody)),
    tracksRaw: r.raw(tracksEl),
    scale,
    tracks,
    clusters,
    duration: tail.ns / 1e9,
  };
}

function idBytes(id: number): Uint8Array {
  const len = id < 0x100 ? 1 : id < 0x10000 ? 2 : id < 0x1000000 ? 3 : 4;
  return Uint8Array.from({ length: len }, (_, i) => (id >>> (8 * (len - 1 - i))) & 0xff);
}

function sizeBytes(n: number): Uint8Array {
  const out = new Uint8Array(8);
  out[0] = 0x01;
  for (let i = 7, v = n; i >= 1; i--, v = Math.floor(v / 256)) out[i] = v % 256;
  return out;
}

function uintBytes(n: number): Uint8Array {
  const digits: number[] = [];
  for (let v = n; v > 0 || digits.length === 0; v = Math.floor(v / 256)) digits.unshift(v % 256);
  return Uint8Array.from(digits);
}

const element = (id: number, body: Uint8Array): Uint8Array => concat([idBytes(id), sizeBytes(body.length), body]);

function clusterBytes(c: Cluster, shift: number): Uint8Array {
  return element(ID.cluster, concat([element(ID.timecode, uintBytes(c.tc + shift)), ...c.body]));
}

const sameTracks = (a: readonly WebmTrack[], b: readonly WebmTrack[]): boolean =>
  a.length === b.length &&
  a.every((x, i) => {
    const y = b[i]!;
    return x.number === y.number && x.codec === y.codec && sameBytes(x.priv, y.priv) && x.rate === y.rate && x.channels === y.channels;
  });

export const parseWebm = (bytes: Uint8Array): Joined<WebmFile> => guarded("webm:bad", () => readWebm(bytes));

export function measureWebm(bytes: Uint8Array): Joined<number> {
  const got = parseWebm(bytes);
  return got.ok ? { ok: true, value: got.value.duration } : got;
}

/** The later part appended to the earlier one, its clusters moved past the earlier end. */
export function joinWebm(earlier: Uint8Array, later: Uint8Array): Joined<Uint8Array> {
  const a = parseWebm(earlier);
  if (!a.ok) return a;
  const b = parseWebm(later);
  if (!b.ok) return b;
  if (a.value.scale !== b.value.scale || !sameTracks(a.value.tracks, b.value.tracks)) return { ok: false, code: "webm:mismatch" };
  if (a.value.clusters.length === 0) return { ok: false, code: "webm:empty" };
  const shift = Math.round((a.value.duration * 1e9) / a.value.scale);
  return guarded("webm:bad", () =>
    concat([
      a.value.header,
      idBytes(ID.segment),
      UNKNOWN_SIZE,
      a.value.info,
      a.value.tracksRaw,
      ...a.value.clusters.map((c) => clusterBytes(c, 0)),
      ...b.value.clusters.map((c) => clusterBytes(c, shift)),
    ]),
  );
}

// ---- writing: a recording encoded in the page

export interface OpusPacket {
  /** Microseconds from the start. */
  ts: number;
  data: Uint8Array;
}

const textBytes = (s: string): Uint8Array => new TextEncoder().encode(s);
function floatBytes(v: number): Uint8Array {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setFloat64(0, v);
  return out;
}

/** The Opus identification header of a mono or stereo stream. */
export function opusHead(channels: number, rate: number, preSkip = 312): Uint8Array {
  const out = new Uint8Array(19);
  out.set(textBytes("OpusHead"));
  const v = new DataView(out.buffer);
  v.setUint8(8, 1);
  v.setUint8(9, channels);
  v.setUint16(10, preSkip, true);
  v.setUint32(12, rate, true);
  return out;
}

/** A WebM file of one Opus track: one cluster per second of packets. */
export function writeOpusWebm(packets: readonly OpusPacket[], head: Uint8Array, channels: number, durationSec: number): Uint8Array {
  const header = element(ID.ebml, concat([element(0x4286, uintBytes(1)), element(0x42f7, uintBytes(1)), element(0x42f2, uintBytes(4)), element(0x42f3, uintBytes(8)), element(ID.docType, textBytes("webm")), element(0x4287, uintBytes(4)), element(0x4285, uintBytes(2))]));
  const info = element(ID.info, concat([element(ID.scale, uintBytes(1_000_000)), element(0x4d80, textBytes("QN Veduzade")), element(0x5741, textBytes("QN Veduzade")), element(ID.duration, floatBytes(durationSec * 1000))]));
  const preSkip = head.length >= 12 ? head[10]! | (head[11]! << 8) : 0;
  const track = element(
    ID.entry,
    concat([
      element(ID.number, uintBytes(1)),
      element(0x73c5, uintBytes(1)),
      element(0x83, uintBytes(2)),
      element(ID.codec, textBytes("A_OPUS")),
      element(ID.priv, head),
      element(0x56aa, uintBytes(Math.round((preSkip * 1e9) / 48000))),
      element(0x56bb, uintBytes(80_000_000)),
      element(ID.audio, concat([element(ID.rate, floatBytes(48000)), element(ID.channels, uintBytes(channels))])),
    ]),
  );
  const clusters: Uint8Array[] = [];
  let body: Uint8Array[] = [];
  let start = -1;
  const close = () => {
    if (start >= 0) clusters.push(element(ID.cluster, concat([element(ID.timecode, uintBytes(start)), ...body])));
    body = [];
  };
  for (const p of packets) {
    const ms = Math.max(0, Math.round(p.ts / 1000));
    if (start < 0 || ms - start >= 1000) {
      close();
      start = ms;
    }
    const rel = ms - start;
    body.push(element(ID.simpleBlock, concat([Uint8Array.of(0x81, (rel >> 8) & 0xff, rel & 0xff, 0x80), p.data])));
  }
  close();
  return concat([header, idBytes(ID.segment), UNKNOWN_SIZE, info, element(ID.tracks, track), ...clusters]);
}
