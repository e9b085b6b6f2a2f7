// What a board item becomes in a montage, and which of its looks a montage
// layer cannot carry. The feature texts are dictionary keys.
import { CANVAS_EFFECT_TYPES } from "../model/types";
import type { CanvasItem, Paint } from "../model/types";

export type BridgeKind = "picture" | "text" | "shape" | "other";

const SHAPES = new Set(["rect", "ellipse", "polygon", "star", "line", "arrow", "path", "sticker"]);

export function itemKind(item: CanvasItem): BridgeKind {
  if (item.type === "img") return item.fillType === "solid" || item.fillType === "gradient" ? "shape" : "picture";
  if (item.type === "text") return "text";
  if (SHAPES.has(item.type)) return pictureFill(item) ? "picture" : "shape";
  return "other";
}

const pictureFill = (item: CanvasItem): string | null => {
  const fill = item.fill as Paint | undefined;
  return fill && typeof fill === "object" && fill.type === "picture" && fill.on !== false && typeof fill.src === "string" && fill.src ? fill.src : null;
};

/** The picture an item shows: an image item's source or a picture fill; null for none. */
export function pictureSourceOf(item: CanvasItem): string | null {
  if (item.type === "img") {
    if (item.fillType === "solid" || item.fillType === "gradient") return null;
    return typeof item.src === "string" && item.src ? item.src : null;
  }
  return pictureFill(item);
}

const strokeOf = (item: CanvasItem): Paint | null => {
  const s = item.stroke as Paint | undefined;
  return s && typeof s === "object" && s.on !== false ? s : null;
};

/** Keys of the features of this item that its montage layer leaves out. */
export function unsupportedFeatures(item: CanvasItem): string[] {
  const out: string[] = [];
  if (Array.isArray(item.effects) && item.effects.some((e) => e && e.on !== false && CANVAS_EFFECT_TYPES.has(e.type))) out.push("bridge.own_canvas_fx");
  const kind = itemKind(item);
  const stroke = strokeOf(item);
  if (stroke && (kind === "picture" || kind === "shape")) {
    const width = typeof stroke.width === "number" ? stroke.width : 1;
    if (stroke.type === "gradient") out.push("bridge.stroke_gradient");
    else if (width > 0 && kind === "picture") out.push("bridge.stroke");
  }
  if (item.type === "img" && kind === "picture" && (item.pictureFit === "crop" || (item.pictureFit === undefined && typeof item.cropW === "number"))) out.push("bridge.crop");
  if (item.type === "arrow") out.push("bridge.arrowhead");
  if (item.type === "img" && kind === "picture" && !pictureSourceOf(item)) out.push("bridge.pic_no_file");
  return out;
}
