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

type Loaded = Omit<EnginePart, "picture"> & { picture?: { source: ImageBitmap; uv: Float32Array; opacity: number } };

async function withPictures(parts: readonly EnginePart[]): Promise<{ list: Loaded[] } | { reason: string }> {
  const list: Loaded[] = [];
  for (const p of parts) {
    const { picture, ...rest } = p;
    if (!picture) {
      list.push(rest);
      continue;
    }
    try {
      list.push({ ...rest, picture: { uv: picture.uv, opacity: picture.opacity, source: await bitmapOf(picture.src) } });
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
  const parts = await withPictures(plan.parts);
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
