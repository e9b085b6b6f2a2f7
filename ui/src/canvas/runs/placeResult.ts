// "Put on the board": a node's picture result as a picture item of its size,
// 200 units right of the node at its top, stepped down and right while it
// would cover an item already there.
import { itemBox } from "../model/readers";
import type { Box, CanvasItem } from "../model/types";
import type { GenResult } from "../nodes/node";

const STEP = 40;
const TRIES = 24;
const GAP = 200;

const overlap = (a: Box, b: Box): boolean => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** The picture item for the result, placed beside the node. */
export function resultItem(node: CanvasItem, r: GenResult, items: readonly CanvasItem[], id: string, name: string): CanvasItem {
  const at = itemBox(node);
  const w = typeof r.w === "number" && r.w > 0 ? r.w : 1024;
  const h = typeof r.h === "number" && r.h > 0 ? r.h : 1024;
  const box = { x: Math.round(at.x + at.w + GAP), y: Math.round(at.y), w, h };
  const shown = items.filter((i) => i.hidden !== true && i.parentId == null).map(itemBox);
  for (let i = 0; i < TRIES && shown.some((b) => overlap(box, b)); i++) {
    box.x += STEP;
    box.y += STEP;
  }
  return { id, type: "img", name, ...box, src: r.src, flip: 1, rot: 0, ai: true };
}
