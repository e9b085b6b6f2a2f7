// The node list of a path: corners and Bézier nodes, its segments, and the
// edits of one node's type.
import type { PathNode, Point } from "../model/types";

const finite = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function readHandle(v: unknown): Point | null {
  if (!v || typeof v !== "object") return null;
  const h = v as Record<string, unknown>;
  return { x: finite(h.x), y: finite(h.y) };
}

/** A stored node as the geometry reads it: coordinates that are not numbers become 0, `r` only when positive. */
export function readNode(v: unknown): PathNode {
  const n = v && typeof v === "object" ? (v as Record<string, unknown>) : {};
  const node: PathNode = { x: finite(n.x), y: finite(n.y), h1: readHandle(n.h1), h2: readHandle(n.h2) };
  const r = finite(n.r);
  if (r > 0) node.r = r;
  return node;
}

export const readNodes = (v: unknown): PathNode[] => (Array.isArray(v) ? v.map(readNode) : []);

/** A closed path needs at least three nodes; fewer are drawn open. */
export const isClosed = (nodes: readonly PathNode[], closed: boolean): boolean => closed && nodes.length >= 3;

export interface Segment {
  /** Index of the start node. */
  i: number;
  /** Index of the end node. */
  j: number;
  p0: Point;
  p1: Point;
  p2: Point;
  p3: Point;
  straight: boolean;
}

/** Segment i → i + 1, and the closing one on a closed path. */
export function segments(nodes: readonly PathNode[], closed: boolean): Segment[] {
  const out: Segment[] = [];
  const count = isClosed(nodes, closed) ? nodes.length : nodes.length - 1;
  for (let i = 0; i < count; i++) {
    const j = (i + 1) % nodes.length;
    const a = nodes[i]!;
    const b = nodes[j]!;
    out.push({
      i,
      j,
      p0: { x: a.x, y: a.y },
      p1: { x: a.x + (a.h2?.x ?? 0), y: a.y + (a.h2?.y ?? 0) },
      p2: { x: b.x + (b.h1?.x ?? 0), y: b.y + (b.h1?.y ?? 0) },
      p3: { x: b.x, y: b.y },
      straight: !a.h2 && !b.h1,
    });
  }
  return out;
}

/** The point of a segment at t. */
export function pointAt(s: Segment, t: number): Point {
  if (s.straight) return { x: s.p0.x + (s.p3.x - s.p0.x) * t, y: s.p0.y + (s.p3.y - s.p0.y) * t };
  const u = 1 - t;
  const a = u * u * u;
  const b = 3 * u * u * t;
  const c = 3 * u * t * t;
  const d = t * t * t;
  return { x: a * s.p0.x + b * s.p1.x + c * s.p2.x + d * s.p3.x, y: a * s.p0.y + b * s.p1.y + c * s.p2.y + d * s.p3.y };
}

export type NodeType = "bezier" | "corner";

export const nodeType = (node: PathNode): NodeType => (node.h1 || node.h2 ? "bezier" : "corner");

/** The node without handles. */
export function makeCorner(nodes: readonly PathNode[], index: number): PathNode[] {
  return nodes.map((n, i) => (i === index ? { ...n, h1: null, h2: null } : n));
}

/** The node smooth: no radius, `h2` = (next − previous) / 6 and `h1` its opposite; an open end is its own neighbour. */
export function makeSmooth(nodes: readonly PathNode[], index: number, closed: boolean): PathNode[] {
  const node = nodes[index];
  if (!node) return [...nodes];
  const wrap = isClosed(nodes, closed);
  const at = (i: number) => (wrap ? nodes[(i + nodes.length) % nodes.length]! : nodes[Math.min(nodes.length - 1, Math.max(0, i))]!);
  const prev = at(index - 1);
  const next = at(index + 1);
  const h2 = { x: (next.x - prev.x) / 6, y: (next.y - prev.y) / 6 };
  const smooth: PathNode = { x: node.x, y: node.y, h1: { x: -h2.x, y: -h2.y }, h2 };
  return nodes.map((n, i) => (i === index ? smooth : n));
}

/** Positions and handles multiplied by sx, sy. */
export function scaleNodes(nodes: readonly PathNode[], sx: number, sy: number): PathNode[] {
  const scaled = (h: Point | null) => (h ? { x: h.x * sx, y: h.y * sy } : null);
  return nodes.map((n) => ({ ...n, x: n.x * sx, y: n.y * sy, h1: scaled(n.h1), h2: scaled(n.h2) }));
}

/** The nodes moved by dx, dy. */
export const moveNodes = (nodes: readonly PathNode[], dx: number, dy: number): PathNode[] => nodes.map((n) => ({ ...n, x: n.x + dx, y: n.y + dy }));

export const corner = (x: number, y: number): PathNode => ({ x, y, h1: null, h2: null });
