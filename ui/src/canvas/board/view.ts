// The board's view {x, y, k}: a board point (bx, by) shows at
// (bx × k + x, by × k + y) from the board area's top-left corner. Zooming
// keeps the point under the pointer where it is; fitting puts boxes into
// 88 % of the area.
import { clamp } from "../model/readers";
import type { Box, Point } from "../model/types";

export interface View {
  x: number;
  y: number;
  k: number;
}

export const K_MIN = 0.01;
export const K_MAX = 10;
export const WHEEL_STEP = 1.1;
export const FIT_SHARE = 0.88;
export const HOME: View = { x: 0, y: 0, k: 1 };

export const clampK = (k: number): number => clamp(Number.isFinite(k) ? k : 1, K_MIN, K_MAX);

export const toScreen = (v: View, p: Point): Point => ({ x: p.x * v.k + v.x, y: p.y * v.k + v.y });
export const toBoard = (v: View, p: Point): Point => ({ x: (p.x - v.x) / v.k, y: (p.y - v.y) / v.k });

/** The view zoomed by `factor` about the screen point `at`: the board point there stays there. */
export function zoomAt(v: View, at: Point, factor: number): View {
  const k = clampK(v.k * factor);
  const s = k / v.k;
  return { x: at.x - (at.x - v.x) * s, y: at.y - (at.y - v.y) * s, k };
}

/** The view moved by a screen delta. */
export const panBy = (v: View, dx: number, dy: number): View => ({ x: v.x + dx, y: v.y + dy, k: v.k });

/** The factor of `strength` wheel steps, towards zooming in for a negative delta. */
export const wheelFactor = (deltaY: number, strength: number): number => Math.pow(WHEEL_STEP, (deltaY < 0 ? 1 : -1) * strength);

/** The board area the view shows, in board units. */
export const visibleBoard = (v: View, width: number, height: number): Box => ({ x: -v.x / v.k, y: -v.y / v.k, w: width / v.k, h: height / v.k });

export interface FitLimits {
  kMax: number;
  kMin: number;
  /** Share of the area the box fills. */
  share?: number;
}

/** The view that shows `box` centred in an area of `width` × `height`, within the limits. */
export function fitBox(box: Box, width: number, height: number, limits: FitLimits): View {
  const share = limits.share ?? FIT_SHARE;
  const w = Math.max(box.w, 1);
  const h = Math.max(box.h, 1);
  const k = clamp(Math.min((width * share) / w, (height * share) / h), limits.kMin, limits.kMax);
  return { x: width / 2 - (box.x + box.w / 2) * k, y: height / 2 - (box.y + box.h / 2) * k, k };
}

/**
 * The view that brings `box` into sight: unchanged when the box is already
 * wholly in the area; else centred on it, zoomed out only as far as it must
 * be to fit (never in, so showing a thing keeps the scale the user chose).
 */
export function revealBox(v: View, box: Box, width: number, height: number): View {
  const seen = visibleBoard(v, width, height);
  if (box.x >= seen.x && box.y >= seen.y && box.x + box.w <= seen.x + seen.w && box.y + box.h <= seen.y + seen.h) return v;
  return fitBox(box, width, height, { kMin: K_MIN, kMax: v.k });
}

/** Show all: a selection fits with k at most 2, everything with k at most 1, never below 0.02. */
export const showAllLimits = (selection: boolean): FitLimits => ({ kMax: selection ? 2 : 1, kMin: 0.02 });
/** A board opened in fit mode. */
export const FIT_MODE_LIMITS: FitLimits = { kMax: 4, kMin: 0.02 };

/** A remembered view as the preferences keep it, or null when it is not one. */
export function readView(v: unknown): View | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const ok = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);
  if (!ok(r.x) || !ok(r.y) || !ok(r.k)) return null;
  return { x: r.x, y: r.y, k: clampK(r.k) };
}

export const sameView = (a: View, b: View): boolean => a.x === b.x && a.y === b.y && a.k === b.k;
