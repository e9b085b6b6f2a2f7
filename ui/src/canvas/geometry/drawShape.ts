// Drawing a new shape: the box of a drag, the style a new shape starts
// with, and the stamps that place a shape of a remembered size on a click.
import { parseNumberInput } from "../../core/numberInput";
import { ACCENT } from "../model/readers";
import type { CanvasItem, Point, ShapeType, SolidPaint } from "../model/types";
import { countOf, isOpenShape } from "./shapes";

export interface DragBox {
  x: number;
  y: number;
  w: number;
  h: number;
  /** Lines and arrows only. */
  diag?: 1 | -1;
  rev?: boolean;
}

export interface DragKeys {
  /** Square box: the larger of the two sides. */
  shift?: boolean;
  /** Ctrl or Cmd: the press point is the centre. */
  centre?: boolean;
}

/** The box dragged from `press` to `pointer`, whole units, at least 4 × 4 (1 × 1 for lines and arrows). */
export function dragBox(type: ShapeType, press: Point, pointer: Point, keys: DragKeys = {}): DragBox {
  let dx = pointer.x - press.x;
  let dy = pointer.y - press.y;
  if (keys.shift) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = (dx < 0 ? -1 : 1) * side;
    dy = (dy < 0 ? -1 : 1) * side;
  }
  const min = isOpenShape(type) ? 1 : 4;
  const x0 = keys.centre ? press.x - Math.abs(dx) : Math.min(press.x, press.x + dx);
  const y0 = keys.centre ? press.y - Math.abs(dy) : Math.min(press.y, press.y + dy);
  const w = keys.centre ? 2 * Math.abs(dx) : Math.abs(dx);
  const h = keys.centre ? 2 * Math.abs(dy) : Math.abs(dy);
  const box: DragBox = { x: Math.round(x0), y: Math.round(y0), w: Math.max(min, Math.round(w)), h: Math.max(min, Math.round(h)) };
  if (!isOpenShape(type)) return box;
  // The line runs along the drag; `rev` when the drag ended nearer the start the box gives it.
  const diag: 1 | -1 = dx * dy >= 0 ? 1 : -1;
  const start = diag === 1 ? { x: box.x, y: box.y } : { x: box.x, y: box.y + box.h };
  const end = diag === 1 ? { x: box.x + box.w, y: box.y + box.h } : { x: box.x + box.w, y: box.y };
  const near = (p: Point) => Math.hypot(pointer.x - p.x, pointer.y - p.y);
  return { ...box, diag, rev: near(start) < near(end) };
}

export type ShapeStyle = "solid" | "ghost";

export const shapeStyleOf = (setting: unknown): ShapeStyle => (setting === "ghost" ? "ghost" : "solid");

const off = (): SolidPaint => ({ on: false, color: ACCENT, opacity: 1, width: 2 });

/** A new shape in the box, styled by the document's `shapeStyle`; lines and arrows always in the ghost style. */
export function newShape(type: ShapeType, id: string, box: DragBox, style: ShapeStyle = "solid", count = 5): CanvasItem {
  const item: CanvasItem = { id, type, x: box.x, y: box.y, w: box.w, h: box.h, rot: 0 };
  if (isOpenShape(type)) {
    item.fill = { on: false, color: ACCENT, opacity: 1 };
    item.stroke = { on: true, color: ACCENT, opacity: 1, width: 8 };
    item.diag = box.diag ?? 1;
    if (box.rev) item.rev = true;
  } else if (style === "ghost") {
    item.fill = { on: true, color: ACCENT, opacity: 0.18 };
    item.stroke = { on: true, color: ACCENT, opacity: 1, width: 2 };
  } else {
    item.fill = { on: true, color: "#D8D8D8", opacity: 1 };
    item.stroke = off();
  }
  if (type === "rect" || type === "polygon") item.radius = 0;
  if (type === "polygon") item.sides = countOf(count);
  if (type === "star") item.rays = countOf(count);
  if (type === "arrow") {
    item.arrowStart = false;
    item.arrowEnd = true;
  }
  return item;
}

/** The count chosen while drawing, moved by the wheel one step at a time within 3..16. */
export const stepCount = (count: number, delta: number): number => Math.min(16, Math.max(3, countOf(count) + Math.sign(delta)));

export interface ShapePreset {
  w: number;
  h: number;
  on: boolean;
  /** Keep the ratio while editing. */
  lock: boolean;
  count: number;
}

const whole = (v: unknown, fallback: number): number =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(100000, Math.max(1, Math.round(v))) : fallback;

/** A kind's stored preset; without one 400 × 300, off. */
export function readPreset(v: unknown): ShapePreset {
  const p = v && typeof v === "object" ? (v as Record<string, unknown>) : {};
  return { w: whole(p.w, 400), h: whole(p.h, 300), on: p.on === true, lock: p.lock === true, count: countOf(p.count) };
}

/** Below this many screen pixels a drag counts as a click. */
export const CLICK_PX = 3;

/**
 * What a drag with a shape tool places: a click places the preset's size
 * centred on the press point when the preset is on, and nothing otherwise;
 * a longer drag draws its own box.
 */
export function shapeFromDrag(type: ShapeType, press: Point, pointer: Point, dragPx: number, preset: ShapePreset, keys: DragKeys = {}): DragBox | null {
  if (dragPx >= CLICK_PX) return dragBox(type, press, pointer, keys);
  if (!preset.on) return null;
  return stampBox(press, preset);
}

/** A box of the preset's size centred on the point. */
export function stampBox(at: Point, preset: Pick<ShapePreset, "w" | "h">): DragBox {
  return { x: Math.round(at.x - preset.w / 2), y: Math.round(at.y - preset.h / 2), w: preset.w, h: preset.h };
}

/**
 * A number typed into a preset field: a plain number, or "+n", "-n", "*n",
 * "/n" applied to the current value; null when it is no number above zero.
 */
export function presetValue(typed: string, current: number): number | null {
  const parsed = parseNumberInput(typed, current, 1);
  return parsed && parsed.value > 0 ? parsed.value : null;
}
