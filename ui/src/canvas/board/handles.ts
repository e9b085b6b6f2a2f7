// The handles of a selected item, in screen pixels that do not change with
// the zoom: eight resize handles, the rotation handle on its stem, the
// corner-radius handles, and the band along the edges where a press
// resizes. Geometry is worked out in the item's own turned frame.
import { clamp, effectiveRadius } from "../model/readers";
import type { Box, CanvasItem, Point } from "../model/types";

export const HANDLE_PX = 8;
export const HANDLE_HIT_PX = 20;
export const ROTATE_GAP_PX = 28;
export const ROTATE_STEM_PX = 22;
export const RADIUS_PX = 11;
export const EDGE_OUT_PX = 20;
export const EDGE_IN_MAX = 11;
export const SINGLE_HANDLE_PX = 14;
export const MULTI_HANDLE_PX = 10;

export const HANDLES = ["nw", "n", "ne", "e", "se", "s", "sw", "w"] as const;
export type Handle = (typeof HANDLES)[number];
export type Corner = "nw" | "ne" | "se" | "sw";

/** Where a handle sits on the unit box: 0, 0.5 or 1 on each axis. */
export const HANDLE_AT: Readonly<Record<Handle, [number, number]>> = {
  nw: [0, 0],
  n: [0.5, 0],
  ne: [1, 0],
  e: [1, 0.5],
  se: [1, 1],
  s: [0.5, 1],
  sw: [0, 1],
  w: [0, 0.5],
};

export const isHandle = (v: unknown): v is Handle => (HANDLES as readonly unknown[]).includes(v);

const rad = (deg: number) => (deg * Math.PI) / 180;

/** `p` turned by `deg` about `c`. */
export function turn(p: Point, c: Point, deg: number): Point {
  if (!deg) return { x: p.x, y: p.y };
  const a = rad(deg);
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  return { x: c.x + (p.x - c.x) * cos - (p.y - c.y) * sin, y: c.y + (p.x - c.x) * sin + (p.y - c.y) * cos };
}

export const centreOf = (b: Box): Point => ({ x: b.x + b.w / 2, y: b.y + b.h / 2 });

/** A board point in the box's own frame: turned back by the box's rotation about its centre. */
export const toLocal = (box: Box, rot: number, p: Point): Point => turn(p, centreOf(box), -rot);

/**
 * The handle whose edge band holds `p` (board units), or null: up to 20
 * screen pixels outside the box and up to min(11, a quarter of the side)
 * units inside it, in the item's turned frame; near two edges, the corner.
 * `topFromInside` lets the top edge count only inside the box (boards).
 */
export function edgeAt(box: Box, rot: number, p: Point, k: number, topFromInside = false): Handle | null {
  const q = toLocal(box, rot, p);
  const out = EDGE_OUT_PX / k;
  const inX = Math.min(EDGE_IN_MAX, box.w / 4);
  const inY = Math.min(EDGE_IN_MAX, box.h / 4);
  const x0 = box.x;
  const y0 = box.y;
  const x1 = box.x + box.w;
  const y1 = box.y + box.h;
  if (q.x < x0 - out || q.x > x1 + out || q.y < y0 - (topFromInside ? 0 : out) || q.y > y1 + out) return null;
  const left = q.x <= x0 + inX && q.x >= x0 - out;
  const right = q.x >= x1 - inX && q.x <= x1 + out;
  const top = q.y <= y0 + inY && q.y >= y0 - (topFromInside ? 0 : out);
  const bottom = q.y >= y1 - inY && q.y <= y1 + out;
  const inside = (v: number, a: number, b: number) => v >= a && v <= b;
  const h = left && !right ? "w" : right && !left ? "e" : left && right ? (q.x - x0 < x1 - q.x ? "w" : "e") : "";
  const v = top && !bottom ? "n" : bottom && !top ? "s" : top && bottom ? (q.y - y0 < y1 - q.y ? "n" : "s") : "";
  if (h && v) return (v + h) as Handle;
  if (h && inside(q.y, y0, y1)) return h as Handle;
  if (v && inside(q.x, x0, x1)) return v as Handle;
  return null;
}

/** The board point of a handle of a turned box. */
export function handlePoint(box: Box, rot: number, handle: Handle): Point {
  const [fx, fy] = HANDLE_AT[handle];
  return turn({ x: box.x + box.w * fx, y: box.y + box.h * fy }, centreOf(box), rot);
}

/** The largest corner radius the item allows. */
export const maxRadius = (item: CanvasItem): number => Math.floor(Math.min(Number(item.w) || 0, Number(item.h) || 0) / 2);

const ROUNDED = new Set(["rect", "frame", "img", "polygon"]);

/**
 * Where the corner-radius handles sit, as distances from each corner along
 * both sides (board units), or null when the item shows none: only above
 * zoom 0.4, with a largest radius of 6 or more, on items 34 × 34 or larger.
 */
export function radiusHandleInset(item: CanvasItem, k: number): number | null {
  if (!ROUNDED.has(item.type) || k <= 0.4) return null;
  const w = Number(item.w) || 0;
  const h = Number(item.h) || 0;
  const max = maxRadius(item);
  if (max < 6 || w < 34 || h < 34) return null;
  return clamp(Math.max(22 / k, effectiveRadius(item)), 0, max - 2);
}

/** The inward direction of a corner, as signs on each axis. */
export const INWARD: Readonly<Record<Corner, [number, number]>> = { nw: [1, 1], ne: [-1, 1], se: [-1, -1], sw: [1, -1] };

export const isCorner = (v: unknown): v is Corner => v === "nw" || v === "ne" || v === "se" || v === "sw";
