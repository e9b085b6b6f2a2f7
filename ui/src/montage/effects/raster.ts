// Pixels computed here become page images only at the end: the arithmetic
// stays testable without a drawing context, and the same bytes feed the
// GPU upload and the PNG that the export reads.

export interface Raster {
  w: number;
  h: number;
  /** RGBA, row by row. */
  data: Uint8ClampedArray;
}

export function makeCanvas(w: number, h: number): HTMLCanvasElement | null {
  if (typeof document === "undefined") return null;
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

/** The canvas's 2D context, or null where the page has no 2D drawing. */
export function context2d(c: HTMLCanvasElement | null): CanvasRenderingContext2D | null {
  try {
    return c?.getContext("2d") ?? null;
  } catch {
    return null;
  }
}

/** The raster drawn into a new canvas, or null where the page has no 2D drawing. */
export function rasterCanvas(r: Raster): HTMLCanvasElement | null {
  const c = makeCanvas(r.w, r.h);
  const ctx = context2d(c);
  if (!c || !ctx) return null;
  const img = ctx.createImageData(r.w, r.h);
  img.data.set(r.data);
  ctx.putImageData(img, 0, 0);
  return c;
}

export function canvasUrl(c: HTMLCanvasElement | null): string | null {
  if (!c) return null;
  try {
    const url = c.toDataURL("image/png");
    return url.startsWith("data:image/png") ? url : null;
  } catch {
    return null;
  }
}

export const smoothstep = (e0: number, e1: number, x: number): number => {
  if (e1 <= e0) return x < e0 ? 0 : 1;
  const u = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return u * u * (3 - 2 * u);
};
