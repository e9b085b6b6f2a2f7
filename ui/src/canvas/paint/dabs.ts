// The dab line the brush and the eraser lay between two pointer positions,
// and the painted area a stroke grows into.
import type { Box, Point } from "../model/types";

/** Surface pixels per board unit of a brush stroke. */
export const STROKE_PX = 2;
/** The longest side a stroke's surface may take, in pixels. */
export const STROKE_MAX_PX = 8000;

/** Dab centres from `a` to `b`, every max(0.6, 0.25 × radius) pixels, both ends included. */
export function dabCentres(a: Point, b: Point, radius: number): Point[] {
  const spacing = Math.max(0.6, 0.25 * radius);
  const steps = Math.max(1, Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / spacing));
  const out: Point[] = [];
  for (let i = 0; i <= steps; i++) out.push({ x: a.x + ((b.x - a.x) * i) / steps, y: a.y + ((b.y - a.y) * i) / steps });
  return out;
}

/** Where a dab's colour starts to fade: full up to min(radius × hardness, radius − 0.01). */
export const dabInner = (radius: number, hardness: number): number => Math.max(0, Math.min(radius * hardness, radius - 0.01));

export type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** The colour at zero alpha, so the fade to the edge keeps its hue. */
function transparentOf(colour: string): string {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})/i.exec(colour.trim());
  if (!m) return "rgba(0, 0, 0, 0)";
  const hex = m[1]!.length === 3 ? [...m[1]!].map((c) => c + c).join("") : m[1]!;
  const n = Number.parseInt(hex, 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, 0)`;
}

/** One dab: a filled circle in the colour, running as a radial gradient to transparent at the radius. */
export function drawDab(ctx: Ctx2D, c: Point, radius: number, hardness: number, colour: string): void {
  const g = ctx.createRadialGradient(c.x, c.y, dabInner(radius, hardness), c.x, c.y, radius);
  g.addColorStop(0, colour);
  g.addColorStop(1, transparentOf(colour));
  ctx.fillStyle = g;
  ctx.beginPath();
  ctx.arc(c.x, c.y, radius, 0, Math.PI * 2);
  ctx.fill();
}

export function drawDabLine(ctx: Ctx2D, a: Point, b: Point, radius: number, hardness: number, colour: string): void {
  for (const c of dabCentres(a, b, radius)) drawDab(ctx, c, radius, hardness, colour);
}

/**
 * The painted area after a move, in board units: the previous area joined
 * with the points' bounds grown by radius + 2, no side longer than the
 * surface limit allows.
 */
export function paintedArea(prev: Box | null, points: readonly Point[], radius: number, pxPerUnit = STROKE_PX, maxPx = STROKE_MAX_PX): Box {
  const grow = radius + 2;
  let x0 = Math.min(...points.map((p) => p.x)) - grow;
  let y0 = Math.min(...points.map((p) => p.y)) - grow;
  let x1 = Math.max(...points.map((p) => p.x)) + grow;
  let y1 = Math.max(...points.map((p) => p.y)) + grow;
  if (prev) {
    x0 = Math.min(x0, prev.x);
    y0 = Math.min(y0, prev.y);
    x1 = Math.max(x1, prev.x + prev.w);
    y1 = Math.max(y1, prev.y + prev.h);
  }
  x0 = Math.floor(x0);
  y0 = Math.floor(y0);
  const limit = maxPx / pxPerUnit;
  return { x: x0, y: y0, w: Math.min(limit, Math.ceil(x1) - x0), h: Math.min(limit, Math.ceil(y1) - y0) };
}

/** The size of a layer's surface: its natural size scaled down so that the longer side is at most `max`. */
export function fittedSurface(w: number, h: number, max = 8192): { w: number; h: number } {
  const k = Math.min(1, max / Math.max(w, h, 1));
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}
