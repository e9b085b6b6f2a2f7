// The canvas render engine's picture of an item for a file: drawn by the
// engine at the output size into a float target and read back, then
// encoded at the asked depth (8 through the page's encoder, 16 as PNG,
// 32 as EXR). No blob comes with a reason when the engine is off, not
// ready, or cannot draw one of the item's layers.
import { engineFlag } from "../../core/model/defaults";
import { appStore } from "../../core/store/appStore";
import type { Box, CanvasItem } from "../model/types";
import { enginePlan, type EnginePart } from "./enginePlan";
import { isManagedRef, resolveLocalMedia } from "../../core/media/refs";
import { encodeDeep } from "./deepEncode";
import { itemsSvg, type SvgWriteDeps } from "./svgWriter";
import { loadSvg } from "./raster";
import { pictureQuad } from "./enginePlan";

export interface EngineJob {
  item: CanvasItem;
  items: readonly CanvasItem[];
  box: Box;
  w: number;
  h: number;
  mime: string;
  quality: number;
  /** The colour under the picture, or null to keep it transparent. */
  background: [number, number, number] | null;
  depth: 8 | 16 | 32;
  /** How the page's SVG writer reads pictures, for the layers the page draws itself (texts). */
  svgDeps: SvgWriteDeps;
}

const PICTURE_WAIT_MS = 20000;

export type EngineAnswer = { blob: Blob } | { reason: string };

/** Whether the engine's switches for drawing the canvas are on. */
export const engineFormatsOn = (settings: unknown = appStore.getState().data?.settings): boolean => engineFlag(settings, "render") && engineFlag(settings, "canvas");

interface Pixels {
  w: number;
  h: number;
  data: Float32Array;
}

const isPixels = (v: unknown, w: number, h: number): v is Pixels => {
  const p = v as Pixels | null;
  return !!p && p.data instanceof Float32Array && p.w === w && p.h === h && p.data.length === w * h * 4;
};

/** Eight bits a channel over the background, top row first, through a 2D canvas and its encoder. */
async function encode8(px: Pixels, job: EngineJob): Promise<Blob | null> {
  const { w, h, data } = px;
  const rgba = new Uint8ClampedArray(w * h * 4);
  const bg = job.background;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = ((h - 1 - y) * w + x) * 4;
      const o = (y * w + x) * 4;
      const a = Math.min(1, Math.max(0, data[i + 3]!));
      for (let c = 0; c < 3; c++) {
        const v = data[i + c]!;
        rgba[o + c] = Math.round(255 * (bg ? v + (bg[c]! / 255) * (1 - a) : a > 0 ? v / a : 0));
      }
      rgba[o + 3] = bg ? 255 : Math.round(255 * a);
    }
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.putImageData(new ImageData(rgba, w, h), 0, 0);
  return new Promise<Blob | null>((r) => canvas.toBlob(r, job.mime, job.quality));
}

/** A picture's pixels as read from its bytes (a fetched blob leaves the page's canvases readable). */
async function bitmapOf(src: string): Promise<ImageBitmap> {
  const url = isManagedRef(src) ? await resolveLocalMedia(src) : src;
  const blob = await (await fetch(url, { signal: AbortSignal.timeout(PICTURE_WAIT_MS) })).blob();
  return createImageBitmap(blob, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
}

interface LoadedPicture {
  source: ImageBitmap;
  uv: Float32Array;
  opacity: number;
  toBox?: [number, number, number, number];
  corner?: [number, number, number];
}
type Loaded = { pos: Float32Array; col?: Uint8Array; clip: Box | null; picture?: LoadedPicture };

/** The page's own drawing of some items over the job's whole box, at the output size, as a picture over that box. */
async function pageDrawn(items: CanvasItem[], job: EngineJob): Promise<Loaded> {
  const svg = await itemsSvg(items, job.items, job.box, job.svgDeps);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => (timer = setTimeout(() => reject(new Error("the page's drawing of a text took too long")), PICTURE_WAIT_MS)));
  const img = await Promise.race([loadSvg(svg), late]).finally(() => clearTimeout(timer));
  const canvas = document.createElement("canvas");
  canvas.width = job.w;
  canvas.height = job.h;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("no 2D canvas");
  ctx.drawImage(img, 0, 0, job.w, job.h);
  // Straight colours, as pictures are given: the engine multiplies them again.
  const source = await createImageBitmap(canvas, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
  canvas.width = canvas.height = 0;
  const { x, y, w, h } = job.box;
  const pos = Float32Array.of(x, y, x + w, y, x + w, y + h, x, y, x + w, y + h, x, y + h);
  return { pos, clip: null, picture: { source, uv: Float32Array.of(0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1), opacity: 1 } };
}

async function loadPart(p: EnginePart, job: EngineJob): Promise<Loaded> {
  if (p.drawn) return { ...(await pageDrawn(p.drawn, job)), clip: p.clip };
  const { picture, drawn: _d, ...rest } = p;
  if (!picture) return rest;
  const source = await bitmapOf(picture.src);
  const q = pictureQuad(picture.place, source.width, source.height);
  return { ...rest, pos: q.pos, picture: { source, uv: q.uv, opacity: picture.opacity, toBox: q.toBox, corner: q.corner } };
}

async function withPictures(parts: readonly EnginePart[], job: EngineJob): Promise<{ list: Loaded[] } | { reason: string }> {
  const list: Loaded[] = [];
  for (const p of parts) {
    try {
      list.push(await loadPart(p, job));
    } catch (e) {
      list.forEach((l) => l.picture?.source.close());
      return { reason: `a picture could not be read: ${e instanceof Error ? e.message : String(e)}` };
    }
  }
  return { list };
}

export async function canvasEngineRender(job: EngineJob): Promise<EngineAnswer> {
  if (!engineFormatsOn()) return { reason: "the engine is off" };
  const bridge = await import("../../media/engine/bridge").catch(() => null);
  if (!bridge || bridge.engineState().state !== "ready") return { reason: "the engine is not ready" };
  const plan = enginePlan(job.item, job.items);
  if ("reason" in plan) return { reason: `cannot draw ${plan.reason}` };
  const parts = await withPictures(plan.parts, job);
  if ("reason" in parts) return parts;
  const read = await (bridge.engineBoardRead({ parts: parts.list, box: job.box, w: job.w, h: job.h, depth: job.depth === 32 ? 32 : 16 }) ?? Promise.resolve(null)).finally(() =>
    parts.list.forEach((p) => p.picture?.source.close()),
  );
  if (read && typeof read === "object" && "reason" in read) return { reason: String((read as { reason: unknown }).reason) };
  if (!isPixels(read, job.w, job.h)) return { reason: "the engine gave no picture" };
  try {
    const blob = job.depth === 8 ? await encode8(read, job) : await encodeDeep(job.depth === 16 ? "png16" : "exr", read.data, read.w, read.h);
    if (blob) return { blob };
  } catch {
    // Told below as the encoder's own failure.
  }
  return { reason: "не удалось закодировать изображение" };
}
