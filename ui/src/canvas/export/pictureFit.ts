// Where a picture item's image lies and how it fits there: the crop window
// or the item's box, scaled to cover, to fit or stretched. The SVG writer
// and the engine's plan read it alike, so both draw the same picture.
import type { Box, CanvasItem } from "../model/types";
import { num, text } from "../model/readers";

export type PictureFit = "none" | "slice" | "meet";

export interface PictureWindow {
  /** The image element's rectangle before its fit. */
  at: Box;
  fit: PictureFit;
  /** Whether what shows is cut to the item's rounded box. */
  clipped: boolean;
  radius: number;
}

export function pictureWindow(item: CanvasItem, b: Box): PictureWindow {
  const mode = text(item.pictureFit);
  const crop = mode === "crop" || (mode === "" && typeof item.cropW === "number");
  const at = crop ? { x: b.x + num(item.cropOx, 0), y: b.y + num(item.cropOy, 0), w: num(item.cropW, b.w), h: num(item.cropH, b.h) } : b;
  const fit: PictureFit = crop || mode === "fill" ? "slice" : mode === "fit" ? "meet" : "none";
  const radius = num(item.radius, 0);
  return { at, fit, radius, clipped: crop || fit === "slice" || radius > 0 };
}
