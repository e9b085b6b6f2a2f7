// The encoder's scaler between RGB codes and BT.601 limited-range YUV codes,
// as its format conversions around a YUV filter (hue, grey noise) work: its
// rows give its YUV codes for every RGB code with these two roundings. The
// shaders carry the same numbers.
import { RGB2YUV } from "./scaler";

const SCALER_ROWS = [RGB2YUV.y, RGB2YUV.u, RGB2YUV.v] as const;
const OFFSETS = [16, 128, 128] as const;

/** The scaler's Y, U, V codes of an RGB code, with its two roundings. */
export function scalerYuv(rgb: readonly number[]): [number, number, number] {
  return SCALER_ROWS.map((w, i) => {
    const s = w[0] * rgb[0]! + w[1] * rgb[1]! + w[2] * rgb[2]! + (OFFSETS[i]! << 15) + 256;
    return Math.min(255, Math.max(0, ((s >> 9) + 32) >> 6));
  }) as [number, number, number];
}

/** The scaler's rows applied without rounding: Y and the centred chroma (codes). */
export function scalerYuvExact(rgb: readonly number[]): [number, number, number] {
  const row = (i: number) => SCALER_ROWS[i]!.reduce((sum, w, c) => sum + w * rgb[c]!, 0) / 32768;
  return [row(0) + 16, row(1), row(2)];
}

/** RGB (0..255, unrounded and unclamped) of a luma and a centred chroma pair. */
export function scalerRgb(y: number, cu: number, cv: number): [number, number, number] {
  const l = ((y - 16) * 255) / 219;
  const [pu, pv] = [(cu * 255) / 224, (cv * 255) / 224];
  const r = l + 1.402 * pv;
  const b = l + 1.772 * pu;
  return [r, (l - 0.299 * r - 0.114 * b) / 0.587, b];
}
