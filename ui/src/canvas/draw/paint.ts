// Paints as the board draws them: solid colours with their opacity, CSS
// gradients for boxes drawn as elements, and the parts of SVG gradients
// and picture patterns for shapes.
import { clamp, num, paintOn, pictureMode, pictureScale, sortedStops } from "../model/readers";
import type { Gradient, Paint, PicturePaint, SolidPaint } from "../model/types";

const HEX = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;

/** The colour as rgba() with the opacity applied; an unreadable colour is the accent. */
export function rgba(color: unknown, opacity = 1): string {
  const m = typeof color === "string" ? HEX.exec(color.trim()) : null;
  const hex = m ? (m[1]!.length === 3 ? [...m[1]!].map((c) => c + c).join("") : m[1]!) : "f2a33c";
  const n = Number.parseInt(hex, 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${Math.round(clamp(opacity, 0, 1) * 1000) / 1000})`;
}

export const isGradient = (p: Paint | null | undefined): p is Extract<Paint, { type: "gradient" }> => !!p && p.type === "gradient" && !!(p as { gradient?: unknown }).gradient;
export const isPicture = (p: Paint | null | undefined): p is PicturePaint => !!p && p.type === "picture";
export const isSolid = (p: Paint | null | undefined): p is SolidPaint => !!p && p.type !== "gradient" && p.type !== "picture";

/** The colour a solid paint draws, or null when it is off or not solid. */
export function solidColour(p: Paint | null | undefined): string | null {
  if (!paintOn(p) || !isSolid(p)) return null;
  return rgba(p.color, num(p.opacity, 1));
}

export interface GradientStopOut {
  offset: number;
  color: string;
}

export const gradientStops = (g: Gradient): GradientStopOut[] =>
  sortedStops(g).map((s) => ({ offset: clamp(num(s.pos, 0), 0, 1), color: rgba(s.color, num(s.opacity, 1)) }));

/**
 * The gradient as a CSS background for a box of w × h: its points are
 * fractions of the box; a linear gradient's stops are placed along the CSS
 * gradient line so they land where the points say.
 */
export function gradientCss(g: Gradient, w: number, h: number): string {
  const stops = gradientStops(g);
  const x1 = num(g.x1, 0) * w;
  const y1 = num(g.y1, 0.5) * h;
  const x2 = num(g.x2, 1) * w;
  const y2 = num(g.y2, 0.5) * h;
  const list = (map: (o: number) => number, unit: string) => stops.map((s) => `${s.color} ${Math.round(map(s.offset) * 10000) / 100}${unit}`).join(", ");
  if (g.kind === "radial") {
    const r = Math.max(0.5, Math.hypot(x2 - x1, y2 - y1));
    return `radial-gradient(circle ${r}px at ${x1}px ${y1}px, ${list((o) => o, "%")})`;
  }
  if (g.kind === "angular") {
    const from = (Math.atan2(y2 - y1, x2 - x1) * 180) / Math.PI + 90;
    return `conic-gradient(from ${Math.round(from * 100) / 100}deg at ${x1}px ${y1}px, ${list((o) => o, "%")})`;
  }
  const dx = x2 - x1;
  const dy = y2 - y1;
  const len = Math.hypot(dx, dy) || 1;
  const ux = dx / len;
  const uy = dy / len;
  // CSS measures its gradient line through the centre, long enough for the corners.
  const line = Math.abs(w * ux) + Math.abs(h * uy) || 1;
  const at = (px: number, py: number) => ((px - w / 2) * ux + (py - h / 2) * uy) / line + 0.5;
  const t1 = at(x1, y1);
  const t2 = at(x2, y2);
  const angle = (Math.atan2(ux, -uy) * 180) / Math.PI;
  return `linear-gradient(${Math.round(angle * 100) / 100}deg, ${list((o) => t1 + o * (t2 - t1), "%")})`;
}

/** The CSS background of a fill on a box, or "" when it shows nothing (off, or a picture drawn apart). */
export function fillBackground(p: Paint | null | undefined, w: number, h: number): string {
  if (!paintOn(p)) return "";
  if (isGradient(p)) return gradientCss(p.gradient, w, h);
  const c = solidColour(p);
  return c ? `linear-gradient(${c}, ${c})` : "";
}

export interface PictureLayout {
  /** Placement of the picture (or of the first tile) inside the box, in box units. */
  x: number;
  y: number;
  w: number;
  h: number;
  /** How the picture is fitted into that placement. */
  fit: "contain" | "cover";
  /** For tiling: the size of one copy; the copies start at x, y. */
  tile: { w: number; h: number } | null;
}

/** The size that covers a w × h box at scale s, for a picture of aspect a (width / height) when known. */
export function coveringSize(w: number, h: number, s: number, aspect?: number): { w: number; h: number } {
  if (!aspect || !Number.isFinite(aspect) || aspect <= 0) return { w: w * s, h: h * s };
  return { w: Math.max(w, h * aspect) * s, h: Math.max(h, w / aspect) * s };
}

/**
 * Where a picture fill draws inside a w × h box: "fit" shows the whole
 * picture inside the box, "fill" and "crop" centre the covering size moved
 * by ox, oy, "tile" repeats copies of the covering size over `repeat`.
 */
export function picturePlacement(p: PicturePaint, w: number, h: number, aspect?: number): PictureLayout {
  const mode = pictureMode(p);
  if (mode === "fit") {
    if (!aspect || !Number.isFinite(aspect) || aspect <= 0) return { x: 0, y: 0, w, h, fit: "contain", tile: null };
    const fw = Math.min(w, h * aspect);
    const fh = fw / aspect;
    return { x: (w - fw) / 2, y: (h - fh) / 2, w: fw, h: fh, fit: "contain", tile: null };
  }
  const cover = coveringSize(w, h, pictureScale(p), aspect);
  if (mode === "tile") {
    const repeat = Math.max(1, num(p.repeat, 3));
    return { x: 0, y: 0, w, h, fit: "cover", tile: { w: Math.max(8, cover.w / repeat), h: Math.max(8, cover.h / repeat) } };
  }
  return { x: (w - cover.w) / 2 + num(p.ox, 0), y: (h - cover.h) / 2 + num(p.oy, 0), w: cover.w, h: cover.h, fit: "cover", tile: null };
}
