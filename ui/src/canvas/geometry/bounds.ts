// Exact bounds of a node list (curves bulge past their nodes), the
// normalising of a path item to its own box, and scaling items about a point.
import { CARD_W, cardWidth, clamp, num } from "../model/readers";
import type { Box, CanvasItem, ItemMask, PathNode } from "../model/types";
import { moveNodes, readNodes, scaleNodes, segments, type Segment } from "./nodes";

/** Roots in (0, 1) of the derivative of one coordinate of a cubic. */
function extremes(p0: number, p1: number, p2: number, p3: number): number[] {
  const a = -p0 + 3 * p1 - 3 * p2 + p3;
  const b = 2 * (p0 - 2 * p1 + p2);
  const c = p1 - p0;
  const roots: number[] = [];
  if (Math.abs(a) < 1e-12) {
    if (Math.abs(b) > 1e-12) roots.push(-c / b);
  } else {
    const d = b * b - 4 * a * c;
    if (d >= 0) {
      const s = Math.sqrt(d);
      roots.push((-b + s) / (2 * a), (-b - s) / (2 * a));
    }
  }
  return roots.filter((t) => t > 0 && t < 1);
}

function cubicAt(p0: number, p1: number, p2: number, p3: number, t: number): number {
  const u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

function widen(box: { x0: number; y0: number; x1: number; y1: number }, s: Segment): void {
  if (s.straight) return;
  for (const t of extremes(s.p0.x, s.p1.x, s.p2.x, s.p3.x)) {
    const x = cubicAt(s.p0.x, s.p1.x, s.p2.x, s.p3.x, t);
    box.x0 = Math.min(box.x0, x);
    box.x1 = Math.max(box.x1, x);
  }
  for (const t of extremes(s.p0.y, s.p1.y, s.p2.y, s.p3.y)) {
    const y = cubicAt(s.p0.y, s.p1.y, s.p2.y, s.p3.y, t);
    box.y0 = Math.min(box.y0, y);
    box.y1 = Math.max(box.y1, y);
  }
}

/** The box of the nodes widened by the extremes of every curved segment; null for no nodes. */
export function nodeBounds(nodes: readonly PathNode[], closed: boolean): Box | null {
  if (nodes.length === 0) return null;
  const box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  for (const n of nodes) {
    box.x0 = Math.min(box.x0, n.x);
    box.y0 = Math.min(box.y0, n.y);
    box.x1 = Math.max(box.x1, n.x);
    box.y1 = Math.max(box.y1, n.y);
  }
  for (const s of segments(nodes, closed)) widen(box, s);
  return { x: box.x0, y: box.y0, w: box.x1 - box.x0, h: box.y1 - box.y0 };
}

/** A path item whose nodes start at 0, 0: its corner moves by the box's (rounded), its size is the box's (rounded, at least 1). */
export function normalizePathItem(item: CanvasItem): CanvasItem {
  const nodes = readNodes(item.nodes);
  const box = nodeBounds(nodes, item.closed === true);
  if (!box) return { ...item, nodes };
  return {
    ...item,
    x: num(item.x, 0) + Math.round(box.x),
    y: num(item.y, 0) + Math.round(box.y),
    w: Math.max(1, Math.round(box.w)),
    h: Math.max(1, Math.round(box.h)),
    nodes: moveNodes(nodes, -box.x, -box.y),
  };
}

const about = (v: number, p: number, s: number): number => p + (v - p) * s;

function scaleMasks(item: CanvasItem, px: number, py: number, sx: number, sy: number): ItemMask[] | undefined {
  if (!Array.isArray(item.masks)) return undefined;
  // An adjustment layer's masks are in board units; everyone else's follow the item's corner.
  const board = item.type === "adjust";
  return item.masks.map((m) => {
    const nodes = readNodes(m.nodes);
    const scaled = board ? moveNodes(scaleNodes(moveNodes(nodes, -px, -py), sx, sy), px, py) : scaleNodes(nodes, sx, sy);
    return { ...m, nodes: scaled };
  });
}

/** The item scaled about (px, py) by sx, sy, with its masks. */
export function scaleItem(item: CanvasItem, px: number, py: number, sx: number, sy: number): CanvasItem {
  const ax = Math.abs(sx);
  const ay = Math.abs(sy);
  const masks = scaleMasks(item, px, py, sx, sy);
  const withMasks = (out: CanvasItem): CanvasItem => (masks ? { ...out, masks } : out);
  if (item.type === "stroke") {
    const points = (Array.isArray(item.points) ? item.points : []).map((p) =>
      Array.isArray(p) ? [Math.round(num(p[0], 0) * sx), Math.round(num(p[1], 0) * sy)] : p,
    );
    return withMasks({ ...item, ox: Math.round(about(num(item.ox, 0), px, sx)), oy: Math.round(about(num(item.oy, 0), py, sy)), points });
  }
  const x = about(num(item.x, 0), px, sx);
  const y = about(num(item.y, 0), py, sy);
  if (item.type === "path") {
    return withMasks({
      ...item,
      x,
      y,
      w: Math.max(1, num(item.w, 0) * ax),
      h: Math.max(1, num(item.h, 0) * ay),
      nodes: scaleNodes(readNodes(item.nodes), sx, sy),
    });
  }
  const out: CanvasItem = {
    ...item,
    x: Math.round(x),
    y: Math.round(y),
    w: Math.max(4, Math.round(num(item.w, 0) * ax)),
    h: Math.max(4, Math.round(num(item.h, 60) * ay)),
  };
  if (item.type === "gen") {
    // A card's width is bound to its zoom, so both follow the scale together.
    const k = clamp(num(item.k, 1) * Math.sqrt(ax * ay), 0.15, 8);
    out.k = k;
    out.w = cardWidth(num(out.w, CARD_W), k);
  }
  return withMasks(out);
}
