// A freehand trail into a smooth path: points collected as the pencil
// moves, thinned by Ramer–Douglas–Peucker, then given Catmull–Rom handles.
import { segmentDistance } from "../../core/geometry";
import { ACCENT } from "../model/readers";
import { frameAround, itemBounds } from "../model/tree";
import type { CanvasItem, PathNode, Point } from "../model/types";
import { normalizePathItem } from "./bounds";
import { corner } from "./nodes";

export const PENCIL_STEP = 2;
export const PENCIL_TOLERANCE = 1.6;
const HANDLE = 0.5 / 3;

/** The trail with `p` added (rounded) when it is more than 2 units, in x plus y, from the last point. */
export function addTrailPoint(trail: readonly Point[], p: Point): Point[] {
  const q = { x: Math.round(p.x), y: Math.round(p.y) };
  const last = trail[trail.length - 1];
  if (last && Math.abs(q.x - last.x) + Math.abs(q.y - last.y) <= PENCIL_STEP) return [...trail];
  return [...trail, q];
}

/** The points Ramer–Douglas–Peucker keeps at the given tolerance. */
export function simplify(points: readonly Point[], tolerance: number = PENCIL_TOLERANCE): Point[] {
  if (points.length < 3) return [...points];
  const keep = new Array<boolean>(points.length).fill(false);
  keep[0] = true;
  keep[points.length - 1] = true;
  const stack: [number, number][] = [[0, points.length - 1]];
  while (stack.length) {
    const [from, to] = stack.pop()!;
    let far = -1;
    let farDist = 0;
    for (let i = from + 1; i < to; i++) {
      const d = segmentDistance(points[i]!, points[from]!, points[to]!);
      if (d > farDist) {
        far = i;
        farDist = d;
      }
    }
    if (far >= 0 && farDist > tolerance) {
      keep[far] = true;
      stack.push([from, far], [far, to]);
    }
  }
  return points.filter((_, i) => keep[i]);
}

/** Handles ±(next − previous) × 0.5 / 3 at every node; an open path's ends take themselves as the missing neighbour. */
export function smoothNodes(points: readonly Point[], closed: boolean): PathNode[] {
  const n = points.length;
  if (n < 3) return points.map((p) => corner(p.x, p.y));
  return points.map((p, i) => {
    const prev = closed ? points[(i - 1 + n) % n]! : points[Math.max(0, i - 1)]!;
    const next = closed ? points[(i + 1) % n]! : points[Math.min(n - 1, i + 1)]!;
    const h = { x: (next.x - prev.x) * HANDLE, y: (next.y - prev.y) * HANDLE };
    return {
      x: p.x,
      y: p.y,
      h1: closed || i > 0 ? { x: -h.x, y: -h.y } : null,
      h2: closed || i < n - 1 ? h : null,
    };
  });
}

/** The nodes of a closed trail (a lasso), or null when fewer than three points are left. */
export function closedTrailNodes(trail: readonly Point[], tolerance: number = PENCIL_TOLERANCE): PathNode[] | null {
  const kept = simplify(trail, tolerance);
  const first = kept[0];
  const last = kept[kept.length - 1];
  if (kept.length > 1 && first && last && Math.hypot(last.x - first.x, last.y - first.y) <= tolerance) kept.pop();
  return kept.length < 3 ? null : smoothNodes(kept, true);
}

/**
 * A new drawn path of the accent stroke, normalised to its own box and put
 * into the smallest visible, unlocked frame of `items` that holds it; a
 * closed one is filled light grey, an open one not at all.
 */
export function drawnPath(id: string, nodes: PathNode[], closed: boolean, items: readonly CanvasItem[]): CanvasItem {
  const path = normalizePathItem({
    id,
    type: "path",
    x: 0,
    y: 0,
    w: 1,
    h: 1,
    rot: 0,
    nodes,
    closed,
    fill: closed ? { on: true, color: "#D8D8D8", opacity: 1 } : { on: false, color: ACCENT, opacity: 1 },
    stroke: { on: true, color: ACCENT, opacity: 1, width: 2.5 },
  });
  return { ...path, parentId: frameAround(itemBounds(path, items), items)?.id ?? null };
}

/** The open path a released pencil makes from a trail of at least two points; `markup` for the markup pencil. */
export function pencilPath(trail: readonly Point[], id: string, items: readonly CanvasItem[] = [], markup = false): CanvasItem | null {
  if (trail.length < 2) return null;
  const path = drawnPath(id, smoothNodes(simplify(trail), false), false, items);
  return markup ? { ...path, markup: true } : path;
}
