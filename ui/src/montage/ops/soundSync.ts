// Lining clips up by their sound: onset envelopes of the waveform peaks,
// cross-correlated by FFT against the longest selected clip.
import type { TimelineClip } from "../clip";
import { clampSpeed, clipLength, frameRound } from "../cliptime";
import type { OpResult, WorkingTimeline } from "../types";
import { editText } from "../texts";
import { sourceOf, trackOf } from "./clips";
import { clipsIn } from "../idSet";

export const SYNC_BUCKETS_PER_SEC = 100;

/** Buckets asked of the waveform for a source of this duration. */
export const syncBuckets = (duration: number): number => Math.min(400000, Math.max(64, Math.round(duration * SYNC_BUCKETS_PER_SEC)));

/** Positive differences of successive buckets, zero-mean and of unit length. */
export function onsetEnvelope(peaks: ArrayLike<number>): Float64Array {
  const n = Math.max(0, peaks.length - 1);
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) out[i] = Math.max(0, peaks[i + 1]! - peaks[i]!);
  let mean = 0;
  for (const v of out) mean += v;
  mean = n ? mean / n : 0;
  let norm = 0;
  for (let i = 0; i < n; i++) (out[i] = out[i]! - mean), (norm += out[i]! * out[i]!);
  norm = Math.sqrt(norm);
  if (norm > 0) for (let i = 0; i < n; i++) out[i] = out[i]! / norm;
  return out;
}

/** In-place radix-2 FFT; `inverse` conjugates (the caller scales). */
function fft(re: Float64Array, im: Float64Array, inverse: boolean): void {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j]!, re[i]!];
      [im[i], im[j]] = [im[j]!, im[i]!];
    }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const ang = ((inverse ? 2 : -2) * Math.PI) / len;
    const wr = Math.cos(ang);
    const wi = Math.sin(ang);
    for (let i = 0; i < n; i += len) {
      let cr = 1;
      let ci = 0;
      for (let k = 0; k < len / 2; k++) {
        const a = i + k;
        const b = a + len / 2;
        const tr = re[b]! * cr - im[b]! * ci;
        const ti = re[b]! * ci + im[b]! * cr;
        re[b] = re[a]! - tr;
        im[b] = im[a]! - ti;
        re[a] = re[a]! + tr;
        im[a] = im[a]! + ti;
        const nr = cr * wr - ci * wi;
        ci = cr * wi + ci * wr;
        cr = nr;
      }
    }
  }
}

export interface SoundMatch {
  /** Buckets by which the clip's sound lies later in the reference than in the clip. */
  shift: number;
  score: number;
  ratio: number;
  sure: boolean;
}

/** Where the clip's envelope best lines up with the reference's. */
export function matchEnvelopes(ref: Float64Array, clip: Float64Array, bucketsPerSec = SYNC_BUCKETS_PER_SEC): SoundMatch {
  let size = 1;
  while (size < 2 * (ref.length + clip.length)) size <<= 1;
  const ar = new Float64Array(size);
  const ai = new Float64Array(size);
  const br = new Float64Array(size);
  const bi = new Float64Array(size);
  ar.set(ref);
  br.set(clip);
  fft(ar, ai, false);
  fft(br, bi, false);
  // ref × conj(clip): value at k is Σ ref[n + k]·clip[n].
  for (let i = 0; i < size; i++) {
    const r = ar[i]! * br[i]! + ai[i]! * bi[i]!;
    const m = ai[i]! * br[i]! - ar[i]! * bi[i]!;
    ar[i] = r;
    ai[i] = m;
  }
  fft(ar, ai, true);
  const at = (k: number) => ar[((k % size) + size) % size]! / size;
  let best = -clip.length + 1;
  for (let k = -clip.length + 1; k < ref.length; k++) if (at(k) > at(best)) best = k;
  const y0 = at(best - 1);
  const y1 = at(best);
  const y2 = at(best + 1);
  const den = y0 - 2 * y1 + y2;
  const frac = Math.abs(den) > 1e-12 ? Math.max(-0.5, Math.min(0.5, (0.5 * (y0 - y2)) / den)) : 0;
  const away = Math.max(3, Math.round(0.5 * bucketsPerSec));
  let other = -Infinity;
  for (let k = -clip.length + 1; k < ref.length; k++) if (Math.abs(k - best) > away) other = Math.max(other, at(k));
  const score = Math.min(1, Math.max(0, y1));
  const ratio = other > 1e-9 ? y1 / other : Infinity;
  return { shift: best + frac, score, ratio, sure: score >= 0.12 && ratio >= 1.6 };
}

/** The stretch of a clip's source peaks between `in` and `out`, reversed for reversed clips; null when too short. */
export function clipPeaks(clip: TimelineClip, peaks: ArrayLike<number>, bucketsPerSec = SYNC_BUCKETS_PER_SEC): number[] | null {
  const a = Math.max(0, Math.floor(clip.in * bucketsPerSec));
  const b = Math.min(peaks.length, Math.ceil(clip.out * bucketsPerSec));
  const part = Array.from({ length: Math.max(0, b - a) }, (_, i) => peaks[a + i]!);
  if (clip.reverse) part.reverse();
  return part.length >= 8 ? part : null;
}

/** Reads a clip's source waveform at 100 buckets per second; null when it cannot be read. */
export type PeakReader = (clip: TimelineClip) => Promise<ArrayLike<number> | null>;

const clipWord = (n: number) => {
  const d = n % 10;
  const h = n % 100;
  return d === 1 && h !== 11 ? "клип" : d >= 2 && d <= 4 && (h < 12 || h > 14) ? "клипа" : "клипов";
};

/** "Синхронизировать по звуку": every selected clip with sound moves to match the longest one. */
export async function syncBySound(tl: WorkingTimeline, selection: readonly string[], read: PeakReader): Promise<OpResult> {
  const picked = clipsIn(tl.clips, selection).filter((c) => {
    const src = sourceOf(tl, c);
    return !c.muted && src && (src.kind === "media" || src.kind === "still") && src.hasAudio && !trackOf(tl, c.trackId)?.locked;
  });
  if (picked.length < 2) return { tl, toast: editText("sync_nothing") };
  const ref = picked.reduce((best, c) => (clipLength(c) > clipLength(best) + 1e-9 || (Math.abs(clipLength(c) - clipLength(best)) <= 1e-9 && c.at < best.at) ? c : best));
  const refPeaks = await read(ref);
  const refPart = refPeaks && clipPeaks(ref, refPeaks);
  if (!refPart) return { tl, toast: editText("sync_failed", editText("sync_unread")) };
  const refEnv = onsetEnvelope(refPart);
  const moved = new Map<string, number>();
  const shifts: string[] = [];
  const skipped: string[] = [];
  let unsure = 0;
  for (const c of picked) {
    if (c === ref) continue;
    if (Math.abs(clampSpeed(c.speed) - 1) > 1e-9) {
      skipped.push(`${c.name || c.id} — ${editText("sync_speed")}`);
      continue;
    }
    const peaks = await read(c);
    const part = peaks && clipPeaks(c, peaks);
    if (!part) {
      skipped.push(`${c.name || c.id} — ${editText("sync_unread")}`);
      continue;
    }
    const m = matchEnvelopes(refEnv, onsetEnvelope(part));
    if (!m.sure) unsure++;
    const lag = -m.shift / SYNC_BUCKETS_PER_SEC;
    const at = frameRound(Math.max(0, ref.at - lag), tl.fps);
    moved.set(c.id, at);
    const d = at - c.at;
    shifts.push(`${d < 0 ? "−" : "+"}${Math.abs(d).toFixed(2)} с`);
  }
  if (!moved.size) return { tl, toast: [editText("sync_nothing"), skipped.length ? editText("sync_skipped", skipped.join("; ")) : ""].filter(Boolean).join(" ") };
  const parts = [editText("sync_done", moved.size, clipWord(moved.size), shifts.join(", "))];
  if (unsure) parts.push(editText("sync_unsure", unsure, moved.size));
  if (skipped.length) parts.push(editText("sync_skipped", skipped.join("; ")));
  parts.push(editText("sync_ref"));
  return { tl: { ...tl, clips: tl.clips.map((c) => (moved.has(c.id) ? { ...c, at: moved.get(c.id)! } : c)) }, toast: parts.join(" ") };
}
