// Keyframe lists of animated values. Every operation is pure: it returns a
// new list (or undefined for "no list") and never changes its input. A list
// is sorted by time and never empty.

export type KeyKind = "lin" | "bez" | "auto" | "hold";
export type KeyValue = number | number[];
export type Handle = [number, number];

export interface Keyframe {
  t: number;
  v: KeyValue;
  ki: KeyKind;
  /** Outgoing handle: [time fraction, value fraction] of the segment to the next key. */
  eo: Handle;
  /** Incoming handle: [time fraction, value fraction] of the segment from the previous key. */
  ei: Handle;
}

export type KeyList = readonly Keyframe[];

/** Kinds in menu order. */
export const KEY_KINDS: readonly KeyKind[] = ["lin", "bez", "auto", "hold"];

/** Two keys are at the same time when their times differ by at most this. */
export const KEY_TIME_TOLERANCE = 1e-6;

const LIN_EO: Handle = [1 / 3, 1 / 3];
const LIN_EI: Handle = [2 / 3, 2 / 3];
// Flat tangents at both ends: the literal 0.333 and 0.667, not thirds.
const BEZ_EO: Handle = [0.333, 0];
const BEZ_EI: Handle = [0.667, 1];

export const roundKeyTime = (t: number): number => Math.round(t * 1e6) / 1e6;

const finite = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);

function isKind(k: unknown): k is KeyKind {
  return k === "lin" || k === "bez" || k === "auto" || k === "hold";
}

export function defaultHandles(kind: KeyKind): { eo: Handle; ei: Handle } {
  return kind === "lin" ? { eo: [...LIN_EO], ei: [...LIN_EI] } : { eo: [...BEZ_EO], ei: [...BEZ_EI] };
}

function handleOf(raw: unknown, fallback: Handle): Handle {
  if (!Array.isArray(raw) || raw.length !== 2 || !finite(raw[0]) || !finite(raw[1])) return [fallback[0], fallback[1]];
  return [Math.min(1, Math.max(0, raw[0])), raw[1]];
}

function valueOf(raw: unknown): KeyValue {
  if (Array.isArray(raw)) return raw.map((x) => (finite(x) ? x : 0));
  return finite(raw) ? raw : 0;
}

export function normalizeKey(raw: unknown): Keyframe {
  const r = (raw !== null && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const ki = isKind(r.ki) ? r.ki : "bez";
  const t = finite(r.t) ? r.t : 0;
  const v = valueOf(r.v);
  if (ki === "auto") return { t, v, ki, ...defaultHandles("auto") };
  const dflt = ki === "lin" ? { eo: LIN_EO, ei: LIN_EI } : { eo: BEZ_EO, ei: BEZ_EI };
  return { t, v, ki, eo: handleOf(r.eo, dflt.eo), ei: handleOf(r.ei, dflt.ei) };
}

function byTime(a: Keyframe, b: Keyframe): number {
  return a.t - b.t;
}

/** Normalised, sorted, one key per time (the last one given wins); undefined when nothing is left. */
export function normalizeKeys(raw: unknown): Keyframe[] | undefined {
  if (!Array.isArray(raw) || raw.length === 0) return undefined;
  const byRounded = new Map<number, Keyframe>();
  for (const entry of raw) {
    if (entry === null || typeof entry !== "object") continue;
    const key = normalizeKey(entry);
    const slot = roundKeyTime(key.t);
    byRounded.delete(slot);
    byRounded.set(slot, key);
  }
  if (byRounded.size === 0) return undefined;
  return [...byRounded.values()].sort(byTime);
}

// ---- evaluation -------------------------------------------------------------

/** B(a, b, s) of the cubic through 0, a, b, 1. */
function cubic(a: number, b: number, s: number): number {
  const r = 1 - s;
  return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
}

function cubicSlope(a: number, b: number, s: number): number {
  const r = 1 - s;
  return 3 * r * r * a + 6 * r * s * (b - a) + 3 * s * s * (1 - b);
}

/** The timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at time fraction u. */
export function bezierEase(x1: number, y1: number, x2: number, y2: number, u: number): number {
  if (u <= 0) return 0;
  if (u >= 1) return 1;
  if (x1 === y1 && x2 === y2) return u;
  let s = u;
  for (let i = 0; i < 8; i++) {
    const f = cubic(x1, x2, s) - u;
    if (Math.abs(f) < 1e-7) return cubic(y1, y2, s);
    const d = cubicSlope(x1, x2, s);
    if (Math.abs(d) < 1e-7) break;
    s -= f / d;
  }
  let lo = 0;
  let hi = 1;
  s = u;
  for (let i = 0; i < 24; i++) {
    const x = cubic(x1, x2, s);
    if (Math.abs(x - u) < 1e-7) break;
    if (x < u) lo = s;
    else hi = s;
    s = (lo + hi) / 2;
  }
  return cubic(y1, y2, s);
}

function segmentSlope(list: KeyList, a: number, b: number): number | undefined {
  const ka = list[a];
  const kb = list[b];
  if (!ka || !kb || typeof ka.v !== "number" || typeof kb.v !== "number") return undefined;
  const dt = kb.t - ka.t;
  if (dt <= 1e-12) return undefined;
  return (kb.v - ka.v) / dt;
}

/** The automatic tangent of key i: flat at extremes and ends, else the mean slope limited to 3× the smaller one. */
export function autoSlope(list: KeyList, i: number): number {
  const s1 = segmentSlope(list, i - 1, i);
  const s2 = segmentSlope(list, i, i + 1);
  if (s1 === undefined || s2 === undefined || s1 * s2 <= 0) return 0;
  const m = (s1 + s2) / 2;
  const limit = 3 * Math.min(Math.abs(s1), Math.abs(s2));
  return Math.abs(m) > limit ? Math.sign(m) * limit : m;
}

function isAuto(k: Keyframe): boolean {
  return k.ki === "auto" && typeof k.v === "number";
}

/** The handle key i leaves with: computed for automatic keys. */
export function outHandle(list: KeyList, i: number): Handle {
  const k = list[i]!;
  const next = list[i + 1];
  if (!isAuto(k) || !next || typeof next.v !== "number") return k.eo;
  const dv = next.v - (k.v as number);
  if (dv === 0) return [1 / 3, 0];
  return [1 / 3, (autoSlope(list, i) * (next.t - k.t)) / 3 / dv];
}

/** The handle key i arrives with: computed for automatic keys. */
export function inHandle(list: KeyList, i: number): Handle {
  const k = list[i]!;
  const prev = list[i - 1];
  if (!isAuto(k) || !prev || typeof prev.v !== "number") return k.ei;
  const dv = (k.v as number) - prev.v;
  if (dv === 0) return [2 / 3, 1];
  return [2 / 3, 1 - (autoSlope(list, i) * (k.t - prev.t)) / 3 / dv];
}

function mix(a: KeyValue, b: KeyValue, p: number): KeyValue {
  if (typeof a === "number" && typeof b === "number") return a + (b - a) * p;
  const va = typeof a === "number" ? [a] : a;
  const vb = typeof b === "number" ? [b] : b;
  const n = Math.max(va.length, vb.length);
  const out = new Array<number>(n);
  for (let j = 0; j < n; j++) {
    const x = va[Math.min(j, va.length - 1)] ?? 0;
    const y = vb[Math.min(j, vb.length - 1)] ?? 0;
    out[j] = x + (y - x) * p;
  }
  return out;
}

/** The value inside the segment from key i to key i + 1. */
function segmentValue(list: KeyList, i: number, t: number): KeyValue {
  const a = list[i]!;
  const b = list[i + 1]!;
  if (a.ki === "hold") return a.v;
  const dt = b.t - a.t;
  if (dt <= 0) return b.v;
  const [x1, y1] = outHandle(list, i);
  const [x2, y2] = inHandle(list, i + 1);
  return mix(a.v, b.v, bezierEase(x1, y1, x2, y2, (t - a.t) / dt));
}

// Playback asks for neighbouring times, so the segment found last time
// usually still holds.
const segmentCache = new WeakMap<KeyList, number>();

function segmentAt(list: KeyList, t: number): number {
  const cached = segmentCache.get(list);
  if (cached !== undefined && cached + 1 < list.length && list[cached]!.t <= t && t < list[cached + 1]!.t) return cached;
  let lo = 0;
  let hi = list.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (list[mid]!.t <= t) lo = mid;
    else hi = mid;
  }
  segmentCache.set(list, lo);
  return lo;
}

export function evalKeys(list: KeyList | undefined, t: number): KeyValue | undefined {
  if (!list || list.length === 0) return undefined;
  const first = list[0]!;
  if (list.length === 1 || t <= first.t) return first.v;
  const last = list[list.length - 1]!;
  if (t >= last.t) return last.v;
  return segmentValue(list, segmentAt(list, t), t);
}

// ---- list operations ---------------------------------------------------------

export function findKey(list: KeyList | undefined, t: number, tolerance = KEY_TIME_TOLERANCE): number {
  if (!list) return -1;
  return list.findIndex((k) => Math.abs(k.t - t) <= tolerance);
}

const atAny = (k: Keyframe, times: readonly number[]) => times.some((t) => Math.abs(k.t - t) <= KEY_TIME_TOLERANCE);

export function setKey(list: KeyList | undefined, t: number, v: KeyValue, extra: Partial<Keyframe> = {}): Keyframe[] {
  const keys = list ? [...list] : [];
  const i = findKey(keys, t);
  if (i >= 0) {
    keys[i] = normalizeKey({ ...keys[i], v, ...extra });
    return keys;
  }
  keys.push(normalizeKey({ t, v, ...extra }));
  return keys.sort(byTime);
}

export function removeKey(list: KeyList | undefined, t: number): KeyList | undefined {
  if (!list || findKey(list, t) < 0) return list;
  return removeKeys(list, [t]);
}

export function removeKeys(list: KeyList | undefined, times: readonly number[]): Keyframe[] | undefined {
  if (!list) return undefined;
  const kept = list.filter((k) => !atAny(k, times));
  return kept.length > 0 ? kept : undefined;
}

export function shiftKeys(list: KeyList | undefined, times: readonly number[], dt: number): KeyList | undefined {
  if (!list || dt === 0 || !Number.isFinite(dt)) return list;
  const moved: Keyframe[] = [];
  const still: Keyframe[] = [];
  for (const k of list) {
    if (atAny(k, times)) moved.push({ ...k, t: roundKeyTime(k.t + dt) });
    else still.push(k);
  }
  if (moved.length === 0) return list;
  // The moved key wins where it lands on one that stayed.
  const kept = still.filter((k) => !moved.some((m) => Math.abs(m.t - k.t) <= KEY_TIME_TOLERANCE));
  return [...kept, ...moved].sort(byTime);
}

function mapAt(list: KeyList | undefined, times: readonly number[], change: (k: Keyframe) => Keyframe): KeyList | undefined {
  if (!list) return list;
  return list.map((k) => (atAny(k, times) ? change(k) : k));
}

export function setKeysKind(list: KeyList | undefined, times: readonly number[], kind: KeyKind): KeyList | undefined {
  const ki: KeyKind = isKind(kind) ? kind : "bez";
  if (ki === "hold") return mapAt(list, times, (k) => ({ ...k, ki }));
  return mapAt(list, times, (k) => ({ ...k, ki, ...defaultHandles(ki) }));
}

const sameHandle = (h: Handle, d: Handle) => h[0] === d[0] && h[1] === d[1];

export function setKeysHold(list: KeyList | undefined, times: readonly number[], on: boolean): KeyList | undefined {
  if (on) return mapAt(list, times, (k) => (k.ki === "hold" ? k : { ...k, ki: "hold" }));
  return mapAt(list, times, (k) => {
    if (k.ki !== "hold") return k;
    const linear = sameHandle(k.eo, LIN_EO) && sameHandle(k.ei, LIN_EI);
    return { ...k, ki: linear ? "lin" : "bez" };
  });
}

/** Key i, when automatic, becomes Bézier with the handles it has now, so the curve keeps its shape. */
export function freezeAuto(list: KeyList | undefined, i: number): KeyList | undefined {
  if (!list || list[i]?.ki !== "auto") return list;
  const eo = outHandle(list, i);
  const ei = inHandle(list, i);
  return list.map((k, j) => (j === i ? { ...k, ki: "bez" as const, eo: [eo[0], eo[1]], ei: [ei[0], ei[1]] } : k));
}

export function prevKeyTime(list: KeyList | undefined, t: number): number | undefined {
  let best: number | undefined;
  for (const k of list ?? []) if (k.t < t - KEY_TIME_TOLERANCE) best = k.t;
  return best;
}

export function nextKeyTime(list: KeyList | undefined, t: number): number | undefined {
  for (const k of list ?? []) if (k.t > t + KEY_TIME_TOLERANCE) return k.t;
  return undefined;
}

export interface CurvePoint {
  t: number;
  v: KeyValue;
}

/** Points for drawing the segment from key i to key i + 1. */
export function segmentPolyline(list: KeyList | undefined, i: number, steps?: number): CurvePoint[] | undefined {
  const a = list?.[i];
  const b = list?.[i + 1];
  if (!list || !a || !b) return undefined;
  if (a.ki === "hold") return [{ t: a.t, v: a.v }, { t: b.t, v: a.v }, { t: b.t, v: b.v }];
  const n = typeof steps === "number" && !Number.isNaN(steps) ? Math.min(96, Math.max(2, Math.round(steps))) : 2;
  const points: CurvePoint[] = [];
  for (let j = 0; j <= n; j++) {
    const t = a.t + ((b.t - a.t) * j) / n;
    points.push({ t, v: j === n ? b.v : segmentValue(list, i, t) });
  }
  return points;
}
