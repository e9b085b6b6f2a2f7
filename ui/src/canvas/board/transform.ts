// What the gestures do to the item list, as pure steps from the list at the
// gesture's start: moving, resizing one item, scaling a selection, turning,
// the corner radius, copies for Alt, and which item a click selects.
import { moveNodes, readNodes, scaleNodes } from "../geometry/nodes";
import { scaleItem } from "../geometry/bounds";
import { clamp, effectiveRadius, itemBox, num } from "../model/readers";
import { ancestors, byId, descendantIds, insertChild } from "../model/tree";
import type { Box, CanvasItem, ItemMask, Point } from "../model/types";
import { centreOf, HANDLE_AT, INWARD, maxRadius, toLocal, turn, type Corner, type Handle } from "./handles";

const parentOf = (item: CanvasItem): string | null => (typeof item.parentId === "string" && item.parentId !== "" ? item.parentId : null);

/** The selection with the whole subtrees of its groups and frames. */
export function withSubtrees(items: readonly CanvasItem[], ids: readonly string[]): Set<string> {
  const out = new Set(ids);
  for (const id of ids) for (const d of descendantIds(id, items)) out.add(d);
  return out;
}

const movedMasks = (item: CanvasItem, dx: number, dy: number): ItemMask[] | undefined =>
  item.type === "adjust" && Array.isArray(item.masks) ? item.masks.map((m) => ({ ...m, nodes: moveNodes(readNodes(m.nodes), dx, dy) })) : undefined;

/** One item moved by dx, dy, its stored position rounded. */
export function moveItem(item: CanvasItem, dx: number, dy: number): CanvasItem {
  const masks = movedMasks(item, dx, dy);
  const out: CanvasItem =
    item.type === "stroke"
      ? { ...item, ox: Math.round(num(item.ox, 0) + dx), oy: Math.round(num(item.oy, 0) + dy) }
      : { ...item, x: Math.round(num(item.x, 0) + dx), y: Math.round(num(item.y, 0) + dy) };
  if (masks) out.masks = masks;
  return out;
}

/** Every item of `moving` moved by dx, dy. */
export const moveItems = (items: readonly CanvasItem[], moving: ReadonlySet<string>, dx: number, dy: number): CanvasItem[] =>
  items.map((i) => (moving.has(i.id) ? moveItem(i, dx, dy) : i));

/** Shift keeps only the larger of the two axes. */
export const constrainAxis = (dx: number, dy: number): Point => (Math.abs(dx) >= Math.abs(dy) ? { x: dx, y: 0 } : { x: 0, y: dy });

// ---- Resizing one item --------------------------------------------------

export interface ResizeOptions {
  /** Ctrl or Cmd: about the centre, twice the movement. */
  symmetric?: boolean;
  /** Shift or the linked proportions: the ratio stays. */
  keepRatio?: boolean;
  min?: { w: number; h: number };
}

/**
 * The box after dragging `handle` of a box turned by `rot` to the board
 * point `p`: the opposite corner or side stays put (the centre with
 * `symmetric`), sizes are whole units and at least `min`.
 */
export function resizeBox(box: Box, rot: number, handle: Handle, p: Point, opts: ResizeOptions = {}): Box {
  const min = opts.min ?? { w: 1, h: 1 };
  const q = toLocal(box, rot, p);
  const [fx, fy] = HANDLE_AT[handle];
  const c = centreOf(box);
  const movesX = fx !== 0.5;
  const movesY = fy !== 0.5;
  let w = box.w;
  let h = box.h;
  // The fixed point of each axis in the box's own frame.
  const ax = opts.symmetric ? c.x : box.x + box.w * (1 - fx);
  const ay = opts.symmetric ? c.y : box.y + box.h * (1 - fy);
  if (movesX) w = opts.symmetric ? 2 * Math.abs(q.x - c.x) : fx === 1 ? q.x - ax : ax - q.x;
  if (movesY) h = opts.symmetric ? 2 * Math.abs(q.y - c.y) : fy === 1 ? q.y - ay : ay - q.y;
  if (opts.keepRatio && box.w > 0 && box.h > 0) {
    const sx = w / box.w;
    const sy = h / box.h;
    const s = movesX && movesY ? Math.max(sx, sy) : movesX ? sx : sy;
    w = box.w * s;
    h = box.h * s;
  }
  w = Math.max(min.w, Math.round(w));
  h = Math.max(min.h, Math.round(h));
  if (opts.keepRatio && box.w > 0 && box.h > 0) {
    // The minimum of one side holds the other to the ratio too.
    const s = Math.max(w / box.w, h / box.h);
    w = Math.max(min.w, Math.round(box.w * s));
    h = Math.max(min.h, Math.round(box.h * s));
  }
  // The new box in the old frame: grown away from the fixed point, sides that do not move stay centred.
  const x0 = opts.symmetric ? c.x - w / 2 : movesX ? (fx === 1 ? ax : ax - w) : c.x - w / 2;
  const y0 = opts.symmetric ? c.y - h / 2 : movesY ? (fy === 1 ? ay : ay - h) : c.y - h / 2;
  const centre = turn({ x: x0 + w / 2, y: y0 + h / 2 }, c, rot);
  return { x: Math.round(centre.x - w / 2), y: Math.round(centre.y - h / 2), w, h };
}

/** The smallest box a kind may be resized to. */
export function minSize(item: CanvasItem): { w: number; h: number } {
  switch (item.type) {
    case "frame":
      return { w: 40, h: 40 };
    case "sticker":
      return { w: 50, h: 80 };
    case "board":
      return { w: 50, h: 120 };
    case "line":
    case "arrow":
    case "path":
    case "stroke":
      return { w: 1, h: 1 };
    case "rect":
    case "ellipse":
    case "polygon":
    case "star":
    case "img":
    case "paint":
      return { w: 4, h: 4 };
    default:
      return { w: 50, h: 8 };
  }
}

/** Items resized by scaling their outline with the box ("resizeShape"); the others take the box as it is. */
export const resizesShape = (item: CanvasItem): boolean =>
  ["rect", "ellipse", "line", "arrow", "polygon", "star", "path", "img", "paint", "stroke"].includes(item.type);

const scaleMasksBy = (item: CanvasItem, sx: number, sy: number): ItemMask[] | undefined =>
  Array.isArray(item.masks) && item.type !== "adjust" ? item.masks.map((m) => ({ ...m, nodes: scaleNodes(readNodes(m.nodes), sx, sy) })) : undefined;

/**
 * The item given a new box. Shapes, pictures and paths scale their nodes
 * and masks with it; a text becomes fixed-size; a frame that carries its
 * children scales them by the same factors.
 */
export function fitToBox(items: readonly CanvasItem[], item: CanvasItem, box: Box, carry = false): CanvasItem[] {
  const old = itemBox(item);
  const sx = old.w > 0 ? box.w / old.w : 1;
  const sy = old.h > 0 ? box.h / old.h : 1;
  let next: CanvasItem;
  if (item.type === "path") {
    next = { ...item, x: box.x, y: box.y, w: box.w, h: box.h, nodes: scaleNodes(readNodes(item.nodes), sx, sy) };
    const masks = scaleMasksBy(item, sx, sy);
    if (masks) next.masks = masks;
  } else if (item.type === "stroke") {
    const scaled = scaleItem(item, old.x, old.y, sx, sy);
    next = moveItem(scaled, box.x - old.x, box.y - old.y);
  } else {
    next = { ...item, x: box.x, y: box.y, w: box.w, h: box.h };
    const masks = resizesShape(item) ? scaleMasksBy(item, sx, sy) : undefined;
    if (masks) next.masks = masks;
    if (item.type === "text") next.grow = "fixed";
    if (item.type === "img" && typeof item.cropW === "number" && typeof item.cropH === "number") {
      next.cropW = Math.round(num(item.cropW, old.w) * sx);
      next.cropH = Math.round(num(item.cropH, old.h) * sy);
      next.cropOx = Math.round(num(item.cropOx, 0) * sx);
      next.cropOy = Math.round(num(item.cropOy, 0) * sy);
    }
  }
  const inside = carry && item.type === "frame" ? descendantIds(item.id, items) : null;
  return items.map((i) => {
    if (i.id === item.id) return next;
    if (!inside?.has(i.id)) return i;
    return moveItem(scaleAny(i, old.x, old.y, sx, sy), box.x - old.x, box.y - old.y);
  });
}

/** An item scaled about a point; a group, having no box, only moves its corner. */
export function scaleAny(item: CanvasItem, px: number, py: number, sx: number, sy: number): CanvasItem {
  if (item.type === "group") return { ...item, x: Math.round(px + (num(item.x, 0) - px) * sx), y: Math.round(py + (num(item.y, 0) - py) * sy) };
  const out = scaleItem(item, px, py, sx, sy);
  if (out.type === "path") return { ...out, x: Math.round(num(out.x, 0)), y: Math.round(num(out.y, 0)), w: Math.max(1, Math.round(num(out.w, 1))), h: Math.max(1, Math.round(num(out.h, 1))) };
  return out;
}

// ---- Scaling a selection ------------------------------------------------

export const MIN_SCALE = 0.02;

/** The factors of dragging a selection handle from the union box, about the fixed corner or the centre. */
export function selectionFactors(union: Box, handle: Handle, p: Point, symmetric: boolean): { sx: number; sy: number; px: number; py: number } {
  const [fx, fy] = HANDLE_AT[handle];
  const c = centreOf(union);
  const px = symmetric ? c.x : union.x + union.w * (1 - fx);
  const py = symmetric ? c.y : union.y + union.h * (1 - fy);
  const hx = union.x + union.w * fx;
  const hy = union.y + union.h * fy;
  const ratio = (to: number, from: number, at: number) => (Math.abs(from - at) < 1e-9 ? 1 : (to - at) / (from - at));
  const sx = fx === 0.5 ? 1 : Math.max(MIN_SCALE, ratio(p.x, hx, px));
  const sy = fy === 0.5 ? 1 : Math.max(MIN_SCALE, ratio(p.y, hy, py));
  return { sx, sy, px, py };
}

/** Every item of `moving` scaled about (px, py). */
export const scaleItems = (items: readonly CanvasItem[], moving: ReadonlySet<string>, px: number, py: number, sx: number, sy: number): CanvasItem[] =>
  items.map((i) => (moving.has(i.id) ? scaleAny(i, px, py, sx, sy) : i));

// ---- Turning --------------------------------------------------------------

/** The pointer's turn about `c` from the press point, in degrees. */
export const angleFrom = (c: Point, press: Point, p: Point): number =>
  ((Math.atan2(p.y - c.y, p.x - c.x) - Math.atan2(press.y - c.y, press.x - c.x)) * 180) / Math.PI;

/** A single item's new rotation: whole degrees, with Shift the absolute angle in 15° steps. */
export function turnedRotation(start: number, delta: number, shift: boolean): number {
  const raw = start + delta;
  const stepped = shift ? Math.round(raw / 15) * 15 : Math.round(raw);
  const norm = ((stepped % 360) + 540) % 360 - 180;
  return norm === -180 ? 180 : norm;
}

function turnItem(item: CanvasItem, pivot: Point, delta: number): CanvasItem {
  if (item.type === "stroke") {
    const ox = num(item.ox, 0);
    const oy = num(item.oy, 0);
    const points = (Array.isArray(item.points) ? item.points : []).map((pt) => {
      if (!Array.isArray(pt)) return pt;
      const q = turn({ x: num(pt[0], 0) + ox, y: num(pt[1], 0) + oy }, pivot, delta);
      return [Math.round(q.x - ox), Math.round(q.y - oy)];
    });
    return { ...item, points };
  }
  const box = itemBox(item);
  const c = turn(centreOf(box), pivot, delta);
  const out: CanvasItem = { ...item, x: Math.round(c.x - box.w / 2), y: Math.round(c.y - box.h / 2) };
  if (item.type !== "group") out.rot = Math.round((num(item.rot, 0) + delta) * 100) / 100;
  return out;
}

/**
 * The selection turned by `delta` about `pivot`. Groups have no box of
 * their own: their members turn. Children of a turned frame stay in the
 * frame's own frame and turn with it.
 */
export function turnItems(items: readonly CanvasItem[], ids: readonly string[], pivot: Point, delta: number): CanvasItem[] {
  const index = byId(items);
  const chosen = new Set(ids);
  const turning = new Set<string>();
  const add = (id: string) => {
    const item = index.get(id);
    if (!item) return;
    if (item.type === "group") {
      for (const c of items) if (parentOf(c) === id) add(c.id);
      return;
    }
    turning.add(id);
  };
  for (const id of chosen) {
    const item = index.get(id);
    if (item && ancestors(item, items, index).some((a) => chosen.has(a.id))) continue;
    add(id);
  }
  return items.map((i) => (turning.has(i.id) ? turnItem(i, pivot, delta) : i));
}

// ---- Corner radius ------------------------------------------------------

/** The radius after dragging a corner's handle by (dx, dy) in the item's own frame. */
export function dragRadius(item: CanvasItem, corner: Corner, start: number, dx: number, dy: number): number {
  const [ix, iy] = INWARD[corner];
  const along = (dx * ix + dy * iy) / 2;
  return clamp(Math.round(start + along), 0, Math.max(0, maxRadius(item)));
}

export const radiusOf = effectiveRadius;

// ---- Copies ---------------------------------------------------------------

/**
 * Copies of the selected items (with their subtrees), each copy placed
 * right above its original's subtree, with new ids; mask links among the
 * copies follow them. Answers the list and the ids of the copied roots.
 */
export function duplicateItems(items: readonly CanvasItem[], ids: readonly string[], newId: () => string): { items: CanvasItem[]; roots: string[] } {
  const index = byId(items);
  const chosen = new Set(ids);
  const roots = ids.filter((id) => {
    const item = index.get(id);
    return item && !ancestors(item, items, index).some((a) => chosen.has(a.id));
  });
  const copying = withSubtrees(items, roots);
  const fresh = new Map<string, string>();
  for (const i of items) if (copying.has(i.id)) fresh.set(i.id, newId());
  const remap = (item: CanvasItem): CanvasItem => {
    const out: CanvasItem = { ...item, id: fresh.get(item.id)! };
    const p = parentOf(item);
    if (p !== null && fresh.has(p)) out.parentId = fresh.get(p)!;
    if (Array.isArray(item.maskIds)) out.maskIds = item.maskIds.map((m) => (typeof m === "string" && fresh.has(m) ? fresh.get(m)! : m));
    return out;
  };
  let out = [...items];
  for (const root of roots) {
    const inside = descendantIds(root, items);
    const copies = items.filter((i) => i.id === root || inside.has(i.id)).map(remap);
    let last = out.findIndex((i) => i.id === root);
    out.forEach((i, n) => {
      if (inside.has(i.id)) last = Math.max(last, n);
    });
    out = [...out.slice(0, last + 1), ...copies, ...out.slice(last + 1)];
  }
  return { items: out, roots: roots.map((r) => fresh.get(r)!) };
}

// ---- What a click selects -------------------------------------------------

/**
 * The item a press on `pressed` selects: the top-most ancestor group of it
 * below the group being entered, else the item itself.
 */
export function selectableOf(items: readonly CanvasItem[], pressed: CanvasItem, entered: string | null, index: Map<string, CanvasItem> = byId(items)): CanvasItem {
  let pick = pressed;
  for (const a of ancestors(pressed, items, index)) {
    if (a.id === entered) break;
    if (a.type === "group") pick = a;
  }
  return pick;
}

/** Whether the item or any of its ancestors is locked. */
export const lockedAnywhere = (item: CanvasItem, items: readonly CanvasItem[], index?: Map<string, CanvasItem>): boolean =>
  item.locked === true || ancestors(item, items, index).some((a) => a.locked === true);

/** Whether the item or an ancestor is hidden. */
export const hiddenAnywhere = (item: CanvasItem, items: readonly CanvasItem[], index?: Map<string, CanvasItem>): boolean =>
  item.hidden === true || ancestors(item, items, index).some((a) => a.hidden === true);

/** Adds a new item as a child of `parentId` (after its subtree) or on top. */
export const addItem = (items: readonly CanvasItem[], item: CanvasItem): CanvasItem[] => insertChild(items, item);
