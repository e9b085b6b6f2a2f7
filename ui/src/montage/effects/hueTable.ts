// The review hue lookup table: 64³ RGBA8 entries (r fastest) from three
// 33-point curves over hue. The geometry is worked out once.
export const LUT_SIDE = 64;
export const CURVE_POINTS = 33;

interface Geometry {
  h: Float32Array;
  s: Float32Array;
  v: Float32Array;
  w: Float32Array;
  idx: Uint8Array;
  frac: Float32Array;
}

let geometry: Geometry | null = null;

function hsv(r: number, g: number, b: number): [number, number, number] {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const d = max - min;
  let h = 0;
  if (d > 0) {
    if (max === r) h = ((g - b) / d + 6) % 6;
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  return [h >= 1 ? h - 1 : h, max > 0 ? d / max : 0, max];
}

function geometryOnce(): Geometry {
  if (geometry) return geometry;
  const n = LUT_SIDE ** 3;
  const g: Geometry = { h: new Float32Array(n), s: new Float32Array(n), v: new Float32Array(n), w: new Float32Array(n), idx: new Uint8Array(n), frac: new Float32Array(n) };
  for (let k = 0, i = 0; k < LUT_SIDE; k++)
    for (let j = 0; j < LUT_SIDE; j++)
      for (let r = 0; r < LUT_SIDE; r++, i++) {
        const [h, s, v] = hsv(r / 63, j / 63, k / 63);
        const m = Math.min(1, s / 0.1);
        const pos = h * (CURVE_POINTS - 1);
        g.h[i] = h;
        g.s[i] = s;
        g.v[i] = v;
        g.w[i] = m * m * (3 - 2 * m);
        g.idx[i] = Math.min(CURVE_POINTS - 2, Math.floor(pos));
        g.frac[i] = pos - g.idx[i]!;
      }
  return (geometry = g);
}

function rgb(h: number, s: number, v: number): [number, number, number] {
  const i = Math.floor(h * 6);
  const f = h * 6 - i;
  const p = v * (1 - s);
  const q = v * (1 - f * s);
  const t = v * (1 - (1 - f) * s);
  switch (i % 6) {
    case 0: return [v, t, p];
    case 1: return [q, v, p];
    case 2: return [p, v, t];
    case 3: return [p, q, v];
    case 4: return [t, p, v];
    default: return [v, p, q];
  }
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

/** The table of the three curves; null unless each has 33 points. */
export function hueTable(t: { hue: readonly number[]; sat: readonly number[]; lum: readonly number[] }): Uint8Array | null {
  if (t.hue?.length !== CURVE_POINTS || t.sat?.length !== CURVE_POINTS || t.lum?.length !== CURVE_POINTS) return null;
  const g = geometryOnce();
  const out = new Uint8Array(LUT_SIDE ** 3 * 4);
  const at = (c: readonly number[], i: number) => c[g.idx[i]!]! + (c[g.idx[i]! + 1]! - c[g.idx[i]!]!) * g.frac[i]!;
  for (let i = 0; i < g.h.length; i++) {
    const w = g.w[i]!;
    let h = g.h[i]! + (at(t.hue, i) - 0.5) * 2 * w * 0.5;
    h -= Math.floor(h);
    const s = clamp01(g.s[i]! * (1 + (at(t.sat, i) * 2 - 1) * w));
    const v = clamp01(g.v[i]! * (1 + (at(t.lum, i) * 2 - 1) * w));
    const [r, gg, b] = rgb(h, s, v);
    out[i * 4] = Math.round(r * 255);
    out[i * 4 + 1] = Math.round(gg * 255);
    out[i * 4 + 2] = Math.round(b * 255);
    out[i * 4 + 3] = 255;
  }
  return out;
}
