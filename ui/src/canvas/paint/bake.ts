// Baking a processed raster layer into plain pixels: the layer drawn as
// the board draws it (turn, mirror, opacity, corner radius, crop window)
// without its masks, into a PNG of its turned bounds.
import { effectiveRadius, itemBox, num, opacityOf, rotationOf, text } from "../model/readers";
import type { Box, CanvasItem } from "../model/types";

/** The bounds of the box turned about its centre. */
export function turnedBounds(b: Box, deg: number): Box {
  const r = (deg * Math.PI) / 180;
  const w = Math.abs(b.w * Math.cos(r)) + Math.abs(b.h * Math.sin(r));
  const h = Math.abs(b.w * Math.sin(r)) + Math.abs(b.h * Math.cos(r));
  return { x: b.x + b.w / 2 - w / 2, y: b.y + b.h / 2 - h / 2, w, h };
}

/** Where the picture draws inside the item's own box: the crop window, fit, fill or stretch. */
function pictureRect(item: CanvasItem, natW: number, natH: number, w: number, h: number): { x: number; y: number; w: number; h: number } {
  const mode = text(item.pictureFit);
  const cover = (bw: number, bh: number, ox: number, oy: number) => {
    const k = Math.max(bw / natW, bh / natH);
    return { x: ox + (bw - natW * k) / 2, y: oy + (bh - natH * k) / 2, w: natW * k, h: natH * k };
  };
  if (typeof item.cropW === "number" && (mode === "crop" || mode === "")) return cover(num(item.cropW, w), num(item.cropH, h), num(item.cropOx, 0), num(item.cropOy, 0));
  if (item.type === "img" && mode === "fill") return cover(w, h, 0, 0);
  if (item.type === "img" && mode === "fit") {
    const k = Math.min(w / natW, h / natH);
    return { x: (w - natW * k) / 2, y: (h - natH * k) / 2, w: natW * k, h: natH * k };
  }
  return { x: 0, y: 0, w, h };
}

/** The baked surface (at `pxPerUnit` pixels a unit) and the board bounds it covers. */
export function bakeLayer(item: CanvasItem, pixels: CanvasImageSource & { width: number; height: number }, pxPerUnit: number): { canvas: HTMLCanvasElement; box: Box } {
  const b = itemBox(item);
  const box = turnedBounds(b, rotationOf(item));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(box.w * pxPerUnit));
  canvas.height = Math.max(1, Math.round(box.h * pxPerUnit));
  const ctx = canvas.getContext("2d")!;
  ctx.scale(canvas.width / box.w, canvas.height / box.h);
  ctx.translate(b.x + b.w / 2 - box.x, b.y + b.h / 2 - box.y);
  ctx.rotate((rotationOf(item) * Math.PI) / 180);
  if (num(item.flip, 1) < 0) ctx.scale(-1, 1);
  ctx.translate(-b.w / 2, -b.h / 2);
  ctx.beginPath();
  const r = Math.min(effectiveRadius(item), b.w / 2, b.h / 2);
  if (r > 0) ctx.roundRect(0, 0, b.w, b.h, r);
  else ctx.rect(0, 0, b.w, b.h);
  ctx.clip();
  ctx.globalAlpha = opacityOf(item);
  const at = pictureRect(item, pixels.width, pixels.height, b.w, b.h);
  ctx.drawImage(pixels, at.x, at.y, at.w, at.h);
  return { canvas, box };
}
