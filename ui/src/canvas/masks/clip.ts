// Item masks: items marked as masks cut the items that list them with
// their outline, as clip paths in board coordinates. Subtract masks cut a
// hole into the item's box, intersect masks keep what lies inside any of
// them, restore masks paint back what a subtract mask below them took, and
// genfill masks only mark an area.
import { itemBox, num } from "../model/readers";
import { itemBounds } from "../model/tree";
import type { CanvasItem, ItemMaskMode, PathNode, Point } from "../model/types";
import { readNodes, moveNodes } from "../geometry/nodes";
import { pathData } from "../geometry/pathData";
import { isShape, shapeNodes } from "../geometry/shapes";
import type { Context2D } from "./blur";

export interface Clip {
  d: string;
  rule: "nonzero" | "evenodd";
}

export interface ClipPlan {
  /** Each entry is one painting of the item, clipped by every clip it lists; together they make what shows. */
  copies: Clip[][];
  /** Areas marked for regeneration. */
  genfill: string[];
}

const CAN_CARRY = new Set(["img", "text", "path", "stroke", "frame", "group", "sticker", "rect", "ellipse", "line", "arrow", "polygon", "star", "doc", "video", "audio", "board", "link", "adjust"]);

/** Whether the item can be cut by masks: never a mask item itself. */
export const canCarryMasks = (item: CanvasItem): boolean => CAN_CARRY.has(item.type) && item.mask !== true;

export const maskModeOf = (item: CanvasItem): ItemMaskMode =>
  item.maskMode === "subtract" || item.maskMode === "restore" || item.maskMode === "genfill" ? item.maskMode : "intersect";

function rotate(nodes: PathNode[], cx: number, cy: number, deg: number): PathNode[] {
  if (!deg) return nodes;
  const a = (deg * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const turn = (p: Point): Point => ({ x: cx + (p.x - cx) * cos - (p.y - cy) * sin, y: cy + (p.x - cx) * sin + (p.y - cy) * cos });
  const turnVec = (h: Point | null): Point | null => (h ? { x: h.x * cos - h.y * sin, y: h.x * sin + h.y * cos } : null);
  return nodes.map((n) => ({ ...n, ...turn(n), h1: turnVec(n.h1), h2: turnVec(n.h2) }));
}

const boxNodes = (x: number, y: number, w: number, h: number): PathNode[] => [
  { x, y, h1: null, h2: null },
  { x: x + w, y, h1: null, h2: null },
  { x: x + w, y: y + h, h1: null, h2: null },
  { x, y: y + h, h1: null, h2: null },
];

/** A mask item's outline in board coordinates: its path, its shape, or its box, turned by its rotation about its centre. */
export function maskOutline(mask: CanvasItem, items: readonly CanvasItem[]): { nodes: PathNode[]; closed: boolean } {
  const box = mask.type === "group" ? itemBounds(mask, items) : itemBox(mask);
  let nodes: PathNode[];
  let closed = true;
  if (mask.type === "path") {
    nodes = moveNodes(readNodes(mask.nodes), box.x, box.y);
    closed = mask.closed === true;
  } else if (isShape(mask.type)) {
    nodes = moveNodes(shapeNodes(mask), box.x, box.y);
  } else {
    nodes = boxNodes(box.x, box.y, box.w, box.h);
  }
  return { nodes: rotate(nodes, box.x + box.w / 2, box.y + box.h / 2, num(mask.rot, 0)), closed };
}

const outlineData = (mask: CanvasItem, items: readonly CanvasItem[]): string => {
  const o = maskOutline(mask, items);
  return pathData(o.nodes, o.closed);
};

/** The item's own box as path data in board coordinates, turned like the item. */
function ownBoxData(item: CanvasItem, items: readonly CanvasItem[]): string {
  const b = item.type === "group" ? itemBounds(item, items) : itemBox(item);
  return pathData(rotate(boxNodes(b.x, b.y, b.w, b.h), b.x + b.w / 2, b.y + b.h / 2, num(item.rot, 0)), true);
}

/** How the item is cut by the mask items it lists, in stacking order; null when none applies. */
export function clipPlan(item: CanvasItem, items: readonly CanvasItem[]): ClipPlan | null {
  const listed = new Set(Array.isArray(item.maskIds) ? item.maskIds : []);
  if (listed.size === 0) return null;
  const masks = items.filter((m) => listed.has(m.id) && m.id !== item.id && m.mask === true && m.hidden !== true);
  if (masks.length === 0) return null;
  const subtracts: { at: number; d: string }[] = [];
  const intersects: string[] = [];
  const restores: { at: number; d: string }[] = [];
  const genfill: string[] = [];
  masks.forEach((m, at) => {
    const d = outlineData(m, items);
    const mode = maskModeOf(m);
    if (mode === "subtract") subtracts.push({ at, d });
    else if (mode === "intersect") intersects.push(d);
    else if (mode === "restore") restores.push({ at, d });
    else genfill.push(d);
  });
  const own = ownBoxData(item, items);
  const holes: Clip[] = subtracts.map((s) => ({ d: `${own} ${s.d}`, rule: "evenodd" }));
  const copies: Clip[][] = intersects.length > 0 ? intersects.map((d) => [{ d, rule: "nonzero" as const }, ...holes]) : [holes];
  for (const r of restores)
    for (const s of subtracts) if (s.at < r.at) copies.push([{ d: r.d, rule: "nonzero" }, { d: s.d, rule: "nonzero" }]);
  if (copies.length === 1 && copies[0]!.length === 0 && genfill.length === 0) return null;
  return { copies, genfill };
}

/** Paints the item once per copy of the plan, each inside its clips. */
export function paintClipped(ctx: Context2D, plan: ClipPlan, paint: () => void): void {
  for (const clips of plan.copies) {
    ctx.save();
    for (const c of clips) ctx.clip(new Path2D(c.d), c.rule);
    paint();
    ctx.restore();
  }
}
