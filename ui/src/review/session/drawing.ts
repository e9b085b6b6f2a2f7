// The drawing tools and the pen: what a press, the moves and the release
// make of a drawing, and which note a new drawing joins.
import { BLENDS, DRAW_DEFAULTS, PALETTE, type Point, type ShapeKind } from "../model/session";
import { NEAR_S } from "../model/ops";

export const TOOLS = ["cursor", "blade", "brush", "line", "arrow", "rect", "ellipse", "text", "pin"] as const;
export type Tool = (typeof TOOLS)[number];
/** The tools that draw with a press and a drag. */
export const DRAG_TOOLS: readonly Tool[] = ["brush", "line", "arrow", "rect", "ellipse"];
export const isDrawTool = (t: Tool): boolean => t !== "cursor" && t !== "blade";

/** A line, arrow, rectangle or ellipse whose ends lie closer than this in both axes is no drawing. */
export const TINY = 0.004;

export type Blend = "normal" | (typeof BLENDS)[number];

export interface Pen {
  color: string;
  w: number;
  bw: number;
  size: number;
  hard: number;
  op: number;
  blend: Blend;
}

const num = (v: unknown, def: number, lo: number, hi: number): number =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : def;

/** The stored pen preference, each setting within its range or at its default. */
export function penOf(v: unknown): Pen {
  const r = (typeof v === "object" && v !== null ? v : {}) as Record<string, unknown>;
  return {
    color: typeof r.color === "string" && r.color !== "" ? r.color : DRAW_DEFAULTS.color,
    w: num(r.w, DRAW_DEFAULTS.w, 1, 64),
    bw: num(r.bw, DRAW_DEFAULTS.brushW, 1, 512),
    size: num(r.size, DRAW_DEFAULTS.size, 6, 96),
    hard: num(r.hard, DRAW_DEFAULTS.hard, 0, 1),
    op: num(r.op, DRAW_DEFAULTS.op, 0.05, 1),
    blend: BLENDS.includes(r.blend as (typeof BLENDS)[number]) ? (r.blend as Blend) : "normal",
  };
}

export { PALETTE };

export interface Draft {
  kind: ShapeKind;
  pts: Point[];
  color: string;
  w: number;
  op: number;
  hard?: number;
  blend?: Blend;
}

export function startDraft(tool: Tool, pen: Pen, at: Point): Draft | null {
  if (!DRAG_TOOLS.includes(tool)) return null;
  const base = { color: pen.color, op: pen.op };
  if (tool === "brush") return { ...base, kind: "brush", pts: [at], w: pen.bw, hard: pen.hard, blend: pen.blend };
  return { ...base, kind: tool as ShapeKind, pts: [at, at], w: pen.w };
}

export function moveDraft(d: Draft, at: Point): Draft {
  if (d.kind === "brush") return { ...d, pts: [...d.pts, at] };
  return { ...d, pts: [d.pts[0]!, at] };
}

/** The drawing a released draft gives, or null when a two-point shape did not move far enough. */
export function finishDraft(d: Draft): Record<string, unknown> | null {
  const { blend, ...rest } = d;
  const shape: Record<string, unknown> = { ...rest, ...(blend && blend !== "normal" ? { blend } : {}) };
  if (d.kind === "brush") {
    // A click with the brush leaves a dot.
    return d.pts.length === 1 ? { ...shape, pts: [d.pts[0], d.pts[0]] } : shape;
  }
  const [a, b] = d.pts;
  if (!a || !b || (Math.abs(a[0] - b[0]) < TINY && Math.abs(a[1] - b[1]) < TINY)) return null;
  const { hard: _h, ...plain } = shape;
  return plain;
}

export const textShape = (pen: Pen, at: Point, text: string): Record<string, unknown> | null =>
  text.trim() === "" ? null : { kind: "text", pts: [at], text: text.trim(), size: pen.size, color: pen.color, w: pen.w, op: pen.op };

export const pinShape = (pen: Pen, at: Point): Record<string, unknown> => ({ kind: "pin", pts: [at], color: pen.color, w: pen.w, op: pen.op });

/** The selected note takes a new drawing when it lies within 0.02 s of the time; otherwise a new note is made. */
export function noteToJoin(selected: { id: string; t: number } | null, t: number): string | null {
  return selected && Math.abs(selected.t - t) <= NEAR_S + 1e-9 ? selected.id : null;
}
