// Raster pictures of items: the item's SVG, written from the model, drawn
// at the output size. An SVG image without a foreign object keeps the 2D
// canvas readable in WebKit, where the board's cloned display may taint it.
// Blank and flat results are drawn again after short waits.
import { machineApi } from "../../core/native/shell";

export const RETRY_WAITS_MS = [120, 240, 360];
const GRID = 24;

export interface RasterFormat {
  mime: string;
  /** Formats without transparency get a white background. */
  alpha: boolean;
}

/** Blank: every sample equals the first (within 2) and the first is transparent or the background. Flat: not blank, all equal. */
export function sampleCheck(data: Uint8ClampedArray, w: number, h: number, background: [number, number, number] | null): { blank: boolean; uniform: boolean } {
  const at = (x: number, y: number) => 4 * (Math.min(h - 1, y) * w + Math.min(w - 1, x));
  const first = at(0, 0);
  let uniform = true;
  for (let gy = 0; gy < GRID && uniform; gy++)
    for (let gx = 0; gx < GRID; gx++) {
      const i = at(Math.floor(((gx + 0.5) * w) / GRID), Math.floor(((gy + 0.5) * h) / GRID));
      if ([0, 1, 2, 3].some((c) => Math.abs(data[i + c]! - data[first + c]!) > 2)) {
        uniform = false;
        break;
      }
    }
  const plain = data[first + 3]! <= 2 || (!!background && [0, 1, 2].every((c) => Math.abs(data[first + c]! - background[c]!) <= 2));
  return { blank: uniform && plain, uniform };
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function loadSvg(svg: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("не удалось отрисовать снимок холста"));
    img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  });
}

export interface RasterJob {
  svg: string;
  w: number;
  h: number;
  format: RasterFormat;
  /** The item has pictures or at least two sub-items, so a flat result is suspect. */
  rich: boolean;
}

/** The picture's bytes, encoded in the format's type. */
export async function rasterPicture(job: RasterJob): Promise<Blob> {
  const img = await loadSvg(job.svg);
  const canvas = document.createElement("canvas");
  canvas.width = job.w;
  canvas.height = job.h;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("не удалось закодировать изображение");
  const bg: [number, number, number] | null = job.format.alpha ? null : [255, 255, 255];
  let check = { blank: false, uniform: false };
  for (let attempt = 0; attempt <= RETRY_WAITS_MS.length; attempt++) {
    if (attempt > 0) await wait(RETRY_WAITS_MS[attempt - 1]!);
    ctx.clearRect(0, 0, job.w, job.h);
    if (bg) {
      ctx.fillStyle = "#ffffff";
      ctx.fillRect(0, 0, job.w, job.h);
    }
    ctx.drawImage(img, 0, 0, job.w, job.h);
    check = sampleCheck(ctx.getImageData(0, 0, job.w, job.h).data, job.w, job.h, bg);
    if (!check.blank && !(check.uniform && job.rich)) break;
  }
  if (check.blank) void machineApi.logCanvasDiag("export.blank", `${job.w}x${job.h}, tries=${RETRY_WAITS_MS.length + 1}`).catch(() => undefined);
  else if (check.uniform && job.rich) void machineApi.logCanvasDiag("export.flat", `${job.w}x${job.h}`).catch(() => undefined);
  const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, job.format.mime, 0.92));
  if (!blob) throw new Error("не удалось закодировать изображение");
  return blob;
}

let webp: boolean | null = null;

/** Whether the web view encodes WebP, found by encoding once. */
export function webpEncodes(): boolean {
  if (webp === null) {
    const c = document.createElement("canvas");
    c.width = c.height = 1;
    webp = c.toDataURL("image/webp").startsWith("data:image/webp");
  }
  return webp;
}
