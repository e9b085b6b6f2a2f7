// "Put on the board": a node's result as a picture item of its size (a video
// or sound as its player), 200 units right of the node at its top, stepped
// down and right while it would cover an item already there.
import { itemBox } from "../model/readers";
import type { Box, CanvasItem } from "../model/types";
import type { GenResult } from "../nodes/node";

const STEP = 40;
const TRIES = 24;
const GAP = 200;

const overlap = (a: Box, b: Box): boolean => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

const VIDEO_W = 480;
const known = (n: unknown): n is number => typeof n === "number" && n > 0;

/** The size a result takes on the board: a video at most 480 wide (480 × 270 unknown, at least 80 × 45), a sound 300 × 86. */
export function resultSize(r: GenResult): { w: number; h: number } {
  if (r.kind === "audio") return { w: 300, h: 86 };
  if (r.kind === "video") {
    if (!known(r.w) || !known(r.h)) return { w: VIDEO_W, h: 270 };
    const k = Math.min(1, VIDEO_W / r.w);
    return { w: Math.max(80, Math.round(r.w * k)), h: Math.max(45, Math.round(r.h * k)) };
  }
  return { w: known(r.w) ? r.w : 1024, h: known(r.h) ? r.h : 1024 };
}

/** The box moved by (40, 40), at most 24 times, while it covers a visible top-level item. */
export function stepPastShown(start: Box, items: readonly CanvasItem[]): Box {
  const box = { ...start };
  const shown = items.filter((i) => i.hidden !== true && i.parentId == null).map(itemBox);
  for (let i = 0; i < TRIES && shown.some((b) => overlap(box, b)); i++) {
    box.x += STEP;
    box.y += STEP;
  }
  return box;
}

/** The board item for the result, placed beside the node. */
export function resultItem(node: CanvasItem, r: GenResult, items: readonly CanvasItem[], id: string, name: string): CanvasItem {
  const at = itemBox(node);
  const box = stepPastShown({ x: Math.round(at.x + at.w + GAP), y: Math.round(at.y), ...resultSize(r) }, items);
  if (r.kind === "video") return { id, type: "localvideo", name, ...box, src: r.src };
  if (r.kind === "audio") return { id, type: "audio", name, ...box, src: r.src };
  return { id, type: "img", name, ...box, src: r.src, flip: 1, rot: 0, ai: true };
}
