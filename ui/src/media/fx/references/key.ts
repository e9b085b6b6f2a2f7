// References of the key family: the choked and the roughened matte, and the
// chroma key with its spill suppression.
import { chokerParams, keyParams, roughFeather } from "../../../montage/effects/filters";
import { blurSigma } from "../blur";
import { encoderSlices, keyChroma, spillMatrix } from "../packers/key";
import { dec } from "../packers/ops";
import { scalerYuv } from "../yuv601";
import { alphaCopy, blank, c01, c255, gblurRef, merge, overPx, pixelOf, pixels, type FrameRef, type Px, type RefFrame } from "./frame";

/** The alpha blurred and cut at the choker's level. */
export const choker: FrameRef = (fx, f) => {
  const p = chokerParams(fx);
  if (!p) return f;
  const n = dec(p.level * 255);
  return merge(f, gblurRef(alphaCopy(f), blurSigma(p.sigma)), (a, c) => [a[0], a[1], a[2], c255((c[0] - n) * 8)]);
};

const premultiply = (p: Px): Px => [(p[0] * p[3]) / 255, (p[1] * p[3]) / 255, (p[2] * p[3]) / 255, p[3]];

/** Only partly transparent pixels change, as the encoder's unpremultiply leaves the others. */
const unpremultiply = (p: Px): Px => (p[3] > 0 && p[3] < 255 ? [Math.min(255, (p[0] * 255) / p[3]), Math.min(255, (p[1] * 255) / p[3]), Math.min(255, (p[2] * 255) / p[3]), p[3]] : p);

/** The blurred copy laid over the picture, with the blurred alpha. */
export const rough: FrameRef = (fx, f) => {
  const feather = roughFeather(fx);
  if (feather === null) return f;
  const soft = pixels(gblurRef(pixels(f, premultiply), blurSigma(feather)), unpremultiply);
  return merge(f, soft, (a, d) => {
    const e = overPx(a, d);
    return [e[0], e[1], e[2], d[3]];
  });
};

/** The studio-range chroma codes the keyer compares (U in green, V in blue), optionally blurred and rounded again. */
function chromaPlanes(f: RefFrame, sigma: number): RefFrame {
  const uv = pixels(f, (p) => {
    const [, u, v] = scalerYuv([p[0], p[1], p[2]].map(Math.round));
    return [0, u, v, p[3]];
  });
  if (sigma <= 0) return uv;
  return pixels(gblurRef(uv, blurSigma(sigma)), (p) => [0, Math.round(p[1]), Math.round(p[2]), p[3]]);
}

const keyAlpha = (d: number, tolerance: number, softness: number) => (softness > 0.0001 ? c01((d - tolerance) / softness) * 255 : d > tolerance ? 255 : 0);

/**
 * The keyer's matte 0..255: the mean chroma distance from the key over 3 × 3. The encoder walks each slice in
 * raster order with one window of cells, and a cell outside the frame keeps what the walk last read into it:
 * the key colour at the slice's start, the row's own values further on.
 */
function keyMatte(uv: RefFrame, key: readonly number[], tolerance: number, softness: number, slices: number): RefFrame {
  const out = blank(uv.w, uv.h);
  const nb = Math.max(1, Math.min(uv.h, slices));
  for (let j = 0; j < nb; j++) {
    const cells = Array.from({ length: 9 }, () => [key[0]!, key[1]!]);
    for (let y = Math.floor((uv.h * j) / nb); y < Math.floor((uv.h * (j + 1)) / nb); y++)
      for (let x = 0; x < uv.w; x++) {
        let d = 0;
        cells.forEach((cell, k) => {
          const [cx, cy] = [x + (k % 3) - 1, y + Math.floor(k / 3) - 1];
          if (cx >= 0 && cy >= 0 && cx < uv.w && cy < uv.h) {
            const q = pixelOf(uv, cx, cy);
            [cell[0], cell[1]] = [q[1], q[2]];
          }
          d += Math.sqrt(((cell[0]! - key[0]!) ** 2 + (cell[1]! - key[1]!) ** 2) / (255 * 255 * 2));
        });
        out.data.fill(keyAlpha(d / 9, tolerance, softness), (y * uv.w + x) * 4, (y * uv.w + x) * 4 + 4);
      }
  }
  return out;
}

/** The key's dominant channel pulled down to half each other channel, where that is lower, by the amount. */
function despill(f: RefFrame, rgb: readonly number[], amount: number): RefFrame {
  const m = spillMatrix(rgb);
  return pixels(f, (p) => {
    const g = m.map((row) => c255(row[0]! * p[0] + row[1]! * p[1] + row[2]! * p[2]));
    return [0, 1, 2].map((c) => p[c]! + (Math.min(p[c]!, g[c]!) - p[c]!) * amount).concat(p[3]) as Px;
  });
}

export const key: FrameRef = (fx, f, o) => {
  const p = keyParams(fx);
  const slices = Math.max(1, Math.round(o.slices ?? encoderSlices()));
  const matte = keyMatte(chromaPlanes(f, p.chromaBlur), keyChroma(p.rgb), dec(p.tolerance), dec(p.softness), slices);
  const picture = p.spill > 0 ? despill(f, p.rgb, dec(p.spill)) : f;
  return merge(picture, matte, (c, k, x, y) => [c[0], c[1], c[2], (pixelOf(f, x, y)[3] * k[0]) / 255]);
};
