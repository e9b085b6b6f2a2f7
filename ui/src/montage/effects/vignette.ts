// The vignette's frame-size picture, laid over the frame by the GPU pass and
// the export's overlay: the colour at amount × (1 − coverage) of an ellipse
// of `size` per cent of the frame, softened over `feather` pixels.
import type { ClipObject } from "../clip";
import { hexRgb } from "./colour";
import { num } from "./numbers";
import { canvasUrl, rasterCanvas, smoothstep, type Raster } from "./raster";
import type { SizeOptions } from "./types";

export function vignetteRaster(fx: ClipObject, w: number, h: number): Raster {
  const W = Math.max(1, Math.round(w));
  const H = Math.max(1, Math.round(h));
  const amount = num(fx.amount, 0.6, 0, 1);
  const size = num(fx.size, 78, 1, 400) / 100;
  const feather = num(fx.feather, 220, 0, 4000);
  const round = num(fx.round, 0, 0, 4000);
  const [r, g, b] = hexRgb(fx.color, "#000000");
  const cx = W / 2 + num(fx.cx, 0, -4000, 4000);
  const cy = H / 2 + num(fx.cy, 0, -4000, 4000);
  const rx = (W / 2) * size;
  const ry = (H / 2) * size;
  const data = new Uint8ClampedArray(W * H * 4);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const dx = (x + 0.5 - cx) / rx;
      const dy = (y + 0.5 - cy) / ry;
      // Distance outside the ellipse in pixels; rounding widens the soft edge.
      const d = (Math.hypot(dx, dy) - 1) * Math.min(rx, ry);
      const cover = 1 - smoothstep(0, feather + round, d);
      const i = (y * W + x) * 4;
      data[i] = r;
      data[i + 1] = g;
      data[i + 2] = b;
      data[i + 3] = Math.round(255 * amount * (1 - cover));
    }
  }
  return { w: W, h: H, data };
}

export function vignetteImage(fx: ClipObject, o: SizeOptions): string | null {
  if (num(fx.amount, 0.6, 0, 1) <= 0) return null;
  return canvasUrl(rasterCanvas(vignetteRaster(fx, o.w, o.h)));
}
