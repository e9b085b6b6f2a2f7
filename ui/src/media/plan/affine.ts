// The inverse mapping from output pixels to texture pixels of a placed layer:
// u = a·x + b·y + e, v = c·x + d·y + f.

export type Affine = [number, number, number, number, number, number];

export interface Placement {
  /** Output size before the scale k. */
  W: number;
  H: number;
  /** Texture size. */
  tw: number;
  th: number;
  /** Box the texture fills, in composition pixels. */
  bw: number;
  bh: number;
  x: number;
  y: number;
  sx: number;
  sy: number;
  /** Degrees. */
  rot: number;
  flipH: boolean;
  flipV: boolean;
  k: number;
}

/** Far outside every texture: a layer scaled to nothing draws nothing. */
export const DEGENERATE: Affine = [0, 0, 0, 0, -1e9, -1e9];

export function transformAffine(q: Placement): Affine {
  const r = (q.rot * Math.PI) / 180;
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  const i = q.bw / q.tw;
  const l = q.bh / q.th;
  const p = q.sx * (q.flipH ? -1 : 1);
  const g = q.sy * (q.flipV ? -1 : 1);
  const k = q.k;
  const N = k * cos * p * i;
  const S = -k * sin * g * l;
  const D = k * sin * p * i;
  const V = k * cos * g * l;
  const tx = k * (q.W / 2 + q.x + cos * p * (-q.bw / 2) - sin * g * (-q.bh / 2));
  const ty = k * (q.H / 2 + q.y + sin * p * (-q.bw / 2) + cos * g * (-q.bh / 2));
  const det = N * V - S * D;
  if (det === 0 || !Number.isFinite(det)) return [...DEGENERATE];
  const a = V / det;
  const b = -S / det;
  const c = -D / det;
  const d = N / det;
  return [a, b, c, d, -(a * tx + b * ty), -(c * tx + d * ty)];
}

/** Where the texture's corners land in the output, as x0, y0, x1, y1. */
export function affineBox(aff: Affine, tw: number, th: number): [number, number, number, number] {
  const [a, b, c, d, e, f] = aff;
  const det = a * d - b * c;
  if (det === 0) return [0, 0, 0, 0];
  // Forward map: the inverse of the inverse.
  const fa = d / det;
  const fb = -b / det;
  const fc = -c / det;
  const fd = a / det;
  const xs: number[] = [];
  const ys: number[] = [];
  for (const [u, v] of [
    [0, 0],
    [tw, 0],
    [0, th],
    [tw, th],
  ] as const) {
    const uu = u - e;
    const vv = v - f;
    xs.push(fa * uu + fb * vv);
    ys.push(fc * uu + fd * vv);
  }
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}
