// SVG path data of a node list. A corner node with a radius is cut on both
// sides and the cut bridged by a quadratic curve through the node.
import type { PathNode, Point } from "../model/types";
import { isClosed, segments } from "./nodes";

/** Two decimals, without a negative zero. */
export function fmt(v: number): string {
  const s = v.toFixed(2);
  return s === "-0.00" ? "0.00" : s;
}

const pt = (p: Point): string => `${fmt(p.x)} ${fmt(p.y)}`;
const dist = (a: Point, b: Point): number => Math.hypot(b.x - a.x, b.y - a.y);
const toward = (from: Point, to: Point, d: number, len: number): Point => ({ x: from.x + ((to.x - from.x) * d) / len, y: from.y + ((to.y - from.y) * d) / len });

interface Cut {
  /** Where the cut begins, towards the previous node. */
  a: Point;
  /** Where it ends, towards the next node. */
  b: Point;
}

/** The cut of a rounded corner, or null when the node is drawn sharp. */
function cutOf(nodes: readonly PathNode[], i: number, closed: boolean): Cut | null {
  const node = nodes[i]!;
  if (!(node.r && node.r > 0) || node.h1 || node.h2) return null;
  const n = nodes.length;
  if (!closed && (i === 0 || i === n - 1)) return null;
  const prev = nodes[(i - 1 + n) % n]!;
  const next = nodes[(i + 1) % n]!;
  if (prev.h2 || next.h1) return null;
  const dp = dist(node, prev);
  const dn = dist(node, next);
  if (dp < 0.01 || dn < 0.01) return null;
  const u = Math.min(node.r, dp / 2, dn / 2);
  return { a: toward(node, prev, u, dp), b: toward(node, next, u, dn) };
}

/** The path data text of the nodes; a closed path needs three nodes at least. */
export function pathData(nodes: readonly PathNode[], closedFlag: boolean): string {
  if (nodes.length === 0) return "";
  if (nodes.length === 1) return `M${pt(nodes[0]!)}`;
  const closed = isClosed(nodes, closedFlag);
  const cuts = nodes.map((_, i) => cutOf(nodes, i, closed));
  const first = cuts[0];
  const parts = [`M${pt(first ? first.b : nodes[0]!)}`];
  for (const s of segments(nodes, closed)) {
    const cut = cuts[s.j];
    const end = cut ? cut.a : s.p3;
    parts.push(s.straight ? `L${pt(end)}` : `C${pt(s.p1)} ${pt(s.p2)} ${pt(end)}`);
    if (cut) parts.push(`Q${pt(s.p3)} ${pt(cut.b)}`);
  }
  if (closed && !first) parts.push("Z");
  return parts.join(" ");
}
