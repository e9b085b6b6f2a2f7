// The clock a clip's keys run on: its source time. Keys stay on the same
// picture when the clip is sped up, slowed down or reversed.
import type { TimelineClip } from "../clip";
import { evalKeys } from "./keyframes";
import { modifierValue, normalizeModifier } from "./modifiers";
import { paramSeed } from "./noise";

/** A speed that is not a finite number or not above 0 counts as 1; otherwise 0.05..20. */
export function clampSpeed(s: unknown): number {
  if (typeof s !== "number" || !Number.isFinite(s) || s <= 0) return 1;
  return Math.min(20, Math.max(0.05, s));
}

/** Whether the clip's speed is keyed or driven by a modifier. */
export function speedAnimated(clip: TimelineClip): boolean {
  return (clip.kf?.speed?.length ?? 0) > 0 || normalizeModifier(clip.kfMod?.speed)?.on === true;
}

interface SpeedTable {
  a: number;
  b: number;
  h: number;
  n: number;
  /** Cumulative timeline offsets, n + 1 entries. */
  T: Float64Array;
  total: number;
}

// Built once per clip object: clips are replaced, never changed, by edits.
const tables = new WeakMap<TimelineClip, SpeedTable>();

/** The clip's speed at a source time, clamped. */
export function speedAt(clip: TimelineClip, u: number): number {
  const keys = clip.kf?.speed;
  const mod = normalizeModifier(clip.kfMod?.speed);
  const still = typeof clip.speed === "number" && Number.isFinite(clip.speed) ? clip.speed : 1;
  if (!keys?.length && !mod?.on) return clampSpeed(clip.speed);
  if (mod?.on && mod.type !== "expr") return clampSpeed(modifierValue(keys, mod, u, { still, seed: paramSeed(clip.id, "speed") }));
  const v = evalKeys(keys, u);
  return clampSpeed(typeof v === "number" ? v : still);
}

function speedTable(clip: TimelineClip): SpeedTable {
  const known = tables.get(clip);
  if (known) return known;
  const a = Math.min(clip.in, clip.out);
  const b = Math.max(clip.in, clip.out);
  const L = Math.max(1e-6, b - a);
  const n = Math.min(4000, Math.max(8, Math.round(L * 60)));
  const h = L / n;
  const T = new Float64Array(n + 1);
  let prev = 1 / speedAt(clip, a);
  for (let k = 1; k <= n; k++) {
    const cur = 1 / speedAt(clip, a + k * h);
    T[k] = T[k - 1]! + (h * (prev + cur)) / 2;
    prev = cur;
  }
  const table = { a, b, h, n, T, total: T[n]! };
  tables.set(clip, table);
  return table;
}

/** The clip's length on the timeline. */
export function clipLength(clip: TimelineClip): number {
  // A freeze clip holds `hold`; one stored without it keeps its stretch's length.
  if (clip.freeze) return Math.max(0.02, (clip.hold ?? 0) > 0 ? clip.hold! : clip.out - clip.in);
  if (speedAnimated(clip)) return Math.max(0.02, speedTable(clip).total);
  return Math.max(0.02, (clip.out - clip.in) / clampSpeed(clip.speed));
}

/** The source time the clip shows at timeline time t. */
export function sourceTime(clip: TimelineClip, t: number): number {
  if (!speedAnimated(clip)) {
    const s = clampSpeed(clip.speed);
    return clip.reverse ? clip.out - (t - clip.at) * s : clip.in + (t - clip.at) * s;
  }
  const tab = speedTable(clip);
  let d = t - clip.at;
  if (clip.reverse) d = tab.total - d;
  d = Math.min(tab.total, Math.max(0, d));
  let lo = 0;
  let hi = tab.n;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (tab.T[mid]! <= d) lo = mid;
    else hi = mid;
  }
  const span = tab.T[hi]! - tab.T[lo]!;
  const f = span > 0 ? (d - tab.T[lo]!) / span : 0;
  return tab.a + tab.h * (lo + f);
}

/** The timeline time at which the clip shows source time u. */
export function timelineTime(clip: TimelineClip, u: number): number {
  if (!speedAnimated(clip)) {
    const s = clampSpeed(clip.speed);
    return clip.reverse ? clip.at + (clip.out - u) / s : clip.at + (u - clip.in) / s;
  }
  const tab = speedTable(clip);
  const x = Math.min(tab.b, Math.max(tab.a, u));
  const k = Math.min(tab.n - 1, Math.floor((x - tab.a) / tab.h));
  const f = (x - tab.a - k * tab.h) / tab.h;
  const T = tab.T[k]! + (tab.T[k + 1]! - tab.T[k]!) * f;
  return clip.reverse ? clip.at + tab.total - T : clip.at + T;
}

/** The frame times from..to at a rate (25 when not above 0), each clamped into the range. */
export function frameTimes(fps: number, from: number, to: number): number[] {
  const r = fps > 0 ? fps : 25;
  const out: number[] = [];
  for (let k = Math.floor(from * r + 1e-6); k <= Math.ceil(to * r - 1e-6); k++) out.push(Math.min(to, Math.max(from, k / r)));
  return out;
}
