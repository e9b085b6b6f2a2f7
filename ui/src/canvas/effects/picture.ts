// The picture an item shows: the result of its last enabled background
// removal or depth blur that has one, otherwise its own picture.
import type { CanvasItem, Effect } from "../model/types";
import { effectsOf } from "./records";

const RESULT_TYPES = new Set(["bgremove", "depthblur"]);

/** The effect whose result the item shows, if any. */
export function shownResult(item: CanvasItem): Effect | null {
  const list = effectsOf(item);
  for (let i = list.length - 1; i >= 0; i--) {
    const fx = list[i]!;
    if (fx.on !== false && RESULT_TYPES.has(fx.type) && typeof fx.src === "string" && fx.src !== "") return fx;
  }
  return null;
}

/** The item's own picture: a picture item's `src`, or the picture of its picture fill. */
export function ownPicture(item: CanvasItem): string | null {
  if (item.type === "img" && typeof item.src === "string" && item.src) return item.src;
  const fill = item.fill as { type?: string; src?: unknown } | undefined;
  if (fill?.type === "picture" && typeof fill.src === "string" && fill.src) return fill.src;
  return null;
}

/** The media reference the item currently shows. */
export function pictureOf(item: CanvasItem): string | null {
  return (shownResult(item)?.src as string | undefined) ?? ownPicture(item);
}
