// The pure helpers an expression may call: vector arithmetic, the
// interpolation functions, clamping, the Mulberry32 random numbers, value
// noise and the Math record. They take language values (already unwrapped)
// and give plain numbers and arrays back.
import { valueNoise } from "../noise";
import { fail, toNumber, type Value } from "./values";

type Vec = number | number[];

/** A number, or an array of numbers (booleans and texts converted as JavaScript does). */
export function toVec(v: Value): Vec {
  if (Array.isArray(v)) return v.map((x) => toNumber(x));
  return toNumber(v);
}

const at = (v: Vec, i: number): number => (Array.isArray(v) ? (v[i] ?? 0) : v);

function zip(a: Vec, b: Vec, f: (x: number, y: number) => number): Vec {
  if (!Array.isArray(a) && !Array.isArray(b)) return f(a, b);
  const n = Math.max(Array.isArray(a) ? a.length : 0, Array.isArray(b) ? b.length : 0);
  const out: number[] = [];
  for (let i = 0; i < n; i++) out.push(f(at(a, i), at(b, i)));
  return out;
}

export const add = (a: Value, b: Value): Vec => zip(toVec(a), toVec(b), (x, y) => x + y);
export const sub = (a: Value, b: Value): Vec => zip(toVec(a), toVec(b), (x, y) => x - y);

function scaleVec(v: Vec, k: number): Vec {
  return Array.isArray(v) ? v.map((x) => x * k) : v * k;
}

export const mul = (v: Value, k: Value): Vec => scaleVec(toVec(v), toNumber(k));
export const div = (v: Value, k: Value): Vec => scaleVec(toVec(v), 1 / toNumber(k));

function norm(v: Vec): number {
  if (!Array.isArray(v)) return Math.abs(v);
  let s = 0;
  for (const x of v) s += x * x;
  return Math.sqrt(s);
}

export function length(a: Value, b?: Value): number {
  return norm(b === undefined ? toVec(a) : sub(a, b));
}

export function normalize(v: Value): Vec {
  const vec = toVec(v);
  const n = norm(vec);
  return scaleVec(vec, 1 / (n === 0 ? 1 : n));
}

export function dot(a: Value, b: Value): number {
  const x = toVec(a);
  const y = toVec(b);
  if (!Array.isArray(x) && !Array.isArray(y)) return x * y;
  const n = Array.isArray(x) ? x.length : 1;
  let s = 0;
  for (let i = 0; i < n; i++) s += at(x, i) * at(y, i);
  return s;
}

/** Element-wise, the limits in either order. */
export function clamp(v: Value, l1: Value, l2: Value): Vec {
  const lo = toVec(l1);
  const hi = toVec(l2);
  const one = (x: number, i: number) => {
    const p = at(lo, i);
    const q = at(hi, i);
    return Math.min(Math.max(p, q), Math.max(Math.min(p, q), x));
  };
  const val = toVec(v);
  return Array.isArray(val) ? val.map(one) : one(val, 0);
}

type Shape = (p: number) => number;

export const SHAPES: Readonly<Record<"linear" | "ease" | "easeIn" | "easeOut", Shape>> = {
  linear: (p) => p,
  ease: (p) => p * p * (3 - 2 * p),
  easeIn: (p) => p * p * (2 - p),
  easeOut: (p) => 1 - (1 - p) * (1 - p) * (1 + p),
};

/** (t, tMin, tMax, value1, value2) or (t, value1, value2) over 0..1. */
export function interpolate(shape: Shape, args: readonly Value[]): Vec {
  const three = args.length <= 3;
  const t = toNumber(args[0]);
  let tMin = three ? 0 : toNumber(args[1]);
  let tMax = three ? 1 : toNumber(args[2]);
  let v1 = toVec(three ? args[1] : args[3]);
  let v2 = toVec(three ? args[2] : args[4]);
  if (tMax === tMin) return t < tMin ? v1 : v2;
  if (tMax < tMin) {
    [tMin, tMax] = [tMax, tMin];
    [v1, v2] = [v2, v1];
  }
  const p = shape(Math.min(1, Math.max(0, (t - tMin) / (tMax - tMin))));
  return zip(v1, v2, (a, b) => a + (b - a) * p);
}

/** Mulberry32: a repeatable 32-bit generator, 0..1. */
export function mulberry32(seed: number): () => number {
  let a = seed | 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** `random()`, `random(max)`, `random(min, max)` from one draw function. */
export function randomOf(draw: () => number, args: readonly Value[]): Vec {
  if (args.length === 0) return draw();
  if (args.length === 1) {
    const max = toVec(args[0]);
    return Array.isArray(max) ? max.map((m) => m * draw()) : max * draw();
  }
  return zip(toVec(args[0]), toVec(args[1]), (lo, hi) => lo + (hi - lo) * draw());
}

export function gaussDraw(draw: () => number): () => number {
  return () => {
    let s = 0;
    for (let i = 0; i < 6; i++) s += draw();
    return s / 6;
  };
}

/** Value noise with seed 0, at x or at Σ xᵢ·(i + 1)·1.37 for an array. */
export function noiseAt(v: Value): number {
  const x = toVec(v);
  if (!Array.isArray(x)) return valueNoise(x, 0);
  let s = 0;
  x.forEach((xi, i) => (s += xi * (i + 1) * 1.37));
  return valueNoise(s, 0);
}

/** The noise sum of one wiggle component. */
export function wiggleSum(t: number, freq: number, octaves: number, ampMult: number, hash: number, k: number): number {
  const n = Math.min(10, Math.max(1, Math.round(octaves)));
  let a = 1;
  let f = freq;
  let s = 0;
  for (let o = 0; o < n; o++) {
    s += a * valueNoise(t * f, (hash + k * 7919 + o * 104729) | 0);
    a *= ampMult;
    f *= 2;
  }
  return s;
}

const MATH_FNS = [
  "abs", "acos", "asin", "atan", "atan2", "ceil", "cos", "exp", "floor", "log", "log10", "log2", "max", "min",
  "pow", "round", "sign", "sin", "sqrt", "tan", "trunc", "hypot", "cbrt", "sinh", "cosh", "tanh",
] as const;

/** The fields of the `Math` record: its functions over numbers and its constants. */
export function mathFields(): Record<string, unknown> {
  const out: Record<string, unknown> = { PI: Math.PI, E: Math.E, SQRT2: Math.SQRT2, LN2: Math.LN2, LN10: Math.LN10 };
  for (const name of MATH_FNS) {
    const f = Math[name] as (...xs: number[]) => number;
    out[name] = (...args: Value[]) => f(...args.map((a) => toNumber(a)));
  }
  return out;
}

/** The loop types `loopOut` and `loopIn` know. */
export type LoopType = "cycle" | "pingpong" | "offset" | "continue";

export function loopType(v: Value): LoopType {
  const type = v === undefined ? "cycle" : typeof v === "string" ? v : String(toNumber(v));
  if (type === "cycle" || type === "pingpong" || type === "offset" || type === "continue") return type;
  return fail(`unknown loop type "${type}"`);
}

/**
 * A loop of keyed values v over key times `times`, at `now` (the keys' clock).
 * `out` loops after the last key, otherwise before the first.
 */
export function loopValue(v: (t: number) => number, times: readonly number[], type: LoopType, numKeyframes: number, now: number, out: boolean): number {
  const keys = times.length;
  if (keys < 2) return v(now);
  const p = numKeyframes > 0 ? Math.min(keys - 1, Math.max(1, Math.round(numKeyframes))) : keys - 1;
  const h = out ? times[keys - 1 - p]! : times[0]!;
  const m = out ? times[keys - 1]! : times[p]!;
  const g = m - h;
  if (g <= 0 || (out && now <= m) || (!out && now >= h)) return v(now);
  const n = Math.floor((now - h) / g);
  const r = now - h - n * g;
  switch (type) {
    case "cycle":
      return v(h + r);
    case "pingpong":
      return Math.abs(n) % 2 === 1 ? v(m - r) : v(h + r);
    case "offset":
      return v(h + r) + n * (v(m) - v(h));
    case "continue": {
      const d = Math.min(0.001, g / 4);
      return out ? v(m) + ((v(m) - v(m - d)) / d) * (now - m) : v(h) + ((v(h + d) - v(h)) / d) * (now - h);
    }
  }
}
