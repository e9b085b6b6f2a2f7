// The pen tool's path while it is being drawn: clicks add corners, a drag
// right after a click pulls the new node's handles, a click on the first
// node closes it; and the pen's reach on an existing path.
import type { CanvasItem, PathNode, Point } from "../model/types";
import { nearestNode, insertNode, nearestPoint, PEN_REACH_PX } from "./hit";
import { corner, readNodes } from "./nodes";
import { drawnPath } from "./pencil";

export interface PenDraft {
  nodes: PathNode[];
  closed: boolean;
}

export const emptyDraft = (): PenDraft => ({ nodes: [], closed: false });

/** `p` moved onto the nearest multiple of 45° as seen from `from`, at the same distance. */
export function snap45(from: Point, p: Point): Point {
  const d = Math.hypot(p.x - from.x, p.y - from.y);
  const step = Math.PI / 4;
  const a = Math.round(Math.atan2(p.y - from.y, p.x - from.x) / step) * step;
  return { x: from.x + Math.cos(a) * d, y: from.y + Math.sin(a) * d };
}

/** A click at `p` (board units) with the view at `zoom`: closes the path on its first node, else adds a corner. */
export function penClick(draft: PenDraft, p: Point, zoom: number, shift = false): PenDraft {
  if (draft.closed) return draft;
  const first = draft.nodes[0];
  const reach = PEN_REACH_PX / (zoom > 0 ? zoom : 1);
  if (first && draft.nodes.length > 2 && Math.hypot(p.x - first.x, p.y - first.y) <= reach) return { nodes: draft.nodes, closed: true };
  const last = draft.nodes[draft.nodes.length - 1];
  const at = shift && last ? snap45(last, p) : p;
  return { nodes: [...draft.nodes, corner(at.x, at.y)], closed: false };
}

/** Dragging right after a click: the new node's outgoing handle follows the pointer, the incoming one mirrors it. */
export function penDrag(draft: PenDraft, p: Point): PenDraft {
  const last = draft.nodes[draft.nodes.length - 1];
  if (!last || draft.closed) return draft;
  const h2 = { x: p.x - last.x, y: p.y - last.y };
  return { nodes: [...draft.nodes.slice(0, -1), { ...last, h1: { x: -h2.x, y: -h2.y }, h2 }], closed: false };
}

/** The finished path (Enter finishes it open), or null with fewer than two nodes. */
export function penFinish(draft: PenDraft, id: string, items: readonly CanvasItem[] = []): CanvasItem | null {
  return draft.nodes.length < 2 ? null : drawnPath(id, draft.nodes, draft.closed, items);
}

export type PenHit = { kind: "node"; index: number } | { kind: "insert"; index: number; nodes: PathNode[] };

/**
 * The pen on an existing path at `p`, relative to the path's corner: a node
 * within reach is taken for dragging; otherwise a node is put into the
 * nearest segment there.
 */
export function penOnPath(path: CanvasItem, p: Point, zoom: number): PenHit | null {
  const nodes = readNodes(path.nodes);
  const closed = path.closed === true;
  const index = nearestNode(nodes, p, PEN_REACH_PX / (zoom > 0 ? zoom : 1));
  if (index >= 0) return { kind: "node", index };
  const near = nearestPoint(nodes, closed, p);
  if (!near) return null;
  const made = insertNode(nodes, closed, near.i, near.t);
  return made ? { kind: "insert", index: made.index, nodes: made.nodes } : null;
}
