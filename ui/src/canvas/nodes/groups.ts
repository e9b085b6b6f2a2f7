// Node groups: dashed frames drawn around parts of the graph. Moved nodes
// released inside a group's frame join it; released outside every one they
// leave the group they were in. The frame is measured without the nodes
// being moved, or a node could never be dragged out of it.
import { ancestors, byId, nodeGroupArea } from "../model/tree";
import type { Box, CanvasItem, Point } from "../model/types";
import { isNode } from "./node";

/** The colours a node group may take, by their text key. */
export const GROUP_COLOURS = [
  { key: "amber", hex: "#F2A33C" },
  { key: "blue", hex: "#4C9AFF" },
  { key: "green", hex: "#3FB950" },
  { key: "violet", hex: "#A371F7" },
  { key: "rose", hex: "#F778BA" },
  { key: "slate", hex: "#8B949E" },
] as const;

export const isNodeGroup = (item: CanvasItem | undefined): boolean => !!item && item.type === "group" && item.gnode === true;

const inside = (b: Box, p: Point): boolean => p.x >= b.x && p.x <= b.x + b.w && p.y >= b.y && p.y <= b.y + b.h;

/** The node group whose frame holds the point, the smallest first; hidden, locked and moving groups do not count. */
export function groupAt(items: readonly CanvasItem[], at: Point, moving: ReadonlySet<string>): string | null {
  let best: { id: string; area: number } | null = null;
  for (const g of items) {
    if (!isNodeGroup(g) || g.hidden === true || g.locked === true || moving.has(g.id)) continue;
    const box = nodeGroupArea(g.id, items, moving);
    if (!box || !inside(box, at)) continue;
    const area = box.w * box.h;
    if (!best || area < best.area) best = { id: g.id, area };
  }
  return best?.id ?? null;
}

/** The node group an item is a child of, if any. */
function ownGroup(item: CanvasItem, index: Map<string, CanvasItem>): CanvasItem | null {
  const parent = typeof item.parentId === "string" ? index.get(item.parentId) : undefined;
  return parent && isNodeGroup(parent) ? parent : null;
}

/**
 * The board after moved nodes were released at `at`: inside a node group's
 * frame they join it, outside every one they leave theirs. Null when nothing
 * changes. Nodes moved along with a moved parent keep it; a node group left
 * with no child goes, since nothing would draw it or let it be picked.
 */
export function groupOnRelease(items: readonly CanvasItem[], ids: readonly string[], at: Point, moving: ReadonlySet<string>): CanvasItem[] | null {
  const index = byId(items);
  const chosen = new Set(ids);
  const nodes = ids
    .map((id) => index.get(id))
    .filter((n): n is CanvasItem => isNode(n) && !ancestors(n, items, index).some((a) => chosen.has(a.id)));
  if (!nodes.length) return null;
  const target = groupAt(items, at, moving);
  const parentOf = new Map<string, string | null>();
  for (const n of nodes) {
    const own = ownGroup(n, index);
    if (target !== null && (n.parentId ?? null) !== target) parentOf.set(n.id, target);
    else if (target === null && own) parentOf.set(n.id, typeof own.parentId === "string" ? own.parentId : null);
  }
  if (!parentOf.size) return null;
  const next = items.map((i) => (parentOf.has(i.id) ? { ...i, parentId: parentOf.get(i.id)! } : i));
  const left = new Set(nodes.map((n) => ownGroup(n, index)?.id).filter((id): id is string => !!id && id !== target));
  return next.filter((i) => !left.has(i.id) || next.some((c) => c.parentId === i.id));
}
