// The hue curves on a picture's own pixels, through the shared hue lookup
// table (64³ entries over R, G, B), read trilinearly.
import { hueTable, LUT_SIDE } from "../../montage/effects/hueTable";
import { huePoints, table } from "./record";

/** The lookup table of the record's hue curves, or null. */
export function hueLut(adjust: unknown): Uint8Array | null {
  return hueTable({ hue: table(huePoints(adjust, "hue")), sat: table(huePoints(adjust, "sat")), lum: table(huePoints(adjust, "lum")) });
}

/** Maps RGBA pixels through the table in place; alpha is kept. */
export function applyHueLut(px: Uint8ClampedArray, lut: Uint8Array): void {
  const n = LUT_SIDE - 1;
  const at = (r: number, g: number, b: number, c: number) => lut[((b * LUT_SIDE + g) * LUT_SIDE + r) * 4 + c]!;
  for (let i = 0; i < px.length; i += 4) {
    const fr = (px[i]! / 255) * n;
    const fg = (px[i + 1]! / 255) * n;
    const fb = (px[i + 2]! / 255) * n;
    const r0 = Math.floor(fr), g0 = Math.floor(fg), b0 = Math.floor(fb);
    const r1 = Math.min(n, r0 + 1), g1 = Math.min(n, g0 + 1), b1 = Math.min(n, b0 + 1);
    const dr = fr - r0, dg = fg - g0, db = fb - b0;
    for (let c = 0; c < 3; c++) {
      const c00 = at(r0, g0, b0, c) * (1 - dr) + at(r1, g0, b0, c) * dr;
      const c10 = at(r0, g1, b0, c) * (1 - dr) + at(r1, g1, b0, c) * dr;
      const c01 = at(r0, g0, b1, c) * (1 - dr) + at(r1, g0, b1, c) * dr;
      const c11 = at(r0, g1, b1, c) * (1 - dr) + at(r1, g1, b1, c) * dr;
      px[i + c] = (c00 * (1 - dg) + c10 * dg) * (1 - db) + (c01 * (1 - dg) + c11 * dg) * db;
    }
  }
}
