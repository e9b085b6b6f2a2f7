// Raster layers the eraser works on: finding one under the pointer, telling
// whether it carries processing that must be baked into pixels first, and
// the cache of layers whose pixels have been read.
import { cachedRef, isManagedRef, resolveLibraryRef, resolveLocalMedia, isLocalMediaRef } from "../../core/media/refs";
import { blendOf, effectiveRadius, itemBox, num, opacityOf, rotationOf, text } from "../model/readers";
import type { CanvasItem, Point } from "../model/types";
import { cvText } from "../texts";
import { clearLive } from "./live";
import { errorText, storeSurface } from "./surface";

export const READABLE_MAX = 6;

const inside = (p: Point, item: CanvasItem) => {
  const b = itemBox(item);
  return p.x >= b.x && p.y >= b.y && p.x <= b.x + b.w && p.y <= b.y + b.h;
};

export const isRaster = (item: CanvasItem): boolean => item.type === "paint" || (item.type === "img" && text(item.src) !== "");

/** The top-most visible, unlocked raster layer under the point. */
export function rasterAt(items: readonly CanvasItem[], p: Point): CanvasItem | null {
  for (let i = items.length - 1; i >= 0; i--) {
    const it = items[i]!;
    if (it.hidden === true || it.locked === true || !inside(p, it)) continue;
    if (isRaster(it)) return it;
    if (it.type !== "frame" && it.type !== "group") return null;
  }
  return null;
}

/** Whether the layer draws other than its plain pixels (its masks aside). */
export function hasProcessing(item: CanvasItem): boolean {
  return (
    rotationOf(item) % 360 !== 0 ||
    num(item.flip, 1) !== 1 ||
    opacityOf(item) !== 1 ||
    blendOf(item) !== "normal" ||
    effectiveRadius(item) > 0 ||
    typeof item.cropW === "number" ||
    (item.type === "img" && ["fit", "fill", "crop"].includes(text(item.pictureFit))) ||
    (item.adjust !== undefined && item.adjust !== null)
  );
}

/** A readable copy of a layer's pixels, kept for the few layers last erased. */
const readable = new Map<string, HTMLCanvasElement | ImageBitmap>();

export function readableLayer(src: string): HTMLCanvasElement | ImageBitmap | null {
  const hit = readable.get(src);
  if (!hit) return null;
  readable.delete(src);
  readable.set(src, hit);
  return hit;
}

export function keepReadable(src: string, pixels: HTMLCanvasElement | ImageBitmap): void {
  readable.delete(src);
  readable.set(src, pixels);
  while (readable.size > READABLE_MAX) readable.delete(readable.keys().next().value!);
}

export const readableCount = (): number => readable.size;
export const clearReadable = (): void => readable.clear();

/** The address the layer's file loads from. */
export async function layerUrl(src: string): Promise<string> {
  if (!isManagedRef(src)) return src;
  return cachedRef(src) ?? (isLocalMediaRef(src) ? resolveLocalMedia(src) : resolveLibraryRef(src));
}

/** Reads the layer's file into readable pixels; fails with the reason text. */
export async function readLayerFile(src: string): Promise<ImageBitmap> {
  if (src === "") throw new Error(cvText("paint.no_file"));
  let blob: Blob;
  try {
    const answer = await fetch(await layerUrl(src));
    if (!answer.ok) throw new Error(String(answer.status));
    blob = await answer.blob();
  } catch {
    throw new Error(cvText("paint.not_opened"));
  }
  try {
    return await createImageBitmap(blob);
  } catch {
    throw new Error(cvText("paint.not_readable"));
  }
}

/** The pixels of the layer as drawn on the board, when they are loaded and may be read. */
export function drawnPixels(id: string): HTMLImageElement | null {
  const img = document.querySelector<HTMLImageElement>(`[data-item="${CSS.escape(id)}"] img`);
  if (!img || !img.complete || img.naturalWidth === 0) return null;
  try {
    const probe = document.createElement("canvas");
    probe.width = probe.height = 1;
    const ctx = probe.getContext("2d")!;
    ctx.drawImage(img, 0, 0, 1, 1);
    ctx.getImageData(0, 0, 1, 1);
    return img;
  } catch {
    return null;
  }
}

/**
 * Stores a finished stroke's surface and keeps its pixels readable for the
 * next eraser stroke; on failure the live surface goes, the storage failure
 * is shown and null answered, so nothing is committed.
 */
export async function storeStroke(surface: HTMLCanvasElement, warn: ((text: string) => void) | undefined): Promise<string | null> {
  try {
    const src = await storeSurface(surface);
    keepReadable(src, surface);
    return src;
  } catch (e) {
    clearLive(surface);
    warn?.(cvText("paint.stroke_failed", errorText(e)));
    return null;
  }
}
