// Keyframe modifiers: the one reshaping an animated parameter may carry on
// top of its keys (loops, overshoot, soft landing, steady rise, noise, or an
// expression that the clip parameter layer hands to the expression engine).
import { t } from "../../core/texts";
import { evalKeys, type KeyList } from "./keyframes";
import { dampedSwing, smoothstep, valueNoise } from "./noise";

export type ModifierType = "loopOut" | "loopIn" | "pingPong" | "overshoot" | "inertia" | "time" | "noise" | "wiggle" | "expr";

interface Base {
  /** false switches the modifier off. */
  on: boolean;
}
export interface LoopModifier extends Base {
  type: "loopOut" | "loopIn" | "pingPong";
  /** 0 repeats without limit. */
  cycles: number;
}
export interface OvershootModifier extends Base {
  type: "overshoot";
  power: number;
  bounces: number;
  range?: [number, number];
}
export interface InertiaModifier extends Base {
  type: "inertia";
  dur: number;
  range?: [number, number];
}
export interface TimeModifier extends Base {
  type: "time";
  delta: number;
  secs: number;
}
export interface NoiseModifier extends Base {
  type: "noise";
  scale: number;
  strength: number;
  offset: number;
  phase: number;
  depth: number;
  from: number;
  to: number;
  blendIn: number;
  blendOut: number;
}
export interface WiggleModifier extends Base {
  type: "wiggle";
  freq: number;
  amp: number;
}
export interface ExprModifier extends Base {
  type: "expr";
  src: string;
  /** The component of a row this expression drives. */
  part?: number;
}

export type KeyframeModifier =
  | LoopModifier
  | OvershootModifier
  | InertiaModifier
  | TimeModifier
  | NoiseModifier
  | WiggleModifier
  | ExprModifier;

export interface ModifierInfo {
  type: ModifierType;
  /** Keys the parameter needs before the modifier is offered. */
  needsKeys: number;
  titleKey: string;
  hintKey: string;
  retired?: boolean;
}

const info = (type: ModifierType, needsKeys: number, name: string, retired = false): ModifierInfo => ({
  type,
  needsKeys,
  titleKey: `${name}.title`,
  hintKey: `${name}.hint`,
  ...(retired ? { retired } : {}),
});

/** In menu order: the current group, the retired one, then the expression. */
export const MODIFIER_CATALOGUE: readonly ModifierInfo[] = [
  info("loopOut", 2, "keymod.cycle"),
  info("loopIn", 2, "keymod.cycleBack"),
  info("pingPong", 2, "keymod.pingpong"),
  info("overshoot", 2, "keymod.overshoot"),
  info("inertia", 2, "keymod.inertia"),
  info("time", 0, "keymod.time"),
  info("noise", 0, "keymod.noise"),
  info("wiggle", 0, "keymod.jitter", true),
  info("expr", 0, "ae.expr"),
];

export function modifierInfo(type: unknown): ModifierInfo | undefined {
  return MODIFIER_CATALOGUE.find((m) => m.type === type);
}

/** The title of a modifier type; an id outside the catalogue is its own label. */
export function modifierTitle(type: string): string {
  const entry = modifierInfo(type);
  return entry ? t(entry.titleKey) : type;
}

export function modifierAvailable(type: unknown, keyCount: number): boolean {
  const entry = modifierInfo(type);
  return entry !== undefined && keyCount >= entry.needsKeys;
}

// ---- normalisation ------------------------------------------------------------

type Raw = Record<string, unknown>;

const num = (r: Raw, name: string, d: number) => {
  const x = r[name];
  return typeof x === "number" && Number.isFinite(x) ? x : d;
};
const atLeast = (r: Raw, name: string, d: number, lo: number) => Math.max(lo, num(r, name, d));
const roundIn = (r: Raw, name: string, d: number, lo: number, hi: number) =>
  Math.min(hi, Math.max(lo, Math.round(num(r, name, d))));

function rangeOf(raw: unknown): { range?: [number, number] } {
  if (!Array.isArray(raw) || raw.length !== 2) return {};
  const [a, b] = raw as unknown[];
  if (typeof a !== "number" || typeof b !== "number" || !Number.isFinite(a) || !Number.isFinite(b)) return {};
  return { range: [Math.min(a, b), Math.max(a, b)] };
}

const MAX_SOURCE = 20_000;

/** A stored modifier in its normal form; undefined for anything that is not one. */
export function normalizeModifier(raw: unknown): KeyframeModifier | undefined {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) return undefined;
  const r = raw as Raw;
  const on = r.on !== false;
  switch (r.type) {
    case "loopOut":
    case "loopIn":
    case "pingPong":
      return { type: r.type, on, cycles: Math.max(0, Math.round(num(r, "cycles", 0))) };
    case "overshoot":
      return { type: "overshoot", on, power: num(r, "power", 100), bounces: roundIn(r, "bounces", 2, 1, 8), ...rangeOf(r.range) };
    case "inertia":
      return { type: "inertia", on, dur: atLeast(r, "dur", 0.25, 0.01), ...rangeOf(r.range) };
    case "time":
      return { type: "time", on, delta: num(r, "delta", 100), secs: atLeast(r, "secs", 1, 1 / 240) };
    case "noise":
      return {
        type: "noise",
        on,
        scale: atLeast(r, "scale", 0.4, 0.01),
        strength: num(r, "strength", 1000),
        offset: num(r, "offset", 0),
        phase: num(r, "phase", 0),
        depth: roundIn(r, "depth", 0, 0, 4),
        from: num(r, "from", 0),
        to: num(r, "to", 0),
        blendIn: atLeast(r, "blendIn", 0, 0),
        blendOut: atLeast(r, "blendOut", 0, 0),
      };
    case "wiggle":
      return { type: "wiggle", on, freq: atLeast(r, "freq", 3, 0.01), amp: num(r, "amp", 20) };
    case "expr": {
      const src = typeof r.src === "string" ? r.src.slice(0, MAX_SOURCE) : "";
      const part = r.part;
      const keepPart = typeof part === "number" && Number.isInteger(part) && part >= 0 && part <= 3;
      return keepPart ? { type: "expr", on, src, part } : { type: "expr", on, src };
    }
    default:
      return undefined;
  }
}

/** A new modifier of a type with its defaults. */
export function newModifier(type: ModifierType): KeyframeModifier {
  return normalizeModifier({ type })!;
}

// ---- evaluation ----------------------------------------------------------------

export interface ModifierContext {
  /** The parameter's static value, used where there are no keys. */
  still: number;
  seed: number;
  /** The clip's span on the keys' clock. */
  t0?: number;
  t1?: number;
}

const wrap = (x: number, p: number) => x - Math.floor(x / p) * p;

function baseAt(keys: KeyList | undefined, t: number, still: number): number {
  const v = evalKeys(keys, t);
  return typeof v === "number" ? v : still;
}

function inRange(range: [number, number] | undefined, t: number): boolean {
  return !range || (t >= range[0] - 1e-9 && t <= range[1] + 1e-9);
}

function keyValue(keys: KeyList, i: number): number | undefined {
  const v = keys[i]?.v;
  return typeof v === "number" ? v : undefined;
}

function loopValue(keys: KeyList, m: LoopModifier, t: number, base: (t: number) => number): number {
  const first = keys[0]!.t;
  const last = keys[keys.length - 1]!.t;
  const span = last - first;
  if (span <= 0) return base(t);
  if (m.type === "loopIn") {
    if (t >= first) return base(t);
    if (m.cycles > 0 && first - t > m.cycles * span) return base(first);
    return base(first + wrap(t - first, span));
  }
  if (t <= last) return base(t);
  const past = t - last;
  if (m.cycles > 0 && past > m.cycles * span) {
    if (m.type === "loopOut") return base(last);
    return m.cycles % 2 === 1 ? base(first) : base(last);
  }
  if (m.type === "loopOut") return base(first + wrap(t - first, span));
  const n = Math.floor(past / span);
  const rest = past - n * span;
  return n % 2 === 0 ? base(last - rest) : base(first + rest);
}

function noiseWeight(m: NoiseModifier, t: number): number {
  if (!(m.to > m.from)) return 1;
  if (t <= m.from || t >= m.to) return 0;
  const half = (m.to - m.from) / 2;
  const rampIn = Math.min(m.blendIn, half);
  const rampOut = Math.min(m.blendOut, half);
  if (rampIn > 0 && t < m.from + rampIn) return smoothstep((t - m.from) / rampIn);
  if (rampOut > 0 && t > m.to - rampOut) return smoothstep((m.to - t) / rampOut);
  return 1;
}

function noiseValue(m: NoiseModifier, t: number, seed: number, base: number): number {
  const w = noiseWeight(m, t);
  if (w <= 0) return base;
  let sum = 0;
  let norm = 0;
  for (let k = 0, a = 1, f = 1; k <= m.depth; k++, a *= 0.5, f *= 2) {
    sum += a * valueNoise((t / m.scale) * f + m.phase, seed);
    norm += a;
  }
  return base + w * (m.offset + ((m.strength / 10_000) * sum) / norm);
}

function overshootOffset(keys: KeyList, m: OvershootModifier, t: number, base: number): number {
  const p = m.power / 100;
  if (p === 0) return 0;
  for (let k = 1; k < keys.length; k++) {
    const tk = keys[k]!.t;
    if (!inRange(m.range, tk)) continue;
    const vk = keyValue(keys, k);
    const vp = keyValue(keys, k - 1);
    if (vk === undefined || vp === undefined || vk === vp) continue;
    const before = tk - keys[k - 1]!.t;
    const next = keys[k + 1];
    const after = next ? next.t - tk : before;
    const h = Math.min(before, after);
    if (h <= 0) continue;
    const slope = (vk - vp) / before;
    if (t >= tk - h && t < tk) {
      const b = smoothstep(Math.min(1, Math.max(0, (t - (tk - h)) / h)));
      return (vk - slope * (tk - t) - base) * b;
    }
    if (t >= tk && t <= tk + h) {
      const g = m.bounces;
      return ((p * slope * h) / (Math.PI * g)) * dampedSwing(g, (t - tk) / h);
    }
  }
  return 0;
}

function inertiaValue(keys: KeyList, m: InertiaModifier, t: number, base: (t: number) => number): number {
  for (let k = 1; k < keys.length; k++) {
    const key = keys[k]!;
    if (!inRange(m.range, key.t)) continue;
    const vk = keyValue(keys, k);
    const vp = keyValue(keys, k - 1);
    const before = key.t - keys[k - 1]!.t;
    if (vk === undefined || vp === undefined || before <= 0 || vk === vp) continue;
    const approach = Math.abs((vk - vp) / before);
    const next = keys[k + 1];
    const vn = keyValue(keys, k + 1);
    const leave = next && vn !== undefined && next.t > key.t ? Math.abs((vn - vk) / (next.t - key.t)) : 0;
    if (leave >= approach * 0.25) continue;
    const h = Math.min(m.dur, before);
    if (t < key.t - h || t > key.t) continue;
    const s = base(key.t - h);
    const x = (t - (key.t - h)) / h;
    return s + (vk - s) * (1 - Math.pow(1 - x, 3));
  }
  return base(t);
}

function wiggleValue(keys: KeyList | undefined, m: WiggleModifier, t: number, ctx: ModifierContext, base: number): number {
  const keyed = keys && keys.length >= 2;
  const lo = keyed ? keys[0]!.t : (ctx.t0 ?? -Infinity);
  const hi = keyed ? keys[keys.length - 1]!.t : (ctx.t1 ?? Infinity);
  if (t < lo || t > hi) return base;
  return base + m.amp * valueNoise(t * m.freq, ctx.seed);
}

/** The parameter's value at t (the keys' clock) with the modifier applied. */
export function modifierValue(
  keys: KeyList | undefined,
  modifier: KeyframeModifier | undefined,
  t: number,
  ctx: ModifierContext,
): number {
  const base = (at: number) => baseAt(keys, at, ctx.still);
  if (!modifier || !modifier.on) return base(t);
  const keyed = keys !== undefined && keys.length >= 2;
  switch (modifier.type) {
    case "loopOut":
    case "loopIn":
    case "pingPong":
      return keyed ? loopValue(keys, modifier, t, base) : base(t);
    case "time":
      return base(t) + (modifier.delta / modifier.secs) * t;
    case "wiggle":
      return wiggleValue(keys, modifier, t, ctx, base(t));
    case "noise":
      return noiseValue(modifier, t, ctx.seed, base(t));
    case "overshoot": {
      const b = base(t);
      return keyed ? b + overshootOffset(keys, modifier, t, b) : b;
    }
    case "inertia":
      return keyed ? inertiaValue(keys, modifier, t, base) : base(t);
    default:
      // Expressions run in the expression engine, not here.
      return base(t);
  }
}

/** The rate of change per second of the keys' clock, by a central difference. */
export function modifierVelocity(
  keys: KeyList | undefined,
  modifier: KeyframeModifier | undefined,
  t: number,
  ctx: ModifierContext,
  h = 1 / 240,
): number {
  return (modifierValue(keys, modifier, t + h, ctx) - modifierValue(keys, modifier, t - h, ctx)) / (2 * h);
}
