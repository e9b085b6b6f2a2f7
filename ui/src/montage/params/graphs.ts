// Handle geometry and key operations of the value and speed graphs. Pure:
// every function returns a new list and never changes its input. Handle
// lengths and angles are measured on screen (kx pixels per second, ky per
// value unit), so aligning and rotating look right whatever the zoom.
import type { TimelineClip } from "../clip";
import { chainPatches, paramKeys, setParamKeys, type ClipPatch } from "./clipparams";
import {
  defaultHandles,
  freezeAuto,
  inHandle,
  normalizeKeys,
  outHandle,
  roundKeyTime,
  setKeysHold,
  setKeysKind,
  KEY_TIME_TOLERANCE,
  type Handle,
  type KeyKind,
  type KeyList,
  type Keyframe,
  type KeyValue,
} from "./keyframes";

export type HandleSide = "in" | "out";
export type HandleChoice = HandleSide | "both";

export interface GraphPoint {
  t: number;
  v: number;
}

export interface ScreenScale {
  kx: number;
  ky: number;
}

/** Zero spans and zero value changes. */
const EPS = 1e-9;

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

/** The segment a handle lives on: its start key and its spans, or none. */
function handleSegment(list: KeyList, i: number, side: HandleSide): { a: Keyframe; dt: number; dv: number } | undefined {
  const k = list[i];
  if (!k || typeof k.v !== "number") return undefined;
  if (side === "out") {
    const next = list[i + 1];
    if (!next || k.ki === "hold" || typeof next.v !== "number") return undefined;
    return { a: k, dt: next.t - k.t, dv: next.v - k.v };
  }
  const prev = list[i - 1];
  if (!prev || prev.ki === "hold" || typeof prev.v !== "number") return undefined;
  return { a: prev, dt: k.t - prev.t, dv: k.v - prev.v };
}

export function handlePoint(list: KeyList | undefined, i: number, side: HandleSide): GraphPoint | undefined {
  if (!list) return undefined;
  const seg = handleSegment(list, i, side);
  if (!seg) return undefined;
  const h = side === "out" ? outHandle(list, i) : inHandle(list, i);
  return { t: seg.a.t + h[0] * seg.dt, v: (seg.a.v as number) + h[1] * seg.dv };
}

/** The fractions that put a handle at a point of its segment. */
function fractionsFor(list: KeyList, i: number, side: HandleSide, p: GraphPoint): Handle {
  const seg = handleSegment(list, i, side)!;
  const old = side === "out" ? list[i]!.eo : list[i]!.ei;
  const tf = seg.dt <= EPS ? 0 : clamp01((p.t - seg.a.t) / seg.dt);
  const vf = Math.abs(seg.dv) <= EPS ? old[1] : (p.v - (seg.a.v as number)) / seg.dv;
  return [tf, vf];
}

const withKey = (list: KeyList, i: number, key: Keyframe): Keyframe[] => list.map((k, j) => (j === i ? key : k));

/** Key i made Bézier with the handles it shows now. */
function thawed(list: KeyList, i: number): Keyframe[] {
  const frozen = freezeAuto(list, i)!;
  return withKey(frozen, i, { ...frozen[i]!, ki: "bez" });
}

function placeHandle(list: KeyList, i: number, side: HandleSide, p: GraphPoint): Keyframe[] {
  const h = fractionsFor(list, i, side, p);
  const k = list[i]!;
  return withKey(list, i, side === "out" ? { ...k, eo: h } : { ...k, ei: h });
}

/** A handle's offset from its key on screen (y up). */
function screenVector(list: KeyList, i: number, side: HandleSide, s: ScreenScale): [number, number] | undefined {
  const p = handlePoint(list, i, side);
  const k = list[i]!;
  if (!p) return undefined;
  return [(p.t - k.t) * s.kx, (p.v - (k.v as number)) * s.ky];
}

function fromScreen(list: KeyList, i: number, vec: readonly [number, number], s: ScreenScale): GraphPoint {
  const k = list[i]!;
  return { t: k.t + vec[0] / s.kx, v: (k.v as number) + vec[1] / s.ky };
}

const opposite = (side: HandleSide): HandleSide => (side === "out" ? "in" : "out");

export interface SetHandleOptions extends Partial<ScreenScale> {
  aligned?: boolean;
}

export function setHandle(list: KeyList | undefined, i: number, side: HandleSide, point: GraphPoint, opts: SetHandleOptions = {}): KeyList | undefined {
  if (!list || !handleSegment(list, i, side)) return list;
  let keys = placeHandle(thawed(list, i), i, side, point);
  const other = opposite(side);
  if (!opts.aligned || !handleSegment(keys, i, other)) return keys;
  const s = { kx: opts.kx ?? 1, ky: opts.ky ?? 1 };
  const moved = screenVector(keys, i, side, s)!;
  const len = Math.hypot(moved[0], moved[1]);
  if (len === 0) return keys;
  const own = screenVector(keys, i, other, s)!;
  const ownLen = Math.hypot(own[0], own[1]);
  const away: [number, number] = [(-moved[0] / len) * ownLen, (-moved[1] / len) * ownLen];
  keys = placeHandle(keys, i, other, fromScreen(keys, i, away, s));
  return keys;
}

const sidesOf = (which: HandleChoice | undefined): HandleSide[] => (which === "in" ? ["in"] : which === "out" ? ["out"] : ["in", "out"]);

/** Every chosen handle's screen vector replaced by change(vector); the key becomes Bézier. */
function transformHandles(list: KeyList | undefined, i: number, which: HandleChoice | undefined, s: ScreenScale, change: (v: [number, number]) => [number, number]): KeyList | undefined {
  if (!list || !list[i]) return list;
  let keys = thawed(list, i);
  for (const side of sidesOf(which)) {
    const vec = screenVector(keys, i, side, s);
    if (vec) keys = placeHandle(keys, i, side, fromScreen(keys, i, change(vec), s));
  }
  return keys;
}

export interface HandleTransformOptions extends Partial<ScreenScale> {
  which?: HandleChoice;
}

const scaleOf = (o: HandleTransformOptions): ScreenScale => ({ kx: o.kx ?? 1, ky: o.ky ?? 1 });

export function scaleHandles(list: KeyList | undefined, i: number, factor: number, opts: HandleTransformOptions = {}): KeyList | undefined {
  return transformHandles(list, i, opts.which, scaleOf(opts), ([x, y]) => [x * factor, y * factor]);
}

/** Turns the handles by angle radians, counter-clockwise with the value axis pointing up. */
export function rotateHandles(list: KeyList | undefined, i: number, angle: number, opts: HandleTransformOptions = {}): KeyList | undefined {
  const c = Math.cos(angle);
  const sn = Math.sin(angle);
  return transformHandles(list, i, opts.which, scaleOf(opts), ([x, y]) => [x * c - y * sn, x * sn + y * c]);
}

const addValue = (v: KeyValue, dv: number): KeyValue => (typeof v === "number" ? v + dv : v.map((x) => x + dv));

/** The keys at the indices changed by move; where a moved key lands on another time, it wins. */
function moveKeys(list: KeyList | undefined, indices: readonly number[], move: (k: Keyframe) => Keyframe): KeyList | undefined {
  if (!list) return list;
  const chosen = new Set(indices);
  const still = list.filter((_, j) => !chosen.has(j));
  const moved = list
    .filter((_, j) => chosen.has(j))
    .map((k) => {
      const m = move(k);
      return { ...m, t: roundKeyTime(m.t) };
    });
  // normalizeKeys keeps the last key given per time: the moved ones.
  return normalizeKeys([...still, ...moved]);
}

export function moveKeysBy(list: KeyList | undefined, indices: readonly number[], dt: number, dv: number): KeyList | undefined {
  return moveKeys(list, indices, (k) => ({ ...k, t: k.t + dt, v: addValue(k.v, dv) }));
}

export function scaleKeyTimes(list: KeyList | undefined, indices: readonly number[], pivot: number, factor: number): KeyList | undefined {
  return moveKeys(list, indices, (k) => ({ ...k, t: pivot + (k.t - pivot) * factor }));
}

/** Speed in value units per second on both sides of key i. */
export function setKeySpeed(list: KeyList | undefined, i: number, speed: number): KeyList | undefined {
  if (!list || !list[i]) return list;
  const keys = thawed(list, i);
  const k = { ...keys[i]! };
  const after = handleSegment(keys, i, "out");
  if (after && after.dt > EPS && Math.abs(after.dv) > EPS) k.eo = [k.eo[0], (speed * k.eo[0] * after.dt) / after.dv];
  const before = handleSegment(keys, i, "in");
  if (before && before.dt > EPS && Math.abs(before.dv) > EPS) k.ei = [k.ei[0], 1 - (speed * (1 - k.ei[0]) * before.dt) / before.dv];
  return withKey(keys, i, k);
}

/** A handle set from the speed graph: its influence (0.0001..1) and the speed it leaves or arrives with. */
export function setHandleSpeed(list: KeyList | undefined, i: number, side: HandleSide, influence: number, speed: number): KeyList | undefined {
  if (!list) return list;
  const seg = handleSegment(list, i, side);
  if (!seg) return list;
  const keys = thawed(list, i);
  const k = keys[i]!;
  const f = Math.min(1, Math.max(0.0001, influence));
  const flat = Math.abs(seg.dv) <= EPS;
  const key = side === "out" ? { ...k, eo: [f, flat ? k.eo[1] : (speed * f * seg.dt) / seg.dv] as Handle } : { ...k, ei: [1 - f, flat ? k.ei[1] : 1 - (speed * f * seg.dt) / seg.dv] as Handle };
  return withKey(keys, i, key);
}

export function keySpeed(list: KeyList | undefined, i: number, side: HandleSide): number {
  const p = handlePoint(list, i, side);
  const k = list?.[i];
  if (!p || !k || Math.abs(p.t - k.t) <= EPS) return 0;
  return (p.v - (k.v as number)) / (p.t - k.t);
}

export function keyInfluence(list: KeyList | undefined, i: number, side: HandleSide): number {
  const p = handlePoint(list, i, side);
  const k = list?.[i];
  const n = list?.[side === "out" ? i + 1 : i - 1];
  if (!p || !k || !n || n.t === k.t) return 0;
  return Math.abs(p.t - k.t) / Math.abs(n.t - k.t);
}

export function resetHandles(list: KeyList | undefined, indices: readonly number[]): KeyList | undefined {
  if (!list) return list;
  const chosen = new Set(indices);
  return list.map((k, j) => (chosen.has(j) && k.ki !== "auto" && k.ki !== "hold" ? { ...k, ...defaultHandles(k.ki) } : k));
}

// ---- curve presets ----------------------------------------------------------------

export type CurvePresetId = "holdStart" | "holdEnd" | "holdBoth" | "midSlow" | "peakStart" | "peakEnd";

export interface CurvePreset {
  id: CurvePresetId;
  /** Dictionary key of the title. */
  titleKey: string;
  out: Handle;
  in: Handle;
}

export const CURVE_PRESETS: readonly CurvePreset[] = [
  { id: "holdStart", titleKey: "graph.curve.holdStart", out: [0.95, 0], in: [0.667, 1] },
  { id: "holdEnd", titleKey: "graph.curve.holdEnd", out: [0.333, 0], in: [0.05, 1] },
  { id: "holdBoth", titleKey: "graph.curve.holdBoth", out: [0.95, 0], in: [0.05, 1] },
  { id: "midSlow", titleKey: "graph.curve.midSlow", out: [0.2, 0.58], in: [0.8, 0.42] },
  { id: "peakStart", titleKey: "graph.curve.peakStart", out: [0.05, 0.4], in: [0.55, 1] },
  { id: "peakEnd", titleKey: "graph.curve.peakEnd", out: [0.45, 0], in: [0.95, 0.6] },
];

const indicesAt = (list: KeyList, times: readonly number[]): number[] =>
  list.flatMap((k, j) => (times.some((t) => Math.abs(k.t - t) <= KEY_TIME_TOLERANCE) ? [j] : []));

/** The index range a curve preset covers: the selected keys' span, or all keys with no selection. */
export function curvePresetRange(list: KeyList | undefined, times: readonly number[]): [number, number] | undefined {
  if (!list || list.length < 2) return undefined;
  if (times.length === 0) return [0, list.length - 1];
  const idx = indicesAt(list, times);
  if (idx.length < 2) return undefined;
  return [idx[0]!, idx[idx.length - 1]!];
}

export function applyCurvePreset(list: KeyList | undefined, times: readonly number[], preset: CurvePreset | CurvePresetId): KeyList | undefined {
  const p = typeof preset === "string" ? CURVE_PRESETS.find((c) => c.id === preset) : preset;
  const range = curvePresetRange(list, times);
  if (!list || !p || !range) return list;
  let keys: KeyList = list;
  for (let j = range[0]; j <= range[1]; j++) keys = freezeAuto(keys, j)!;
  const out = [...keys];
  for (let j = range[0]; j < range[1]; j++) {
    out[j] = { ...out[j]!, ki: "bez", eo: [p.out[0], p.out[1]] };
    out[j + 1] = { ...out[j + 1]!, ki: "bez", ei: [p.in[0], p.in[1]] };
  }
  return out;
}

// ---- keyframe commands on a selection --------------------------------------------

/** Selected keys of one clip: parameter → source times. */
export type KeySelection = Readonly<Record<string, readonly number[]>>;

function eachSelected(clip: TimelineClip, selection: KeySelection, change: (list: KeyList, times: readonly number[]) => KeyList | undefined): ClipPatch {
  const steps = Object.entries(selection).map(([param, times]) => (cur: TimelineClip) => {
    const keys = paramKeys(cur, param);
    return keys && times.length > 0 ? setParamKeys(cur, param, change(keys, times)) : {};
  });
  return chainPatches(clip, steps);
}

export type EaseSide = "in" | "out" | "both";

export function easeKeyList(list: KeyList, times: readonly number[], side: EaseSide, influence = 33.33): KeyList {
  const f = clamp01((Number.isFinite(influence) ? influence : 33.33) / 100);
  const chosen = new Set(indicesAt(list, times));
  return list.map((k, j) => {
    if (!chosen.has(j)) return k;
    const ki: KeyKind = side === "in" && k.ki === "hold" ? "hold" : "bez";
    return {
      ...k,
      ki,
      eo: side === "in" ? k.eo : [f, 0],
      ei: side === "out" ? k.ei : [1 - f, 1],
    };
  });
}

/** Flat tangents at the selected keys: the value slows to a stop there. */
export function easeKeys(clip: TimelineClip, selection: KeySelection, side: EaseSide, influence = 33.33): ClipPatch {
  return eachSelected(clip, selection, (list, times) => easeKeyList(list, times, side, influence));
}

/** Releases the selection when every key is hold, else makes all of it hold. */
export function toggleHoldKeys(clip: TimelineClip, selection: KeySelection): ClipPatch {
  const selected = Object.entries(selection).flatMap(([param, times]) => {
    const keys = paramKeys(clip, param) ?? [];
    return indicesAt(keys, times).map((j) => keys[j]!);
  });
  const allHold = selected.length > 0 && selected.every((k) => k.ki === "hold");
  return eachSelected(clip, selection, (list, times) => setKeysHold(list, times, !allHold));
}

export function setSelectionKind(clip: TimelineClip, selection: KeySelection, kind: KeyKind): ClipPatch {
  return eachSelected(clip, selection, (list, times) => setKeysKind(list, times, kind));
}

export type KeyAction = "hold" | "lin" | "auto" | "ease" | "easeIn" | "easeOut";

/** The toolbar's key buttons on a selection. */
export function keyAction(clip: TimelineClip, selection: KeySelection, action: KeyAction): ClipPatch {
  switch (action) {
    case "ease":
      return easeKeys(clip, selection, "both");
    case "easeIn":
      return easeKeys(clip, selection, "in");
    case "easeOut":
      return easeKeys(clip, selection, "out");
    default:
      return setSelectionKind(clip, selection, action);
  }
}

/** The velocity dialog's starting figures from a key (33.3 each without one, or without that handle: stored keys may lack them). */
export function velocityFigures(key: Keyframe | undefined): { in: number; out: number } {
  const figure = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? Math.round(x * 1000) / 10 : 33.3);
  const ei = key?.ei?.[0];
  return { in: figure(typeof ei === "number" ? 1 - ei : undefined), out: figure(key?.eo?.[0]) };
}

export function applyVelocity(clip: TimelineClip, selection: KeySelection, influenceIn: number, influenceOut: number): ClipPatch {
  const eased = { ...clip, ...easeKeys(clip, selection, "in", influenceIn) };
  return easeKeys(eased, selection, "out", influenceOut);
}

// ---- the value axis ---------------------------------------------------------------

export interface ValueRange {
  lo: number;
  hi: number;
}

function percentile(sorted: readonly number[], p: number): number {
  const x = p * (sorted.length - 1);
  const lo = Math.floor(x);
  const hi = Math.min(sorted.length - 1, lo + 1);
  return sorted[lo]! + (sorted[hi]! - sorted[lo]!) * (x - lo);
}

/** The automatic value range of a graph over every value it shows. */
export function autoValueRange(values: readonly number[], speed: boolean): ValueRange {
  const finite = values.filter(Number.isFinite);
  if (finite.length === 0) return speed ? { lo: -1, hi: 1 } : { lo: 0, hi: 1 };
  const sorted = [...finite].sort((a, b) => a - b);
  let lo = sorted[0]!;
  let hi = sorted[sorted.length - 1]!;
  if (speed && sorted.length > 20) {
    // A few spikes (a hold jump, a sharp handle) must not flatten the rest.
    const p2 = percentile(sorted, 0.02);
    const p98 = percentile(sorted, 0.98);
    if (p98 > p2) [lo, hi] = [p2, p98];
  }
  return paddedRange(lo, hi);
}

/** A span with 12 % margins, or ± max(0.5, 25 %) around a flat one. */
export function paddedRange(lo: number, hi: number): ValueRange {
  const span = hi - lo;
  if (span < 1e-6) {
    const mid = (lo + hi) / 2;
    const w = Math.max(0.5, Math.abs(mid) * 0.25);
    return { lo: mid - w, hi: mid + w };
  }
  return { lo: lo - span * 0.12, hi: hi + span * 0.12 };
}

/** Steps for drawing a segment this many pixels wide. */
export const segmentSteps = (widthPx: number): number => Math.max(2, Math.min(64, widthPx / 4));

/** Five grid values at equal steps over the range. */
export function gridValues(range: ValueRange): number[] {
  return [0, 1, 2, 3, 4].map((j) => range.lo + ((range.hi - range.lo) * j) / 4);
}
