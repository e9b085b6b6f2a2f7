// The item tree: groups and frames hold the items whose `parentId` names
// them. Among siblings the list order is the stacking order; children are
// painted with their parent wherever they stand in the list.
import { itemBox, frameStyle, kindLabel, num } from "./readers";
import type { Box, CanvasItem } from "./types";

const parentOf = (item: CanvasItem): string | null => (typeof item.parentId === "string" && item.parentId !== "" ? item.parentId : null);

export function byId(items: readonly CanvasItem[]): Map<string, CanvasItem> {
  const map = new Map<string, CanvasItem>();
  for (const item of items) if (!map.has(item.id)) map.set(item.id, item);
  return map;
}

/** The item's ancestors, nearest first; a circle of parents ends the walk. */
export function ancestors(item: CanvasItem, items: readonly CanvasItem[], index: Map<string, CanvasItem> = byId(items)): CanvasItem[] {
  const out: CanvasItem[] = [];
  const seen = new Set<string>([item.id]);
  let parent = parentOf(item);
  while (parent !== null && !seen.has(parent)) {
    const found = index.get(parent);
    if (!found) break;
    seen.add(parent);
    out.push(found);
    parent = parentOf(found);
  }
  return out;
}

/** Ids of every item below `id`: children, their children, and so on. */
export function descendantIds(id: string, items: readonly CanvasItem[]): Set<string> {
  const children = new Map<string, string[]>();
  for (const item of items) {
    const p = parentOf(item);
    if (p !== null) children.set(p, [...(children.get(p) ?? []), item.id]);
  }
  const out = new Set<string>();
  const walk = [id];
  while (walk.length) {
    for (const child of children.get(walk.pop()!) ?? []) {
      if (child === id || out.has(child)) continue;
      out.add(child);
      walk.push(child);
    }
  }
  return out;
}

/** An item whose ancestors include a frame or a board. */
export const insideFrame = (item: CanvasItem, items: readonly CanvasItem[]): boolean =>
  ancestors(item, items).some((a) => a.type === "frame" || a.type === "board");

/** A new child goes right after the last item of its parent's subtree; without a parent, on top. */
export function insertChild(items: readonly CanvasItem[], item: CanvasItem): CanvasItem[] {
  const parent = parentOf(item);
  const at = parent === null ? -1 : items.findIndex((i) => i.id === parent);
  if (at < 0) return [...items, item];
  const below = descendantIds(parent!, items);
  let last = at;
  items.forEach((i, n) => {
    if (below.has(i.id)) last = Math.max(last, n);
  });
  return [...items.slice(0, last + 1), item, ...items.slice(last + 1)];
}

/** `name`, or with " 2", " 3" … appended until it is not taken. */
export function uniqueName(name: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  if (!used.has(name)) return name;
  for (let n = 2; ; n++) if (!used.has(`${name} ${n}`)) return `${name} ${n}`;
}

/** "Фрейм 3" or "Группа 2": the kind and one more than the items of that kind. */
export const containerName = (items: readonly CanvasItem[], type: "frame" | "group"): string =>
  `${kindLabel(type)} ${items.filter((i) => i.type === type).length + 1}`;

/** The box around the given ones, the missing ones left out; null when none is there. */
export function unionBoxes(boxes: readonly (Box | null | undefined)[]): Box | null {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const b of boxes) {
    if (!b) continue;
    x0 = Math.min(x0, b.x);
    y0 = Math.min(y0, b.y);
    x1 = Math.max(x1, b.x + b.w);
    y1 = Math.max(y1, b.y + b.h);
  }
  return x0 === Infinity ? null : { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

function strokeBounds(item: CanvasItem): Box {
  const ox = num(item.ox, 0);
  const oy = num(item.oy, 0);
  const points = (Array.isArray(item.points) ? item.points : []).filter(
    (p): p is [number, number] => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]),
  );
  if (points.length === 0) return { x: ox, y: oy, w: 0, h: 0 };
  return unionBoxes(points.map(([x, y]) => ({ x: x + ox, y: y + oy, w: 0, h: 0 })))!;
}

function boundsIn(item: CanvasItem, items: readonly CanvasItem[], seen: Set<string>): Box {
  if (item.type === "stroke") return strokeBounds(item);
  if (item.type !== "group") return itemBox(item);
  seen.add(item.id);
  const children = items.filter((i) => parentOf(i) === item.id && !seen.has(i.id));
  return unionBoxes(children.map((c) => boundsIn(c, items, seen))) ?? { x: num(item.x, 0), y: num(item.y, 0), w: 0, h: 0 };
}

/** The item's bounding box; a group's is the union of its members' (a zero-size box at its corner when empty). */
export const itemBounds = (item: CanvasItem, items: readonly CanvasItem[]): Box => boundsIn(item, items, new Set());

/** The union of the items' bounds, or null for none. */
export const boundsOf = (list: readonly CanvasItem[], items: readonly CanvasItem[]): Box | null => unionBoxes(list.map((i) => itemBounds(i, items)));

export const FRAME_MARGIN = 40;

/** The selection without items that a selected ancestor already carries, in list order. */
function topmostSelected(items: readonly CanvasItem[], ids: readonly string[]): CanvasItem[] {
  const chosen = new Set(ids);
  const index = byId(items);
  return items.filter((i) => chosen.has(i.id) && !ancestors(i, items, index).some((a) => chosen.has(a.id)));
}

export interface Wrapped {
  items: CanvasItem[];
  parent: CanvasItem;
}

/**
 * Wraps the selection into a new group or frame. The new parent takes the
 * place of the top-most selected item, keeps the selection's common parent
 * (none when they differ) and is followed by the selected items as its
 * children; a frame is their bounds grown by 40 on every side.
 */
export function wrapItems(items: readonly CanvasItem[], ids: readonly string[], type: "frame" | "group", id: string): Wrapped | null {
  const chosen = topmostSelected(items, ids);
  if (chosen.length === 0) return null;
  const parents = new Set(chosen.map(parentOf));
  const parentId = parents.size === 1 ? [...parents][0]! : null;
  const box = boundsOf(chosen, items)!;
  const parent: CanvasItem =
    type === "frame"
      ? {
          id,
          type,
          name: containerName(items, "frame"),
          parentId,
          x: Math.round(box.x - FRAME_MARGIN),
          y: Math.round(box.y - FRAME_MARGIN),
          w: Math.max(1, Math.round(box.w + 2 * FRAME_MARGIN)),
          h: Math.max(1, Math.round(box.h + 2 * FRAME_MARGIN)),
          rot: 0,
          ...frameStyle(true),
        }
      : { id, type, name: containerName(items, "group"), parentId, x: Math.round(box.x), y: Math.round(box.y) };
  const moved = new Set(chosen.map((c) => c.id));
  const top = chosen[chosen.length - 1]!;
  const out: CanvasItem[] = [];
  for (const item of items) {
    if (moved.has(item.id) && item !== top) continue;
    if (item === top) out.push(parent, ...chosen.map((c) => ({ ...c, parentId: id })));
    else out.push(item);
  }
  return { items: out, parent };
}

/**
 * Wraps one item into `parent` (a new group or frame, given by the caller):
 * the parent takes the item's place and parent, followed by the item and,
 * when given, a new child such as a fresh paint layer.
 */
export function wrapWith(items: readonly CanvasItem[], itemId: string, parent: CanvasItem, child?: CanvasItem): CanvasItem[] | null {
  const at = items.findIndex((i) => i.id === itemId);
  if (at < 0) return null;
  const item = items[at]!;
  const holder: CanvasItem = { ...parent, parentId: parentOf(item) };
  const inside = [{ ...item, parentId: parent.id }, ...(child ? [{ ...child, parentId: parent.id }] : [])];
  return [...items.slice(0, at), holder, ...inside, ...items.slice(at + 1)];
}

const holds = (outer: Box, inner: Box): boolean =>
  inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;

/** The smallest visible, unlocked frame that wholly holds the box, or null. */
export function frameAround(box: Box, items: readonly CanvasItem[], except?: string): CanvasItem | null {
  let best: CanvasItem | null = null;
  let bestArea = Infinity;
  for (const item of items) {
    if (item.type !== "frame" || item.hidden === true || item.locked === true || item.id === except) continue;
    const b = itemBox(item);
    if (!holds(b, box) || b.w * b.h >= bestArea) continue;
    best = item;
    bestArea = b.w * b.h;
  }
  return best;
}

/** Board units a node group's frame reaches past its children, and the height of its label strip above. */
export const NODE_GROUP_PAD = 14;
export const NODE_GROUP_LABEL = 22;

/**
 * Where a node group is drawn: around its children (all but `leaving`), with
 * its margin and label strip; null when no child is left to draw it around.
 */
export function nodeGroupArea(groupId: string, items: readonly CanvasItem[], leaving: ReadonlySet<string> = new Set()): Box | null {
  const kids = items.filter((i) => parentOf(i) === groupId && !leaving.has(i.id));
  const box = boundsOf(kids, items);
  if (!box) return null;
  const top = NODE_GROUP_PAD + NODE_GROUP_LABEL;
  return { x: box.x - NODE_GROUP_PAD, y: box.y - top, w: box.w + 2 * NODE_GROUP_PAD, h: box.h + top + NODE_GROUP_PAD };
}
