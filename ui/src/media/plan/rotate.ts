// Rotation as the encoder's rotate filter computes it: the output size from
// single-precision sine and cosine, and the source walk in 16.16 integers
// from the filter's own integer sine, so a rotated frame matches the file.

const FIXP2 = 2 ** 20;
const PI = 3294199; // π in 2^20 units
const HALF_PI = Math.trunc(PI / 2);

/** The filter's sine of an angle in 2^20 units, in 2^16 units. */
export function intSin(angle: number): number {
  let a = angle;
  if (a < 0) a = PI - a;
  a %= 2 * PI;
  if (a >= Math.trunc((PI * 3) / 2)) a -= 2 * PI;
  if (a >= HALF_PI) a = PI - a;
  const a2 = Math.trunc((a * a) / FIXP2);
  let sum = 0;
  for (let n = 2; n < 11; n += 2) {
    sum += a;
    a = Math.trunc((-a * a2) / (FIXP2 * n * (n + 1)));
  }
  return (sum + 8) >> 4;
}

export const intCos = (angle: number): number => intSin(angle + HALF_PI);

const f = Math.fround;

/** Output size of a w × h picture rotated by the angle in radians. */
export function rotatedSize(w: number, h: number, radians: number): { w: number; h: number } {
  const fs = f(Math.sin(radians));
  const fc = f(Math.cos(radians));
  const sum = (...v: number[]) => v.reduce((a, b) => f(a + b), 0);
  const ow = Math.trunc(f(sum(Math.max(0, f(h * fs)), Math.max(0, f(-w * fc)), Math.max(0, f(w * fc)), Math.max(0, f(-h * fs))) + 0.5));
  const oh = Math.trunc(f(sum(Math.max(0, f(-h * fc)), Math.max(0, f(-w * fs)), Math.max(0, f(h * fc)), Math.max(0, f(w * fs))) + 0.5));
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

/** The rotate pass's integers for a w × h picture and an angle in radians. */
export function rotateParams(w: number, h: number, radians: number): RotateParams {
  const out = rotatedSize(w, h, radians);
  return rotateStart(w, h, out.w, out.h, radians);
}

/** The integer sine, cosine and first source point for an output of ow × oh. */
export function rotateStart(w: number, h: number, ow: number, oh: number, radians: number): RotateParams {
  const out = { w: ow, h: oh };
  const a = Math.trunc(radians * 2 ** 20);
  const s = intSin(a);
  const c = intCos(a);
  const x0 = Math.trunc((-(out.h - 1) * s) / 2) + Math.trunc((-(out.w - 1) * c) / 2) + Math.trunc((65536 * (w - 1)) / 2);
  const y0 = Math.trunc((-(out.h - 1) * c) / 2) + Math.trunc(((out.w - 1) * s) / 2) + Math.trunc((65536 * (h - 1)) / 2);
  return { c, s, x0, y0, w: out.w, h: out.h };
}

/** A 16.16 start value as two floats that stay exact: value div 65536 and the remainder. */
export function splitFixed(v: number): [number, number] {
  const high = Math.trunc(v / 65536);
  return [high, v - high * 65536];
}
