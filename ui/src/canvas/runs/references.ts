// Reference pictures as a run sends them: a plain picture straight from its
// file, anything the board changes (frames, picture fills, masks, turns,
// flips, opacity, blend modes, corners, effects) drawn from the board.
import { blobToBase64 } from "../../core/media/base64";
import { itemSvg } from "../export/svgWriter";
import { rasterPicture } from "../export/raster";
import { FORMATS, pageSvgDeps } from "../export/run";
import { num } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { isNode } from "../nodes/node";

/** Reads and draws pictures; the page's own unless a test gives its own. */
export interface PictureReader {
  /** A picture's bytes as a data address. */
  file(src: string): Promise<string>;
  /** The item drawn from the board at the scale, as a PNG data address. */
  draw(item: CanvasItem, items: readonly CanvasItem[], scale: number): Promise<string>;
}

export const pageReader: PictureReader = {
  async file(src) {
    const data = await pageSvgDeps.pictureData(src);
    if (!data) throw new Error(src);
    return data;
  },
  async draw(item, items, scale) {
    const svg = await itemSvg(item, items, pageSvgDeps);
    const w = Math.max(1, Math.round(num(item.w, 1) * scale));
    const h = Math.max(1, Math.round(num(item.h, 1) * scale));
    const blob = await rasterPicture({ svg, w, h, format: FORMATS.png, rich: item.type === "img" });
    return `data:image/png;base64,${await blobToBase64(blob)}`;
  },
};

const edited = (item: CanvasItem): boolean => {
  const flip = num(item.flip, 1) !== 1;
  const radius = num(item.radius, 0) > 0;
  const crop = item.cropW != null || item.cropH != null;
  const blend = typeof item.blend === "string" && item.blend !== "" && item.blend !== "normal";
  const fx = Array.isArray(item.effects) && item.effects.some((e) => e && e.on !== false);
  const masks = (Array.isArray(item.masks) && item.masks.length > 0) || (Array.isArray(item.maskIds) && item.maskIds.length > 0);
  const adjust = (item as { adjust?: unknown }).adjust != null;
  return flip || radius || crop || blend || fx || masks || adjust || num(item.rot, 0) !== 0 || num(item.opacity, 1) !== 1;
};

/** A picture item the board shows as its file is, read from the file. */
export const readsAsFile = (item: CanvasItem): boolean => isNode(item) || (item.type === "img" && typeof item.src === "string" && item.src !== "" && !edited(item));

/** The scale a board item is drawn at: at most 2, and at most 4096 pixels on its larger side. */
export function drawScale(item: CanvasItem): number {
  const side = Math.max(num(item.w, 0), num(item.h, 0));
  return side > 0 ? Math.min(2, 4096 / side) : 1;
}

/** The reference as a data address; `src` is what the item shows (a node's result, a picture's file). */
export function readReference(item: CanvasItem, src: string, items: readonly CanvasItem[], reader: PictureReader = pageReader): Promise<string> {
  return readsAsFile(item) ? reader.file(src) : reader.draw(item, items, drawScale(item));
}
