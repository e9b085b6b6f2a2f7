// One-second PCM blocks of a source: which samples feed a block, how their
// bytes are read in few ranges, and where decoded audio lands in it.
export const PRE_ROLL = 2;
export const TS_OFFSET = 10;
export const MERGE_GAP = 64 * 1024;

export interface SampleTable {
  n: number;
  off: ArrayLike<number>;
  len: ArrayLike<number>;
  pts: ArrayLike<number>;
  dur: ArrayLike<number>;
}

/** The first sample whose end passes time t (n when none). */
export function firstEndingAfter(ix: SampleTable, t: number): number {
  let lo = 0;
  let hi = ix.n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ix.pts[mid]! + ix.dur[mid]! > t) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** The samples to decode for block k: from (with pre-roll) and to, inclusive; null past the end. */
export function blockSamples(ix: SampleTable, k: number): { from: number; first: number; last: number } | null {
  const first = firstEndingAfter(ix, k);
  if (first >= ix.n) return null;
  const last = Math.min(ix.n - 1, firstEndingAfter(ix, k + 1));
  return { from: Math.max(0, first - PRE_ROLL), first, last };
}

export interface ByteRange {
  /** File offsets [a, b). */
  a: number;
  b: number;
  /** Sample indices in the range, in order. */
  samples: number[];
}

/** Byte ranges covering samples from..to, merged across gaps of at most 64 KiB. */
export function mergedRanges(ix: SampleTable, from: number, to: number, gap = MERGE_GAP): ByteRange[] {
  const order: number[] = [];
  for (let i = from; i <= to; i++) order.push(i);
  order.sort((x, y) => ix.off[x]! - ix.off[y]!);
  const out: ByteRange[] = [];
  for (const i of order) {
    const a = ix.off[i]!;
    const b = a + ix.len[i]!;
    const last = out[out.length - 1];
    if (last && a - last.b <= gap) {
      last.b = Math.max(last.b, b);
      last.samples.push(i);
    } else out.push({ a, b, samples: [i] });
  }
  return out;
}

/** A decoder chunk's timestamp and duration in microseconds. */
export const chunkTiming = (pts: number, dur: number): { timestamp: number; duration: number } => ({
  timestamp: Math.round((pts + TS_OFFSET) * 1e6),
  duration: Math.round(dur * 1e6),
});

/**
 * Where a decoded output of `frames` frames at `timestamp` µs lands in a
 * block [s0, s0 + n): the source and block offsets and the count, or null
 * when it falls outside.
 */
export function placeOutput(timestamp: number, frames: number, sr: number, s0: number, n: number): { src: number; dst: number; count: number } | null {
  const at = Math.round((timestamp / 1e6 - TS_OFFSET) * sr) - s0;
  const src = Math.max(0, -at);
  const dst = Math.max(0, at);
  const count = Math.min(frames - src, n - dst);
  return count > 0 ? { src, dst, count } : null;
}

/** Block k's first sample and length at a rate, within a duration. */
export function blockSpan(k: number, sr: number, duration: number): { s0: number; n: number } {
  const s0 = Math.round(k * sr);
  const end = Math.min(Math.round((k + 1) * sr), Math.round(duration * sr));
  return { s0, n: Math.max(0, end - s0) };
}
