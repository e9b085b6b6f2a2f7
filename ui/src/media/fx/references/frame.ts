// The frames the plain-code references work on and the steps they share:
// the encoder's blur, bilinear samples, whole-pixel shifts, margins and the
// engine's blend operations, all in float on straight code 0..255.
import type { ClipObject } from "../../../montage/clip";
import { gaussParams } from "../blur";
import { BLEND_OP, type FxImage } from "../passes";

export interface RefOptions {
  w: number;
  h: number;
  t?: number;
  frame?: number;
  export?: boolean;
  image?: FxImage | null;
  /** Slices the encoder's keyer works in (the packer's). */
  slices?: number;
}

export type Px = [number, number, number, number];
export type PixelRef = (fx: ClipObject, px: Px, o: RefOptions) => Px;

export interface RefFrame {
  w: number;
  h: number;
  data: Float64Array;
}
export type FrameRef = (fx: ClipObject, frame: RefFrame, o: RefOptions) => RefFrame;

export const c01 = (v: number) => Math.min(1, Math.max(0, v));
export const c255 = (v: number) => Math.min(255, Math.max(0, v));

export const blank = (w: number, h: number): RefFrame => ({ w, h, data: new Float64Array(w * h * 4) });

/** The encoder's one-step Gaussian on every plane, in float, clamped at the end. */
export function gblurRef(f: RefFrame, sigma: number): RefFrame {
  const out: RefFrame = { w: f.w, h: f.h, data: Float64Array.from(f.data) };
  if (sigma <= 0) return out;
  const { nu, boundary, post } = gaussParams(sigma);
  const { w, h, data } = out;
  const line = (start: number, step: number, n: number) => {
    data[start] = data[start]! * boundary;
    for (let i = 1; i < n; i++) data[start + i * step] = data[start + i * step]! + nu * data[start + (i - 1) * step]!;
    const last = start + (n - 1) * step;
    data[last] = data[last]! * boundary;
    for (let i = n - 2; i >= 0; i--) data[start + i * step] = data[start + i * step]! + nu * data[start + (i + 1) * step]!;
  };
  for (let c = 0; c < 4; c++) {
    for (let y = 0; y < h; y++) line((y * w) * 4 + c, 4, w);
    for (let x = 0; x < w; x++) line(x * 4 + c, 4 * w, h);
  }
  for (let i = 0; i < data.length; i++) data[i] = c255(data[i]! * post * post);
  return out;
}

/** Bilinear sample of one channel, the point clamped into the frame. */
export function sample(f: RefFrame, x: number, y: number, c: number): number {
  const cx = Math.min(f.w - 1, Math.max(0, x));
  const cy = Math.min(f.h - 1, Math.max(0, y));
  const xi = Math.trunc(cx), yi = Math.trunc(cy);
  const xn = Math.min(xi + 1, f.w - 1), yn = Math.min(yi + 1, f.h - 1);
  const fx = cx - xi, fy = cy - yi;
  const at = (px: number, py: number) => f.data[(py * f.w + px) * 4 + c]!;
  return (1 - fy) * ((1 - fx) * at(xi, yi) + fx * at(xn, yi)) + fy * ((1 - fx) * at(xi, yn) + fx * at(xn, yn));
}

export function mapFrame(f: RefFrame, fn: (x: number, y: number, c: number) => number): RefFrame {
  const out = blank(f.w, f.h);
  for (let y = 0; y < f.h; y++) for (let x = 0; x < f.w; x++) for (let c = 0; c < 4; c++) out.data[(y * f.w + x) * 4 + c] = fn(x, y, c);
  return out;
}

export function pixelOf(f: RefFrame, x: number, y: number): Px {
  const i = (y * f.w + x) * 4;
  return [f.data[i]!, f.data[i + 1]!, f.data[i + 2]!, f.data[i + 3]!];
}

/** A new frame of a's size, pixel by pixel from a and b (b read at the same point). */
export function merge(a: RefFrame, b: RefFrame | null, fn: (pa: Px, pb: Px, x: number, y: number) => Px): RefFrame {
  const out = blank(a.w, a.h);
  const none: Px = [0, 0, 0, 0];
  for (let y = 0; y < a.h; y++)
    for (let x = 0; x < a.w; x++) out.data.set(fn(pixelOf(a, x, y), b ? pixelOf(b, x, y) : none, x, y), (y * a.w + x) * 4);
  return out;
}

export const pixels = (f: RefFrame, fn: (px: Px, x: number, y: number) => Px): RefFrame => merge(f, null, (p, _b, x, y) => fn(p, x, y));

/** Every channel set to the pixel's alpha. */
export const alphaCopy = (f: RefFrame): RefFrame => pixels(f, (p) => [p[3], p[3], p[3], p[3]]);

/** The effect image's pixel, the point clamped into it, as the engine reads its image. */
export function imagePx(img: FxImage, x: number, y: number): Px {
  const cx = Math.min(img.w - 1, Math.max(0, x));
  const cy = Math.min(img.h - 1, Math.max(0, y));
  const i = (cy * img.w + cx) * 4;
  return [img.data[i]!, img.data[i + 1]!, img.data[i + 2]!, img.data[i + 3]!];
}

/** The pixel at (x, y), transparent black outside the frame. */
function zeroAt(f: RefFrame, x: number, y: number): Px {
  return x >= 0 && y >= 0 && x < f.w && y < f.h ? pixelOf(f, x, y) : [0, 0, 0, 0];
}

/** Moved by whole pixels, as pad and crop move it: zero where nothing comes in. */
export const shiftFrame = (f: RefFrame, dx: number, dy: number): RefFrame => pixels(f, (_p, x, y) => zeroAt(f, x - dx, y - dy));

/** Grown by m on every side: transparent, or the edge pixel repeated outward. */
export function padFrame(f: RefFrame, m: number, smear = false): RefFrame {
  const out = blank(f.w + 2 * m, f.h + 2 * m);
  const edge = (v: number, n: number) => Math.min(n - 1, Math.max(0, v));
  return pixels(out, (_p, x, y) => (smear ? pixelOf(f, edge(x - m, f.w), edge(y - m, f.h)) : zeroAt(f, x - m, y - m)));
}

/** The inner part, m in from every side. */
export function cropFrame(f: RefFrame, m: number): RefFrame {
  return pixels(blank(f.w - 2 * m, f.h - 2 * m), (_p, x, y) => pixelOf(f, x + m, y + m));
}

/** s laid over d, straight alpha (Porter–Duff over, as overlay=format=rgb). */
export function overPx(d: Px, s: Px): Px {
  const sa = s[3] / 255;
  const da = d[3] / 255;
  const oa = sa + da * (1 - sa);
  if (oa <= 0) return [d[0], d[1], d[2], 0];
  const c = (i: number) => (s[i]! * sa + d[i]! * da * (1 - sa)) / oa;
  return [c(0), c(1), c(2), oa * 255];
}

export const screen = (a: number, b: number) => 255 - ((255 - a) * (255 - b)) / 255;

/** The engine's blend modes on one channel, a the first input (the picture) and b the second. */
const MODES: Readonly<Record<number, (a: number, b: number) => number>> = {
  [BLEND_OP.screen]: screen,
  [BLEND_OP.multiply]: (a, b) => (a * b) / 255,
  [BLEND_OP.darken]: Math.min,
  [BLEND_OP.overlay]: (a, b) => (a < 128 ? 2 * ((a * b) / 255) : 255 - 2 * (((255 - a) * (255 - b)) / 255)),
  [BLEND_OP.addition]: (a, b) => Math.min(255, a + b),
  [BLEND_OP.lighten]: Math.max,
  [BLEND_OP.hardlight]: (a, b) => (b < 128 ? 2 * ((b * a) / 255) : 255 - 2 * (((255 - b) * (255 - a)) / 255)),
  [BLEND_OP.difference]: (a, b) => Math.abs(a - b),
  [BLEND_OP.exclusion]: (a, b) => a + b - (2 * a * b) / 255,
  [BLEND_OP.dodge]: (a, b) => (a >= 255 ? a : Math.min(255, (b * 256) / (255 - a))),
  [BLEND_OP.burn]: (a, b) => (a <= 0 ? a : Math.max(0, 255 - ((255 - b) * 256) / a)),
};

/**
 * One blend pass at full opacity with b as both second input and effect image, as a packer writes it without a
 * mask or sharpening factors.
 */
export function blendPx(op: number, a: Px, b: Px): Px {
  const mode = MODES[op];
  if (mode) return a.map((v, i) => mode(v, b[i]!)) as Px;
  switch (op) {
    case BLEND_OP.over:
      return overPx(a, b);
    case BLEND_OP.alphamerge:
      return [a[0], a[1], a[2], b[0]];
    case BLEND_OP.pickmask:
      return [...b];
    case BLEND_OP.maskedmerge:
      return a.map((v, i) => (v * (255 - b[i]!) + b[i]! * b[i]!) / 255) as Px;
    case BLEND_OP.sharpen:
      return [0, 0, 0, 0];
  }
  return [...a];
}
