// Uniform layouts of the passes the planner writes (compositing, lookups,
// convolutions, rotation, motion blur, luma): one function per layout, so
// the planner and the packers write each the same way.
import { BLEND_OP, type Uniforms } from "./passes";

export const LUMA_709 = [0.2126, 0.7152, 0.0722] as const;

export const PLACE_MODE = { at: 0, affine: 1, into: 2 } as const;
/** mblur: vec4 0 component 3. */
export const MBLUR_MODE = { mean: 0, accumulate: 1, lay: 2 } as const;

/** Places a texture at whole pixels over src (mode 0) or into a target of its own size (mode 2). */
export function placeAt(mode: 0 | 2, x: number, y: number, direct: boolean): Uniforms {
  return { 0: [mode, direct ? 1 : 0, x, y] };
}

/** Places through an affine (a, b, c, d, e, f), with an optional alpha factor and nearest sampling. */
export function placeAffine(m: readonly number[], o: { alphaMul?: number; nearest?: boolean; direct?: boolean } = {}): Uniforms {
  const [a = 1, b = 0, c = 0, d = 1, e = 0, f = 0] = m;
  const u: Record<number, number[]> = {
    0: [PLACE_MODE.affine, o.direct ? 1 : 0, 0, 0],
    1: [a, b, c, d],
    2: [e, f, o.alphaMul ?? 1, o.alphaMul === undefined ? 0 : 1],
  };
  if (o.nearest) u[3] = [1, 0, 0, 0];
  return u;
}

/** Operations that lay the second input's colour without its alpha weighting. */
const NO_SECOND_ALPHA: readonly number[] = [BLEND_OP.over, BLEND_OP.alphamerge, BLEND_OP.pickmask];

export function blendUniforms(op: number, o: { final?: boolean; mask?: readonly number[]; opacity?: number; k?: readonly [number, number] } = {}): Record<number, number[]> {
  const u: Record<number, number[]> = {
    0: [op, NO_SECOND_ALPHA.includes(op) ? 0 : 1, 0, o.final ? 1 : 0],
    1: [...(o.mask ?? [1, 1, 1, 1])],
  };
  if (o.opacity !== undefined) u[0]![1] = o.opacity;
  if (o.k) u[2] = [o.k[0], o.k[1], 0, 0];
  return u;
}

export type ChannelFn = ((v: number) => number) | null;

/**
 * A lookup of four channels (red, green, blue, alpha); a channel without a
 * function stays unchanged. In the 8-bit stage the values are truncated to
 * whole codes 0..255, as the encoder's lookup filters store them.
 */
export function lutTable(fns: readonly ChannelFn[], stage8: boolean): Float32Array {
  const t = new Float32Array(4 * 256);
  for (let c = 0; c < 4; c++) {
    const f = fns[c];
    for (let v = 0; v < 256; v++) {
      const x = f ? f(v) : v;
      t[c * 256 + v] = stage8 ? Math.min(255, Math.max(0, Math.trunc(x))) : x;
    }
  }
  return t;
}

export function lutUniforms(fns: readonly ChannelFn[], o: { nearest?: boolean; ramp?: readonly [number, number, number] } = {}): Uniforms {
  return {
    0: [0, 1, 2, 3].map((c) => (fns[c] ? 1 : 0)),
    1: [o.nearest ? 1 : 0, o.ramp ? 1 : 0, 0, 0],
    2: o.ramp ? [...o.ramp, 0] : [0, 0, 0, 0],
  };
}

/** A symmetric gaussian of σ along one axis, weights w0..wL normalised so that w0 + 2Σwk = 1. */
export function convKernel(sigma: number): Float32Array {
  const L = Math.max(0, Math.ceil(3 * sigma));
  const w = new Float64Array(L + 1);
  if (sigma <= 0) return Float32Array.of(1);
  for (let k = 0; k <= L; k++) w[k] = Math.exp(-(k * k) / (2 * sigma * sigma));
  let sum = w[0]!;
  for (let k = 1; k <= L; k++) sum += 2 * w[k]!;
  return Float32Array.from(w, (v) => v / sum);
}

export function convUniforms(direction: 0 | 1, radius: number, repeatEdge = false): Uniforms {
  return { 0: [direction, radius, repeatEdge ? 1 : 0, 0] };
}

const FIXP2 = 1n << 20n;
const INT_PI = 3294199n;

/** The encoder rotate filter's integer sine of an angle in 1/2^20 radians: a Taylor series, 16.16 result. */
export function intSin(a0: bigint): number {
  let a = a0 < 0n ? INT_PI - a0 : a0;
  a %= 2n * INT_PI;
  if (a >= (INT_PI * 3n) / 2n) a -= 2n * INT_PI;
  if (a >= INT_PI / 2n) a = INT_PI - a;
  const a2 = (a * a) / FIXP2;
  let res = 0n;
  for (let i = 2n; i < 11n; i += 2n) {
    res += a;
    a = (-a * a2) / (FIXP2 * i * (i + 1n));
  }
  return Number((res + 8n) >> 4n);
}

const angleFixed = (radians: number): bigint => BigInt(Math.trunc(radians * Number(FIXP2)));

/** The integer cosine: the sine a quarter turn on. */
export const intCos = (a: bigint): number => intSin(a + INT_PI / 2n);

/** A 16.16 value as two floats that stay exact: value div 65536 and the remainder. */
export function splitFixed(v: number): [number, number] {
  const hi = Math.floor(v / 65536);
  return [hi, v - hi * 65536];
}

/** The sine and cosine in 16.16 units as the encoder's rotate filter computes them. */
export function rotateUniforms(angle: number, w: number, h: number, x0: number, y0: number, nearest = false): Uniforms {
  const fixed = angleFixed(angle);
  return { 0: [intCos(fixed), intSin(fixed), w, h], 1: [...splitFixed(x0), ...splitFixed(y0)], 2: [nearest ? 1 : 0, 0, 0, 0] };
}

const f32 = Math.fround;

/** Output size of a w × h picture turned by the angle, from the filter's single-precision sine and cosine. */
export function rotatedSize(w: number, h: number, radians: number): { w: number; h: number } {
  const fs = f32(Math.sin(radians));
  const fc = f32(Math.cos(radians));
  const sum = (...v: number[]) => v.reduce((a, b) => f32(a + b), 0);
  const ow = Math.trunc(f32(sum(Math.max(0, f32(h * fs)), Math.max(0, f32(-w * fc)), Math.max(0, f32(w * fc)), Math.max(0, f32(-h * fs))) + 0.5));
  const oh = Math.trunc(f32(sum(Math.max(0, f32(-h * fc)), Math.max(0, f32(-w * fs)), Math.max(0, f32(h * fc)), Math.max(0, f32(w * fs))) + 0.5));
  return { w: ow, h: oh };
}

export interface RotateParams {
  c: number;
  s: number;
  x0: number;
  y0: number;
  w: number;
  h: number;
}

/** The integer sine, cosine and first source point (16.16) of a w × h picture turned into ow × oh. */
export function rotateStart(w: number, h: number, ow: number, oh: number, radians: number): RotateParams {
  const a = angleFixed(radians);
  const s = intSin(a);
  const c = intCos(a);
  const x0 = Math.trunc((-(oh - 1) * s) / 2) + Math.trunc((-(ow - 1) * c) / 2) + Math.trunc((65536 * (w - 1)) / 2);
  const y0 = Math.trunc((-(oh - 1) * c) / 2) + Math.trunc(((ow - 1) * s) / 2) + Math.trunc((65536 * (h - 1)) / 2);
  return { c, s, x0, y0, w: ow, h: oh };
}

/** The rotate pass of a w × h picture: its uniforms and output size. */
export function rotatePass(w: number, h: number, radians: number, nearest = false): { u: Uniforms; w: number; h: number } {
  const out = rotatedSize(w, h, radians);
  const r = rotateStart(w, h, out.w, out.h, radians);
  return { u: rotateUniforms(radians, w, h, r.x0, r.y0, nearest), w: out.w, h: out.h };
}

/** Motion blur over `affines` (six numbers per subframe); `accumulate` marks a pass of an accumulation. */
export function mblurPass(affines: readonly (readonly number[])[], o: { flag?: number; jitter?: number; mode?: number; alphaMul?: number; box?: readonly number[]; accumulate?: { first: boolean } }): { u: Uniforms; table: Float32Array } {
  const n = affines.length;
  const table = new Float32Array(6 * n);
  affines.forEach((a, i) => table.set(a.slice(0, 6), 6 * i));
  const second = o.accumulate ? [0, 0, o.accumulate.first ? 1 : 0, 1 / Math.max(1, n)] : [o.alphaMul ?? 1, o.alphaMul === undefined ? 0 : 1, 0, 0];
  return { u: { 0: [n, o.flag ?? 0, o.jitter ?? 0, o.mode ?? 0], 1: second, 2: [...(o.box ?? [0, 0, 0, 0])] }, table };
}

/** Luma for the mattes. */
export const YUV_LUMA: Uniforms = { 0: [1, 0, 0, 0], 1: [...LUMA_709, 0], 2: [...LUMA_709, 0], 3: [...LUMA_709, 0] };
