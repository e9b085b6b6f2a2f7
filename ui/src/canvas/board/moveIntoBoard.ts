// Items of a space moved onto one of its live boards go into that page: the
// same arrangement, its top-left corner at the release point as the live
// board's own view shows it. Board items never go inside another page.
import { itemBox } from "../model/readers";
import type { CanvasItem, Point } from "../model/types";
import { selectionBox } from "./gesturesMove";
import { duplicateItems, moveItems, withSubtrees } from "./transform";
import type { View } from "./view";

/** The topmost board item under a board point, leaving out the moved items. */
export function boardUnder(items: readonly CanvasItem[], p: Point, skip: ReadonlySet<string>): CanvasItem | null {
  for (let n = items.length - 1; n >= 0; n -= 1) {
    const item = items[n]!;
    if (item.type !== "board" || skip.has(item.id)) continue;
    const b = itemBox(item);
    if (p.x >= b.x && p.x <= b.x + b.w && p.y >= b.y && p.y <= b.y + b.h) return item;
  }
  return null;
}

/** A point of the space as a point of the page a board item shows through `view`. */
export const pointInBoard = (board: CanvasItem, view: View, p: Point): Point => {
  const b = itemBox(board);
  return { x: (p.x - b.x - view.x) / view.k, y: (p.y - b.y - view.y) / view.k };
};

export interface MovedIn {
  /** The copies for the page, with ids of its own. */
  items: CanvasItem[];
  roots: string[];
  /** What leaves the space. */
  removed: Set<string>;
}

/** The moved items as the page takes them, or null when a board item is among them. */
export function itemsIntoBoard(items: readonly CanvasItem[], ids: readonly string[], at: Point, newId: () => string): MovedIn | null {
  const moving = withSubtrees(items, ids);
  const sub = items.filter((i) => moving.has(i.id));
  if (sub.length === 0 || sub.some((i) => i.type === "board")) return null;
  const box = selectionBox(sub, ids);
  if (!box) return null;
  const made = duplicateItems(sub, ids, newId);
  const copies = made.items.filter((i) => !moving.has(i.id));
  const fresh = new Set(copies.map((i) => i.id));
  // A parent left on the space is no parent in the page.
  const loose = copies.map((i) => (typeof i.parentId === "string" && !fresh.has(i.parentId) ? { ...i, parentId: null } : i));
  return { items: moveItems(loose, fresh, at.x - box.x, at.y - box.y), roots: made.roots, removed: moving };
}
