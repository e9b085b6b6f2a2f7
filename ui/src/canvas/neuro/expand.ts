// The geometry of a generative expand: the new size, the part of the old
// picture that stays, and the feather of the seam between them.
import type { Box } from "../model/types";

export interface Margins {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface ExpandPlan {
  w: number;
  h: number;
  /** The region of the new size that keeps the old picture. */
  keep: Box;
  feather: number;
}

const SIDES = ["left", "top", "right", "bottom"] as const;

const side = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The stored margins, each missing or broken one read as 0. */
export function readMargins(raw: unknown): Margins {
  const f = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return { left: side(f.left), top: side(f.top), right: side(f.right), bottom: side(f.bottom) };
}

/** Something is to be expanded when any margin is above 0. */
export const hasExpand = (m: Margins): boolean => SIDES.some((s) => m[s] > 0);

export function expandFeather(w: number, h: number, m: Margins): number {
  const base = Math.min(40, Math.max(20, Math.round(Math.min(Math.abs(w), Math.abs(h)) * 0.08)));
  const positive = SIDES.map((s) => m[s]).filter((v) => v > 0);
  if (!positive.length) return base;
  return Math.max(4, Math.min(base, Math.round(0.6 * Math.min(...positive))));
}

/** The plan for a target whose bounds already include the margins. */
export function expandPlan(bounds: Box, m: Margins): ExpandPlan {
  const w = Math.max(8, Math.round(bounds.w));
  const h = Math.max(8, Math.round(bounds.h));
  const keep = { x: m.left, y: m.top, w: Math.max(1, w - m.left - m.right), h: Math.max(1, h - m.top - m.bottom) };
  return { w, h, keep, feather: expandFeather(w, h, m) };
}

/** The kept rectangle shrunk by half the feather on each side: the generated picture shows outside it. */
export function featherHole(plan: ExpandPlan): Box {
  const k = plan.feather / 2;
  return { x: plan.keep.x + k, y: plan.keep.y + k, w: Math.max(0, plan.keep.w - 2 * k), h: Math.max(0, plan.keep.h - 2 * k) };
}
