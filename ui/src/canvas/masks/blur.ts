// Blurring drawn pixels for masks and effects. Where the 2D context
// applies its `filter` the browser's blur is used; a context may take the
// property and ignore it, so that is found out once by drawing. Otherwise
// the pixels are blurred here, premultiplied by alpha: a true Gaussian for
// small radii, three box blurs beyond, on a shrunk copy for large ones.

export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

export type Surface = HTMLCanvasElement | OffscreenCanvas;
export type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** A drawing surface of the given size, transparent. */
export function surface(width: number, height: number): Surface {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  if (typeof document !== "undefined") {
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    return c;
  }
  return new OffscreenCanvas(w, h);
}

export function context(s: Surface): Context2D {
  const ctx = s.getContext("2d", { willReadFrequently: true }) as Context2D | null;
  if (!ctx) throw new Error("no 2D context");
  return ctx;
}

let filterAnswer: boolean | null = null;
/** The surface encoded as PNG. */
export function surfacePng(s: Surface): Promise<Blob> {
  if ("convertToBlob" in s) return s.convertToBlob({ type: "image/png" });
  return new Promise<Blob>((ok, no) => s.toBlob((b) => (b ? ok(b) : no(new Error("PNG"))), "image/png"));
}

let forced: "filter" | "software" | null = null;

/** Whether the 2D context really blurs with `filter`: a small square is drawn blurred and a pixel beside it read back. */
export function filterBlurWorks(): boolean {
  if (forced) return forced === "filter";
  if (filterAnswer !== null) return filterAnswer;
  try {
    const ctx = context(surface(16, 16));
    if (!("filter" in ctx)) return (filterAnswer = false);
    ctx.filter = "blur(2px)";
    ctx.fillStyle = "#ffffff";
    ctx.fillRect(7, 7, 2, 2);
    ctx.filter = "none";
    filterAnswer = ctx.getImageData(3, 8, 1, 1).data[3]! > 0;
  } catch {
    filterAnswer = false;
  }
  return filterAnswer;
}

/** Makes every later blur take one road (tests and the comparison of both); null goes back to the measured answer. */
export function forceBlurRoad(road: "filter" | "software" | null): void {
  forced = road;
}

export const blurRoad = (): "filter" | "software" => (filterBlurWorks() ? "filter" : "software");

/** Pixels the blurred area grows by on every side. */
export const blurPadding = (radius: number): number => Math.ceil(3 * radius) + 1;

type Plane = Float32Array; // premultiplied RGBA, four floats a pixel

function gaussianPass(src: Plane, w: number, h: number, sigma: number, horizontal: boolean): Plane {
  const half = Math.ceil(3 * sigma);
  const kernel = new Float32Array(2 * half + 1);
  let sum = 0;
  for (let i = -half; i <= half; i++) sum += kernel[i + half] = Math.exp(-(i * i) / (2 * sigma * sigma));
  for (let i = 0; i < kernel.length; i++) kernel[i]! /= sum;
  const out = new Float32Array(src.length);
  const len = horizontal ? w : h;
  for (let line = 0; line < (horizontal ? h : w); line++) {
    for (let pos = 0; pos < len; pos++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let k = -half; k <= half; k++) {
        const q = pos + k;
        if (q < 0 || q >= len) continue;
        const o = 4 * (horizontal ? line * w + q : q * w + line);
        const wk = kernel[k + half]!;
        r += src[o]! * wk;
        g += src[o + 1]! * wk;
        b += src[o + 2]! * wk;
        a += src[o + 3]! * wk;
      }
      const o = 4 * (horizontal ? line * w + pos : pos * w + line);
      out[o] = r;
      out[o + 1] = g;
      out[o + 2] = b;
      out[o + 3] = a;
    }
  }
  return out;
}

/** Box widths of three passes that together approximate a Gaussian of `sigma`. */
export function boxWidths(sigma: number, passes = 3): number[] {
  const ideal = Math.sqrt((12 * sigma * sigma) / passes + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) lower -= 1;
  const upper = lower + 2;
  const m = Math.round((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4 * lower - 4));
  return Array.from({ length: passes }, (_, i) => (i < m ? lower : upper));
}

function boxPass(src: Plane, w: number, h: number, width: number, horizontal: boolean): Plane {
  const r = (width - 1) / 2;
  const out = new Float32Array(src.length);
  const len = horizontal ? w : h;
  const lines = horizontal ? h : w;
  const at = (line: number, pos: number) => 4 * (horizontal ? line * w + pos : pos * w + line);
  for (let line = 0; line < lines; line++) {
    const acc = [0, 0, 0, 0];
    for (let q = 0; q <= Math.min(r, len - 1); q++) for (let c = 0; c < 4; c++) acc[c]! += src[at(line, q) + c]!;
    for (let pos = 0; pos < len; pos++) {
      const o = at(line, pos);
      for (let c = 0; c < 4; c++) out[o + c] = acc[c]! / width;
      const enter = pos + r + 1;
      const leave = pos - r;
      if (enter < len) for (let c = 0; c < 4; c++) acc[c]! += src[at(line, enter) + c]!;
      if (leave >= 0) for (let c = 0; c < 4; c++) acc[c]! -= src[at(line, leave) + c]!;
    }
  }
  return out;
}

function blurPlane(plane: Plane, w: number, h: number, radius: number): Plane {
  if (radius < 3) return gaussianPass(gaussianPass(plane, w, h, radius, true), w, h, radius, false);
  let out = plane;
  for (const width of boxWidths(radius)) out = boxPass(boxPass(out, w, h, width, true), w, h, width, false);
  return out;
}

function shrink(plane: Plane, w: number, h: number, f: number): { plane: Plane; w: number; h: number } {
  const sw = Math.ceil(w / f);
  const sh = Math.ceil(h / f);
  const out = new Float32Array(sw * sh * 4);
  for (let y = 0; y < sh; y++)
    for (let x = 0; x < sw; x++) {
      const o = 4 * (y * sw + x);
      let n = 0;
      for (let yy = y * f; yy < Math.min(h, (y + 1) * f); yy++)
        for (let xx = x * f; xx < Math.min(w, (x + 1) * f); xx++) {
          const i = 4 * (yy * w + xx);
          for (let c = 0; c < 4; c++) out[o + c]! += plane[i + c]!;
          n++;
        }
      for (let c = 0; c < 4; c++) out[o + c]! /= n;
    }
  return { plane: out, w: sw, h: sh };
}

function enlarge(small: Plane, sw: number, sh: number, w: number, h: number, f: number): Plane {
  const out = new Float32Array(w * h * 4);
  const clampI = (v: number, max: number) => Math.min(max, Math.max(0, v));
  for (let y = 0; y < h; y++) {
    const fy = (y + 0.5) / f - 0.5;
    const y0 = Math.floor(fy);
    const ty = fy - y0;
    const ya = clampI(y0, sh - 1);
    const yb = clampI(y0 + 1, sh - 1);
    for (let x = 0; x < w; x++) {
      const fx = (x + 0.5) / f - 0.5;
      const x0 = Math.floor(fx);
      const tx = fx - x0;
      const xa = clampI(x0, sw - 1);
      const xb = clampI(x0 + 1, sw - 1);
      const o = 4 * (y * w + x);
      for (let c = 0; c < 4; c++) {
        const top = small[4 * (ya * sw + xa) + c]! * (1 - tx) + small[4 * (ya * sw + xb) + c]! * tx;
        const bottom = small[4 * (yb * sw + xa) + c]! * (1 - tx) + small[4 * (yb * sw + xb) + c]! * tx;
        out[o + c] = top * (1 - ty) + bottom * ty;
      }
    }
  }
  return out;
}

/** The pixels blurred by `radius` (the Gaussian's deviation), grown by the blur's padding on every side. */
export function softwareBlur(src: Pixels, radius: number): Pixels {
  const pad = blurPadding(Math.max(0, radius));
  const w = src.width + 2 * pad;
  const h = src.height + 2 * pad;
  let plane: Plane = new Float32Array(w * h * 4);
  for (let y = 0; y < src.height; y++)
    for (let x = 0; x < src.width; x++) {
      const i = 4 * (y * src.width + x);
      const o = 4 * ((y + pad) * w + x + pad);
      const a = src.data[i + 3]! / 255;
      plane[o] = src.data[i]! * a;
      plane[o + 1] = src.data[i + 1]! * a;
      plane[o + 2] = src.data[i + 2]! * a;
      plane[o + 3] = a;
    }
  if (radius > 0) {
    if (radius >= 6) {
      const f = Math.min(8, Math.floor(radius / 3));
      const small = shrink(plane, w, h, f);
      plane = enlarge(blurPlane(small.plane, small.w, small.h, radius / f), small.w, small.h, w, h, f);
    } else {
      plane = blurPlane(plane, w, h, radius);
    }
  }
  const data = new Uint8ClampedArray(w * h * 4);
  for (let p = 0; p < w * h; p++) {
    const a = plane[4 * p + 3]!;
    if (a <= 0) continue;
    data[4 * p] = plane[4 * p]! / a;
    data[4 * p + 1] = plane[4 * p + 1]! / a;
    data[4 * p + 2] = plane[4 * p + 2]! / a;
    data[4 * p + 3] = a * 255;
  }
  return { data, width: w, height: h };
}

/** The surface blurred in place by `radius` pixels, by whichever road this context offers. */
export function blurSurface(target: Surface, radius: number): void {
  if (!(radius > 0)) return;
  const ctx = context(target);
  const { width, height } = target;
  if (blurRoad() === "filter") {
    const copy = surface(width, height);
    context(copy).drawImage(target, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.filter = `blur(${radius}px)`;
    ctx.drawImage(copy, 0, 0);
    ctx.filter = "none";
    return;
  }
  const image = ctx.getImageData(0, 0, width, height);
  const blurred = softwareBlur({ data: image.data, width, height }, radius);
  const pad = (blurred.width - width) / 2;
  const out = ctx.createImageData(width, height);
  for (let y = 0; y < height; y++) {
    const from = 4 * ((y + pad) * blurred.width + pad);
    out.data.set(blurred.data.subarray(from, from + 4 * width), 4 * y * width);
  }
  ctx.putImageData(out, 0, 0);
}
