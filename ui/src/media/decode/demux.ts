// Opening and indexing MP4 files with MP4Box.js for the decoders: the file is
// fed in 1 MiB pieces (following the parser's requested positions, so a file
// with its index at the end is not read whole) until the movie box is parsed;
// the sample tables then become flat arrays in decode order with the edit
// list applied to the times. The video pool and the audio engine share it.
import type { ISOFile, Movie, Track } from "mp4box";
import { mp4box } from "./mp4boxLib";
import type { RangeReader } from "./rangeRead";

const CHUNK = 1024 * 1024;
const MAX_CHUNKS = 256;
const EPS = 1e-6;

/** An opened file: the parser (stopped) and its movie description. */
export interface Mp4Movie {
  url: string;
  size: number;
  file: ISOFile;
  info: Movie;
}

type TrakBox = ReturnType<ISOFile["getTrackById"]>;
type AnyBox = { type: string; write(stream: unknown): void };
type EntryBoxes = Partial<Record<"avcC" | "hvcC" | "vpcC" | "av1C" | "esds" | "colr", AnyBox>> & {
  type: string;
  colrs?: AnyBox[];
};

/** Per sample in decode order: file offset, byte length, times in seconds, sync flag. */
export interface SampleTable {
  codec: string;
  entryType: string;
  scale: number;
  n: number;
  off: Float64Array;
  len: Uint32Array;
  pts: Float64Array;
  dur: Float64Array;
  sync: Uint8Array;
  /** Largest presentation time plus its duration. */
  duration: number;
}

/** The samples of one track, times with the edit list applied. */
export interface TrackSamples extends SampleTable {
  track: Track;
  trak: TrakBox;
  /** The first sample entry (codec configuration boxes hang off it). */
  entry: EntryBoxes;
}

export interface ColourBox {
  primaries: number;
  transfer: number;
  matrix: number;
  full: boolean;
}

/** What the decoder pool needs of a file's first video track. */
export interface VideoIndex extends SampleTable {
  url: string;
  size: number;
  description: Uint8Array | null;
  w: number;
  h: number;
  fps: number;
  colr: ColourBox | null;
  /** Presentation index → decode index. */
  order: Int32Array;
  ptsSorted: Float64Array;
  /** Decode index → the last sync sample at or before it. */
  keyOf: Int32Array;
  gopMax: number;
  gopMaxSec: number;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Feeds the parser until the movie box is known; "mp4: …" errors. */
export async function openMp4(url: string, read: RangeReader): Promise<Mp4Movie> {
  let lib: Awaited<ReturnType<typeof mp4box>>;
  try {
    lib = await mp4box();
  } catch (e) {
    throw new Error(`mp4: ${messageOf(e)}`);
  }
  const { createFile, MP4BoxBuffer } = lib;
  const file = createFile(false);
  let info: Movie | null = null;
  let failure: string | null = null;
  file.onReady = (movie) => (info = movie);
  file.onError = (_module, message) => (failure ??= message);
  let size = Infinity;
  try {
    let at = 0;
    for (let i = 0; i < MAX_CHUNKS && at < size && !info && !failure; i++) {
      const got = await read(url, at, Math.min(at + CHUNK, size));
      size = got.size;
      if (got.buf.byteLength === 0) break;
      const end = at + got.buf.byteLength;
      const next = file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(got.buf, at), end >= size);
      at = typeof next === "number" && next > at ? next : end;
    }
    if (!info && !failure) file.flush();
  } catch (e) {
    failure ??= messageOf(e);
  } finally {
    file.stop();
  }
  if (failure) throw new Error(`mp4: ${failure}`);
  if (!info) throw new Error("mp4: no moov");
  return { url, size: Number.isFinite(size) ? size : 0, file, info };
}

/** Lead (empty edits before the first real one) and the media start, in seconds. */
export function editOf(trak: { edts?: { elst?: { entries: { segment_duration: number; media_time: number }[] } } }, movieScale: number, trackScale: number): { lead: number; media: number } {
  let lead = 0;
  for (const e of trak.edts?.elst?.entries ?? []) {
    if (e.media_time === -1) {
      lead += movieScale > 0 ? e.segment_duration / movieScale : 0;
      continue;
    }
    return { lead, media: trackScale > 0 ? e.media_time / trackScale : 0 };
  }
  return { lead: 0, media: 0 };
}

/** A box's payload (big-endian, without its 8-byte header), as decoders take their configuration. */
export function boxPayload(box: AnyBox): Uint8Array {
  // Boxes come only from a file opened by openMp4, so the parser is here.
  const lib = mp4box.loaded();
  if (!lib) throw new Error("mp4: the parser is not loaded");
  const stream = new lib.DataStream(undefined, 0, lib.Endianness.BIG_ENDIAN);
  box.write(stream);
  return new Uint8Array(stream.buffer, 8);
}

/** The flat sample table of one track; the first sample always counts as sync. */
export function trackSamples(movie: Mp4Movie, track: Track): TrackSamples {
  const trak = movie.file.getTrackById(track.id);
  const samples = trak.samples ?? [];
  const scale = track.timescale || 1;
  const { lead, media } = editOf(trak as never, movie.info.timescale, scale);
  const n = samples.length;
  const off = new Float64Array(n);
  const len = new Uint32Array(n);
  const pts = new Float64Array(n);
  const dur = new Float64Array(n);
  const sync = new Uint8Array(n);
  let duration = 0;
  for (let i = 0; i < n; i++) {
    const s = samples[i]!;
    off[i] = s.offset;
    len[i] = s.size;
    pts[i] = s.cts / scale - media + lead;
    dur[i] = s.duration / scale;
    sync[i] = s.is_sync || i === 0 ? 1 : 0;
    duration = Math.max(duration, pts[i]! + dur[i]!);
  }
  const entry = (trak.mdia.minf.stbl.stsd.entries[0] ?? { type: "" }) as unknown as EntryBoxes;
  return { track, trak, entry, codec: track.codec, entryType: entry.type, scale, n, off, len, pts, dur, sync, duration };
}

const colrOf = (entry: EntryBoxes): ColourBox | null => {
  const boxes = [...(entry.colrs ?? []), ...(entry.colr ? [entry.colr] : [])] as unknown as {
    colour_type: string;
    colour_primaries: number;
    transfer_characteristics: number;
    matrix_coefficients: number;
    full_range_flag: number;
  }[];
  const nclx = boxes.find((b) => b.colour_type === "nclx");
  return nclx
    ? { primaries: nclx.colour_primaries, transfer: nclx.transfer_characteristics, matrix: nclx.matrix_coefficients, full: nclx.full_range_flag === 1 }
    : null;
};

const descriptionOf = (entry: EntryBoxes): Uint8Array | null => {
  const box = entry.avcC ?? entry.hvcC ?? entry.vpcC ?? entry.av1C;
  return box ? boxPayload(box) : null;
};

/** Presentation order, the key of every sample and the longest key-frame interval. */
export function orderOf(pts: Float64Array, sync: Uint8Array, duration: number) {
  const n = pts.length;
  const order = Int32Array.from({ length: n }, (_, i) => i).sort((a, b) => pts[a]! - pts[b]! || a - b);
  const ptsSorted = Float64Array.from(order, (i) => pts[i]!);
  const keyOf = new Int32Array(n);
  let gopMax = 1;
  let gopMaxSec = 0;
  let last = -1;
  for (let i = 0; i < n; i++) {
    if (sync[i]) {
      if (last >= 0) {
        gopMax = Math.max(gopMax, i - last);
        gopMaxSec = Math.max(gopMaxSec, pts[i]! - pts[last]!);
      }
      last = i;
    }
    keyOf[i] = Math.max(0, last);
  }
  if (last >= 0) {
    gopMax = Math.max(gopMax, n - last);
    gopMaxSec = Math.max(gopMaxSec, duration - pts[last]!);
  }
  return { order, ptsSorted, keyOf, gopMax, gopMaxSec };
}

/** The index of the first video track; "mp4: no video track" when there is none. */
export function videoIndex(movie: Mp4Movie): VideoIndex {
  const track = movie.info.videoTracks[0];
  if (!track) throw new Error("mp4: no video track");
  const t = trackSamples(movie, track);
  return {
    url: movie.url,
    size: movie.size,
    codec: t.codec,
    entryType: t.entryType,
    description: descriptionOf(t.entry),
    w: track.video?.width || track.track_width,
    h: track.video?.height || track.track_height,
    scale: t.scale,
    fps: t.duration > 0 ? t.n / t.duration : 0,
    duration: t.duration,
    colr: colrOf(t.entry),
    n: t.n,
    off: t.off,
    len: t.len,
    pts: t.pts,
    dur: t.dur,
    sync: t.sync,
    ...orderOf(t.pts, t.sync, t.duration),
  };
}

/** Opens and indexes a file's first video track. */
export async function indexVideo(url: string, read: RangeReader): Promise<VideoIndex> {
  return videoIndex(await openMp4(url, read));
}

/** Presentation index shown at time t: −1 for an empty file. */
export function frameAt(ix: Pick<VideoIndex, "n" | "ptsSorted">, t: number): number {
  if (ix.n === 0) return -1;
  const s = ix.ptsSorted;
  if (t <= s[0]!) return 0;
  let lo = 0;
  let hi = ix.n - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (s[mid]! <= t + EPS) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The decode index to start from to get presentation index p; a leading frame goes back one key frame more. */
export function keyFor(ix: Pick<VideoIndex, "order" | "keyOf" | "pts">, p: number): number {
  const s = ix.order[p]!;
  let k = ix.keyOf[s]!;
  if (ix.pts[s]! < ix.pts[k]! - EPS && k > 0) k = ix.keyOf[k - 1]!;
  return k;
}

/** The last byte ranges read, so neighbouring reads slice them instead of asking again. */
export interface SampleReadCache {
  ranges: { a: number; b: number; buf: ArrayBuffer }[];
}

export const SAMPLE_CACHE_RANGES = 2;

/** The bytes of samples a..b (decode order, inclusive) with one range read at most. */
export async function readSamples(
  ix: Pick<VideoIndex, "url" | "off" | "len">,
  a: number,
  b: number,
  read: RangeReader,
  cache?: SampleReadCache,
): Promise<Uint8Array[]> {
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = a; i <= b; i++) {
    lo = Math.min(lo, ix.off[i]!);
    hi = Math.max(hi, ix.off[i]! + ix.len[i]!);
  }
  if (!(hi > lo)) return [];
  let range = cache?.ranges.find((r) => r.a <= lo && hi <= r.b);
  if (!range) {
    const got = await read(ix.url, lo, hi);
    if (got.buf.byteLength < hi - lo) throw new Error(`read ${lo}-${hi}: short answer`);
    range = { a: lo, b: hi, buf: got.buf };
    if (cache) {
      cache.ranges.push(range);
      if (cache.ranges.length > SAMPLE_CACHE_RANGES) cache.ranges.shift();
    }
  }
  const out: Uint8Array[] = [];
  for (let i = a; i <= b; i++) out.push(new Uint8Array(range.buf, ix.off[i]! - range.a, ix.len[i]!));
  return out;
}
