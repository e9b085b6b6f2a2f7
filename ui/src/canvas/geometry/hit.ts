// Finding places on a path: the nearest point of its outline, the nearest
// node, and a new node put into a segment without changing the curve.
import type { PathNode, Point } from "../model/types";
import { pointAt, segments } from "./nodes";

export const SAMPLES_PER_SEGMENT = 24;
/** The pen's reach in screen pixels; divided by the zoom for board units. */
export const PEN_REACH_PX = 11;

export interface NearestPoint {
  /** Index of the segment's start node. */
  i: number;
  /** Index of its end node (0 on the closing segment). */
  j: number;
  t: number;
  point: Point;
  dist: number;
}

/** The sample nearest to `p`, each segment sampled at t = 1/24 … 23/24; null without segments. */
export function nearestPoint(nodes: readonly PathNode[], closed: boolean, p: Point): NearestPoint | null {
  let best: NearestPoint | null = null;
  for (const s of segments(nodes, closed)) {
    for (let k = 1; k < SAMPLES_PER_SEGMENT; k++) {
      const t = k / SAMPLES_PER_SEGMENT;
      const q = pointAt(s, t);
      const d = Math.hypot(q.x - p.x, q.y - p.y);
      if (!best || d < best.dist) best = { i: s.i, j: s.j, t, point: q, dist: d };
    }
  }
  return best;
}

/** Index of the node closest to `p` within `reach`, or -1. */
export function nearestNode(nodes: readonly PathNode[], p: Point, reach: number): number {
  let best = -1;
  let bestDist = Infinity;
  nodes.forEach((n, i) => {
    const d = Math.hypot(n.x - p.x, n.y - p.y);
    if (d <= reach && d < bestDist) {
      best = i;
      bestDist = d;
    }
  });
  return best;
}

const lerp = (a: Point, b: Point, t: number): Point => ({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t });
const offset = (p: Point, from: Point): Point => ({ x: p.x - from.x, y: p.y - from.y });

/** A handle that was absent stays absent where the split leaves it at zero length. */
function keep(had: Point | null, next: Point): Point | null {
  return !had && Math.abs(next.x) < 1e-12 && Math.abs(next.y) < 1e-12 ? null : next;
}

export interface Inserted {
  nodes: PathNode[];
  /** Where the new node stands in the list. */
  index: number;
}

/**
 * Splits segment (i, i + 1), or the closing one, at t by de Casteljau: the
 * neighbours' facing handles become the outer construction points and the
 * new node takes the inner ones. On the closing segment the node is appended.
 */
export function insertNode(nodes: readonly PathNode[], closed: boolean, i: number, t: number): Inserted | null {
  const s = segments(nodes, closed).find((seg) => seg.i === i);
  if (!s) return null;
  const a = nodes[s.i]!;
  const b = nodes[s.j]!;
  let made: PathNode;
  let before = a;
  let after = b;
  if (s.straight) {
    const at = lerp(s.p0, s.p3, t);
    made = { x: at.x, y: at.y, h1: null, h2: null };
  } else {
    const q0 = lerp(s.p0, s.p1, t);
    const q1 = lerp(s.p1, s.p2, t);
    const q2 = lerp(s.p2, s.p3, t);
    const r0 = lerp(q0, q1, t);
    const r1 = lerp(q1, q2, t);
    const at = lerp(r0, r1, t);
    made = { x: at.x, y: at.y, h1: offset(r0, at), h2: offset(r1, at) };
    before = { ...a, h2: keep(a.h2, offset(q0, s.p0)) };
    after = { ...b, h1: keep(b.h1, offset(q2, s.p3)) };
  }
  const out = nodes.map((n, k) => (k === s.i ? before : k === s.j ? after : n));
  if (s.j === 0) return { nodes: [...out, made], index: out.length };
  out.splice(s.i + 1, 0, made);
  return { nodes: out, index: s.i + 1 };
}
