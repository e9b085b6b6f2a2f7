// An eraser stroke over the top-most raster layer under the pointer. A
// processed layer is first baked into a plain paint layer; a layer whose
// pixels cannot be read yet is read into the cache first. Below full
// opacity the stroke gathers in a mask of its own, taken off the pixels as
// they were before the stroke, so crossing a spot twice erases it once.
import { getUiPrefs } from "../../core/settings/ui";
import type { Gesture, GestureHost, Pointer } from "../board/gestures";
import { itemBox, text } from "../model/readers";
import type { CanvasItem, Point } from "../model/types";
import { cvText } from "../texts";
import { bakeLayer } from "./bake";
import { drawDabLine, fittedSurface } from "./dabs";
import { drawnPixels, hasProcessing, keepReadable, layerUrl, rasterAt, readableLayer, readLayerFile, storeStroke } from "./layers";
import { clearLive, showLive } from "./live";
import { ctxOf, decodedOrLate, errorText, newSurface, storeSurface } from "./surface";

export interface EraserSettings {
  size: number;
  hardness: number;
  opacity: number;
}

export const eraserSettings = (): EraserSettings => getUiPrefs().eraser as EraserSettings;

/** Only one layer is read or baked at a time; presses meanwhile do nothing. */
let preparing = false;
export const preparingLayer = (): boolean => preparing;

type Host = GestureHost & { warn?: (t: string) => void };

const BAKE_PX = 2;

async function bake(host: Host, item: CanvasItem, pixels: CanvasImageSource & { width: number; height: number }): Promise<void> {
  const b = itemBox(item);
  if (b.w < 1 || b.h < 1) throw new Error(cvText("paint.zero_size"));
  const { canvas, box } = bakeLayer(item, pixels, BAKE_PX);
  const src = await storeSurface(canvas);
  const doc = host.board.doc();
  const now = doc.items.find((i) => i.id === item.id);
  if (!now) return;
  const layer: CanvasItem = {
    id: now.id,
    type: "paint",
    src,
    x: Math.round(box.x * 100) / 100,
    y: Math.round(box.y * 100) / 100,
    w: Math.round(box.w * 100) / 100,
    h: Math.round(box.h * 100) / 100,
    flip: 1,
    rot: 0,
    name: text(now.name) || cvText("paint.raster_name"),
    parentId: now.parentId ?? null,
  };
  for (const key of ["hidden", "locked", "blend", "masks", "maskIds"] as const) if (now[key] !== undefined) (layer as Record<string, unknown>)[key] = now[key];
  host.board.commit({ ...doc, items: doc.items.map((i) => (i.id === now.id ? layer : i)) }, { immediate: true });
}

async function prepare(host: Host, run: () => Promise<void>, failure: (reason: string) => string): Promise<void> {
  preparing = true;
  try {
    await run();
  } catch (e) {
    host.warn?.(failure(errorText(e)));
  } finally {
    preparing = false;
  }
}

/** Pixels of the layer to erase: drawn on the board and readable, or read before; null when they must be read first. */
function pixelsOf(item: CanvasItem): (CanvasImageSource & { width: number; height: number }) | null {
  const cached = readableLayer(text(item.src));
  if (cached) return cached;
  const img = drawnPixels(item.id);
  if (!img) return null;
  const copy = newSurface(img.naturalWidth, img.naturalHeight);
  ctxOf(copy).drawImage(img, 0, 0);
  return copy;
}

export function eraserGesture(host: Host, p: Pointer, settings: EraserSettings = eraserSettings()): Gesture | null {
  if (preparing) return null;
  const item = rasterAt(host.board.doc().items, { x: p.bx, y: p.by });
  if (!item) {
    host.warn?.(cvText("paint.no_layer"));
    return null;
  }
  const src = text(item.src);
  const pixels = pixelsOf(item);
  if (!pixels) {
    host.warn?.(cvText("paint.reading"));
    void prepare(
      host,
      async () => {
        keepReadable(src, await readLayerFile(src));
        host.warn?.(cvText("paint.ready"));
      },
      (reason) => cvText("paint.read_failed", reason),
    );
    return null;
  }
  if (hasProcessing(item)) {
    host.warn?.(cvText("paint.baking"));
    void prepare(
      host,
      async () => {
        await bake(host, item, pixels);
        host.warn?.(cvText("paint.baked"));
      },
      (reason) => cvText("paint.prepare_failed", reason),
    );
    return null;
  }
  return eraseStroke(host, item, pixels, p, settings);
}

function eraseStroke(host: Host, item: CanvasItem, pixels: CanvasImageSource & { width: number; height: number }, p: Pointer, settings: EraserSettings): Gesture {
  const box = itemBox(item);
  const size = fittedSurface(pixels.width, pixels.height);
  const before = newSurface(size.w, size.h);
  ctxOf(before).drawImage(pixels, 0, 0, size.w, size.h);
  const surface = newSurface(size.w, size.h);
  ctxOf(surface).drawImage(before, 0, 0);
  const kx = size.w / Math.max(1e-6, box.w);
  const ky = size.h / Math.max(1e-6, box.h);
  const radius = (settings.size / 2) * kx;
  const partial = settings.opacity < 1;
  const mask = partial ? newSurface(size.w, size.h) : null;
  const toPx = (q: Point): Point => ({ x: (q.x - box.x) * kx, y: (q.y - box.y) * ky });
  let last: Point = { x: p.bx, y: p.by };
  let done = false;

  const line = (a: Point, b: Point) => {
    if (mask) {
      drawDabLine(ctxOf(mask), toPx(a), toPx(b), radius, settings.hardness, "#000000");
      const ctx = ctxOf(surface);
      ctx.globalCompositeOperation = "copy";
      ctx.globalAlpha = 1;
      ctx.drawImage(before, 0, 0);
      ctx.globalCompositeOperation = "destination-out";
      ctx.globalAlpha = settings.opacity;
      ctx.drawImage(mask, 0, 0);
      ctx.globalCompositeOperation = "source-over";
      ctx.globalAlpha = 1;
      return;
    }
    const ctx = ctxOf(surface);
    ctx.globalCompositeOperation = "destination-out";
    drawDabLine(ctx, toPx(a), toPx(b), radius, settings.hardness, "#000000");
    ctx.globalCompositeOperation = "source-over";
  };
  line(last, last);
  showLive(surface, box, item.id);

  const finish = async () => {
    const src = await storeStroke(surface, host.warn);
    if (src === null) return;
    const doc = host.board.doc();
    if (!doc.items.some((i) => i.id === item.id)) return clearLive(surface);
    host.board.commit({ ...doc, items: doc.items.map((i) => (i.id === item.id ? { ...i, src, x: box.x, y: box.y, w: box.w, h: box.h } : i)) }, { immediate: true });
    await decodedOrLate(await layerUrl(src).catch(() => null));
    clearLive(surface);
  };

  return {
    kind: "paint",
    move(q) {
      if (done) return;
      const at = { x: q.bx, y: q.by };
      line(last, at);
      last = at;
      showLive(surface, box, item.id);
    },
    end() {
      if (done) return;
      done = true;
      void finish();
    },
    cancel() {
      done = true;
      clearLive(surface);
    },
  };
}
