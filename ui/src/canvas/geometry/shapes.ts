// The six parametric shapes inside their box 0..w, 0..h, as node lists:
// what the board draws, what a shape becomes when converted into a path,
// and the outlines other parts make from two corners.
import { effectiveRadius, effectiveStroke, itemBox, num } from "../model/readers";
import type { CanvasItem, PathNode, Point, ShapeType } from "../model/types";
import { SHAPE_TYPES } from "../model/types";
import { corner, moveNodes } from "./nodes";
import { pathData } from "./pathData";

/** The circle constant of a cubic quarter arc. */
export const KAPPA = 0.5522847498;
export const STAR_INNER = 0.45;

export const isShape = (type: string): type is ShapeType => (SHAPE_TYPES as readonly string[]).includes(type);

/** Polygon sides and star rays: a whole number 3..16, 5 when missing or invalid. */
export function countOf(v: unknown): number {
  return typeof v === "number" && Number.isInteger(v) && v >= 3 && v <= 16 ? v : 5;
}

export interface ShapeParams {
  radius?: number;
  sides?: number;
  rays?: number;
  /** Lines and arrows: 1 from the top-left corner to the bottom-right, −1 from the bottom-left to the top-right. */
  diag?: number;
  rev?: boolean;
}

function rectNodes(w: number, h: number, radius: number): PathNode[] {
  const r = Math.max(0, Math.min(radius, Math.min(w, h) / 2));
  if (r <= 0) return [corner(0, 0), corner(w, 0), corner(w, h), corner(0, h)];
  const k = KAPPA * r;
  const n = (x: number, y: number, h1: Point | null, h2: Point | null): PathNode => ({ x, y, h1, h2 });
  return [
    n(r, 0, { x: -k, y: 0 }, null),
    n(w - r, 0, null, { x: k, y: 0 }),
    n(w, r, { x: 0, y: -k }, null),
    n(w, h - r, null, { x: 0, y: k }),
    n(w - r, h, { x: k, y: 0 }, null),
    n(r, h, null, { x: -k, y: 0 }),
    n(0, h - r, { x: 0, y: k }, null),
    n(0, r, null, { x: 0, y: -k }),
  ];
}

function ellipseNodes(w: number, h: number): PathNode[] {
  const rx = Math.max(0.5, w / 2);
  const ry = Math.max(0.5, h / 2);
  const cx = w / 2;
  const cy = h / 2;
  const kx = KAPPA * rx;
  const ky = KAPPA * ry;
  return [
    { x: cx, y: cy - ry, h1: { x: -kx, y: 0 }, h2: { x: kx, y: 0 } },
    { x: cx + rx, y: cy, h1: { x: 0, y: -ky }, h2: { x: 0, y: ky } },
    { x: cx, y: cy + ry, h1: { x: kx, y: 0 }, h2: { x: -kx, y: 0 } },
    { x: cx - rx, y: cy, h1: { x: 0, y: ky }, h2: { x: 0, y: -ky } },
  ];
}

/** Points on the unit circle from −90°, evenly spaced (alternating radii for a star), stretched to fill the box. */
function ringPoints(count: number, w: number, h: number, inner: number | null): Point[] {
  const n = inner === null ? count : count * 2;
  const raw: Point[] = [];
  for (let i = 0; i < n; i++) {
    const a = -Math.PI / 2 + (i * 2 * Math.PI) / n;
    const r = inner !== null && i % 2 === 1 ? inner : 1;
    raw.push({ x: Math.cos(a) * r, y: Math.sin(a) * r });
  }
  const xs = raw.map((p) => p.x);
  const ys = raw.map((p) => p.y);
  const x0 = Math.min(...xs);
  const y0 = Math.min(...ys);
  const sw = Math.max(...xs) - x0 || 1;
  const sh = Math.max(...ys) - y0 || 1;
  return raw.map((p) => ({ x: ((p.x - x0) / sw) * w, y: ((p.y - y0) / sh) * h }));
}

/** A polygon with each corner cut by min(radius, half of each side), bridged by a cubic equal to the quadratic through the corner. */
function roundedPolygon(points: readonly Point[], radius: number): PathNode[] {
  const n = points.length;
  const out: PathNode[] = [];
  for (let i = 0; i < n; i++) {
    const c = points[i]!;
    const prev = points[(i - 1 + n) % n]!;
    const next = points[(i + 1) % n]!;
    const dp = Math.hypot(prev.x - c.x, prev.y - c.y);
    const dn = Math.hypot(next.x - c.x, next.y - c.y);
    const u = Math.min(radius, dp / 2, dn / 2);
    if (!(u > 0.01) || dp < 0.01 || dn < 0.01) {
      out.push(corner(c.x, c.y));
      continue;
    }
    const a = { x: c.x + ((prev.x - c.x) * u) / dp, y: c.y + ((prev.y - c.y) * u) / dp };
    const b = { x: c.x + ((next.x - c.x) * u) / dn, y: c.y + ((next.y - c.y) * u) / dn };
    out.push({ x: a.x, y: a.y, h1: null, h2: { x: ((c.x - a.x) * 2) / 3, y: ((c.y - a.y) * 2) / 3 } });
    out.push({ x: b.x, y: b.y, h1: { x: ((c.x - b.x) * 2) / 3, y: ((c.y - b.y) * 2) / 3 }, h2: null });
  }
  return out;
}

function lineEnds(w: number, h: number, diag: number, rev: boolean): [Point, Point] {
  const ends: [Point, Point] = diag === -1 ? [{ x: 0, y: h }, { x: w, y: 0 }] : [{ x: 0, y: 0 }, { x: w, y: h }];
  return rev ? [ends[1], ends[0]] : ends;
}

/** The outline of a shape of size w × h, in its own box. */
export function shapeNodesIn(type: ShapeType, w: number, h: number, p: ShapeParams = {}): PathNode[] {
  switch (type) {
    case "rect":
      return rectNodes(w, h, num(p.radius, 0));
    case "ellipse":
      return ellipseNodes(w, h);
    case "polygon": {
      const points = ringPoints(countOf(p.sides), w, h, null);
      const r = num(p.radius, 0);
      return r > 0 ? roundedPolygon(points, r) : points.map((q) => corner(q.x, q.y));
    }
    case "star":
      return ringPoints(countOf(p.rays), w, h, STAR_INNER).map((q) => corner(q.x, q.y));
    case "line":
    case "arrow":
      return lineEnds(w, h, p.diag === -1 ? -1 : 1, p.rev === true).map((q) => corner(q.x, q.y));
  }
}

/**
 * The outline maker: a shape of `type` in the box from (x0, y0) to (x1, y1),
 * in the coordinates given. A line runs from the first corner to the second.
 */
export function shapeOutline(type: ShapeType, x0: number, y0: number, x1: number, y1: number, p: ShapeParams = {}): PathNode[] {
  const left = Math.min(x0, x1);
  const top = Math.min(y0, y1);
  const w = Math.abs(x1 - x0);
  const h = Math.abs(y1 - y0);
  if (type === "line" || type === "arrow") return [corner(x0, y0), corner(x1, y1)];
  return moveNodes(shapeNodesIn(type, w, h, p), left, top);
}

export const isOpenShape = (type: string): boolean => type === "line" || type === "arrow";

function paramsOf(item: CanvasItem): ShapeParams {
  const out: ShapeParams = { radius: effectiveRadius(item), diag: item.diag === -1 ? -1 : 1, rev: item.rev === true };
  if (item.type === "polygon") out.sides = countOf(item.sides);
  if (item.type === "star") out.rays = countOf(item.rays);
  return out;
}

/** A shape item's outline, relative to its corner. */
export function shapeNodes(item: CanvasItem): PathNode[] {
  if (!isShape(item.type)) return [];
  const { w, h } = itemBox(item);
  return shapeNodesIn(item.type, w, h, paramsOf(item));
}

/** The path data a shape item is drawn with, in its own box. */
export const shapePathData = (item: CanvasItem): string => pathData(shapeNodes(item), !isOpenShape(item.type));

export interface ArrowHead {
  tip: Point;
  left: Point;
  right: Point;
}

/** Head length max(9, 3.4 × stroke width), half width 0.52 × that. */
export const arrowHeadLength = (strokeWidth: number): number => Math.max(9, 3.4 * strokeWidth);

/** The heads of an arrow item: at its end unless `arrowEnd` is false, at its start when `arrowStart` is true. */
export function arrowHeads(item: CanvasItem): ArrowHead[] {
  if (item.type !== "arrow") return [];
  const [start, end] = shapeNodes(item) as [PathNode, PathNode];
  const len = arrowHeadLength(num(effectiveStroke(item).width, 2));
  const head = (tip: Point, from: Point): ArrowHead => {
    const d = Math.hypot(tip.x - from.x, tip.y - from.y) || 1;
    const ux = (tip.x - from.x) / d;
    const uy = (tip.y - from.y) / d;
    const bx = tip.x - ux * len;
    const by = tip.y - uy * len;
    const half = 0.52 * len;
    return { tip: { x: tip.x, y: tip.y }, left: { x: bx - uy * half, y: by + ux * half }, right: { x: bx + uy * half, y: by - ux * half } };
  };
  const heads: ArrowHead[] = [];
  if (item.arrowEnd !== false) heads.push(head(end, start));
  if (item.arrowStart === true) heads.push(head(start, end));
  return heads;
}

/** The width of a shape's invisible hit outline. */
export const hitOutlineWidth = (strokeWidth: number): number => Math.max(14, strokeWidth + 12);

/**
 * The shape as a path item: same id, place and style, `closed` false only
 * for lines and arrows, and `wasShape` recording where it came from.
 */
export function shapeToPath(item: CanvasItem): CanvasItem {
  if (!isShape(item.type)) return item;
  const nodes = shapeNodes(item);
  const { type, sides, rays, radius, diag, rev, arrowStart, arrowEnd, ...rest } = item;
  void diag;
  void rev;
  void arrowStart;
  void arrowEnd;
  const wasShape: Record<string, unknown> = { type };
  if (sides !== undefined) wasShape.sides = sides;
  if (rays !== undefined) wasShape.rays = rays;
  if (radius !== undefined) wasShape.radius = radius;
  return { ...rest, type: "path", nodes, closed: !isOpenShape(type), wasShape };
}
