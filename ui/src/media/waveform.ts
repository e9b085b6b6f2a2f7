// Waveform drawing of a clip from its source's peaks: bucketing into
// columns, the vertical band, the outline paths and their caches.
export const WAVE_FILL = "rgba(127,193,150,0.9)";
export const WAVE_LINE = "rgba(127,193,150,0.45)";
export const ENVELOPE_OPACITY = 0.3;
export const CACHE_ENTRIES = 400;

const keys = new WeakMap<readonly number[], string>();

/** Length, ":" and the FNV-1a hash of the values' single-precision bits in base 36; once per list. */
export function peaksKey(peaks: readonly number[]): string {
  const known = keys.get(peaks);
  if (known !== undefined) return known;
  const bytes = new Uint8Array(Float32Array.from(peaks).buffer);
  let h = 2166136261;
  for (const b of bytes) h = Math.imul(h ^ b, 16777619) >>> 0;
  const key = `${peaks.length}:${h.toString(36)}`;
  keys.set(peaks, key);
  return key;
}

export interface Bucketing {
  pps: number;
  first: number;
  last: number;
  step: number;
  c0: number;
  c1: number;
}

/** Which peaks a clip [in, out] drawn `width` pixels wide uses, and in what step. */
export function bucketing(length: number, duration: number, clipIn: number, clipOut: number, width: number): Bucketing {
  const pps = length / (duration > 0 ? duration : 1);
  const first = Math.max(0, Math.min(length, Math.floor(clipIn * pps)));
  const last = Math.max(first, Math.min(length, Math.ceil(clipOut * pps)));
  const count = Math.max(1, last - first);
  const k = Math.max(1, (count * 2) / Math.max(1, width));
  const step = 2 ** Math.max(0, Math.round(Math.log2(k)));
  return { pps, first, last, step, c0: Math.floor(first / step), c1: Math.ceil(last / step) };
}

/** Float32 pairs (time, peak) of each column. */
export function columns(peaks: ArrayLike<number>, b: Pick<Bucketing, "pps" | "step" | "c0" | "c1">): Float32Array {
  const out = new Float32Array(Math.max(0, b.c1 - b.c0) * 2);
  for (let c = b.c0, j = 0; c < b.c1; c++, j += 2) {
    let peak = 0;
    const end = Math.min(peaks.length, (c + 1) * b.step);
    for (let i = c * b.step; i < end; i++) peak = Math.max(peak, peaks[i]!);
    out[j] = ((c + 0.5) * b.step) / b.pps;
    out[j + 1] = peak;
  }
  return out;
}

/** The vertical band: a clip at least 36 px tall leaves 16 px at the top and 3 at the bottom. */
export function band(height: number): { mid: number; amp: number } {
  const [top, bottom] = height >= 36 ? [16, height - 3] : [0, height];
  return { mid: (top + bottom) / 2, amp: Math.max(1, (bottom - top) / 2) * 0.95 };
}

export const barWidth = (width: number, count: number): number => Math.min(3, Math.max(1.3, (width / Math.max(1, count)) * 0.55));

export interface WavePaths {
  line: number;
  bars: string;
  envelope: string;
  bar: number;
}

const r1 = (v: number) => Math.round(v * 10) / 10;

/** The outline drawing of columns between in and out over width × height. */
export function wavePaths(cols: Float32Array, clipIn: number, clipOut: number, width: number, height: number): WavePaths {
  const { mid, amp } = band(height);
  const span = clipOut - clipIn || 1;
  const n = cols.length / 2;
  const xs: number[] = [];
  const hs: number[] = [];
  for (let j = 0; j < cols.length; j += 2) {
    xs.push(r1(((cols[j]! - clipIn) / span) * width));
    hs.push(Math.max(0.5, Math.pow(cols[j + 1]!, 0.7) * amp));
  }
  let bars = "";
  for (let i = 0; i < n; i++) bars += `M${xs[i]} ${r1(mid - hs[i]!)}V${r1(mid + hs[i]!)}`;
  let envelope = "";
  if (n > 0) {
    envelope = `M${xs[0]} ${r1(mid - hs[0]!)}`;
    for (let i = 1; i < n; i++) envelope += `L${xs[i]} ${r1(mid - hs[i]!)}`;
    for (let i = n - 1; i >= 0; i--) envelope += `L${xs[i]} ${r1(mid + hs[i]!)}`;
    envelope += "Z";
  }
  return { line: r1(mid), bars, envelope, bar: barWidth(width, n) };
}

/** A map that forgets its oldest entry past the limit. */
export class BoundedCache<V> {
  private map = new Map<string, V>();
  constructor(private limit = CACHE_ENTRIES) {}
  get(key: string): V | undefined {
    return this.map.get(key);
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value!);
  }
  get size(): number {
    return this.map.size;
  }
}

const pathCache = new BoundedCache<WavePaths>();

/** The outline paths of a clip, cached by source id and bucket range. */
export function clipWavePaths(peaks: readonly number[], sourceId: string, duration: number, clipIn: number, clipOut: number, width: number, height: number): WavePaths {
  const b = bucketing(peaks.length, duration, clipIn, clipOut, width);
  const key = `${sourceId}|${peaksKey(peaks)}|${b.c0}|${b.c1}|${b.step}|${Math.round(width)}|${Math.round(height)}|${clipIn}|${clipOut}`;
  const known = pathCache.get(key);
  if (known) return known;
  const made = wavePaths(columns(peaks, b), clipIn, clipOut, width, height);
  pathCache.set(key, made);
  return made;
}
