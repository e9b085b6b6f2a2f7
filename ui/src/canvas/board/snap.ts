// Snapping of moving boxes to other items, to guides and to equal spacings.
// Lines are the start, middle and end of a box on each axis; the closest
// pair within the threshold (7 screen pixels) wins. A target far along the
// other axis counts only when at most one continuous band of items lies
// between it and the moving box; otherwise it is hidden behind them.
import type { Box, CanvasGuide } from "../model/types";

export const SNAP_PX = 7;
export const EQUAL_BAND = 1.6;
/** Targets are looked for this far around the visible area. */
export const TARGET_MARGIN = 200;

export type Axis = "x" | "y";

/** A matched line: at `v` on `axis`, drawn from `from` to `to` along the other axis. */
export interface SnapLine {
  kind: "line";
  axis: Axis;
  v: number;
  from: number;
  to: number;
}

/** A gap between two boxes along `axis`, from `a` to `b`, drawn at `at` on the other axis. */
export interface SnapGap {
  kind: "gap";
  axis: Axis;
  a: number;
  b: number;
  at: number;
  /** Part of an equal spacing (rather than a plain distance). */
  equal: boolean;
}

export type SnapMark = SnapLine | SnapGap;

export interface SnapResult {
  dx: number;
  dy: number;
  marks: SnapMark[];
}

const start = (b: Box, axis: Axis): number => (axis === "x" ? b.x : b.y);
const size = (b: Box, axis: Axis): number => (axis === "x" ? b.w : b.h);
const end = (b: Box, axis: Axis): number => start(b, axis) + size(b, axis);
const other = (axis: Axis): Axis => (axis === "x" ? "y" : "x");

/** A box's three lines on the axis: start, middle, end. */
export const linesOf = (b: Box, axis: Axis): [number, number, number] => [start(b, axis), start(b, axis) + size(b, axis) / 2, end(b, axis)];

/** Whether the spans of two boxes overlap along the axis (touching counts). */
const spansMeet = (a: Box, b: Box, axis: Axis): boolean => start(a, axis) <= end(b, axis) && start(b, axis) <= end(a, axis);

/** Number of separate bands the intervals form once overlapping ones are merged. */
function bands(intervals: [number, number][]): number {
  const sorted = [...intervals].sort((p, q) => p[0] - q[0]);
  let count = 0;
  let reach = -Infinity;
  for (const [a, b] of sorted) {
    if (a > reach) count += 1;
    reach = Math.max(reach, b);
  }
  return count;
}

/**
 * Whether `target` is offered for snapping lines on `axis`: always when the
 * two overlap across the axis; otherwise when the items between them (in
 * the gap along the other axis, within the moving box's extent on this one)
 * form at most one continuous band.
 */
export function offered(moving: Box, target: Box, axis: Axis, all: readonly Box[]): boolean {
  const across = other(axis);
  if (spansMeet(moving, target, across)) return true;
  const below = end(moving, across) < start(target, across);
  const g0 = below ? end(moving, across) : end(target, across);
  const g1 = below ? start(target, across) : start(moving, across);
  const between: [number, number][] = [];
  for (const b of all) {
    if (b === target) continue;
    if (end(b, across) <= g0 || start(b, across) >= g1) continue;
    if (end(b, axis) < start(moving, axis) || start(b, axis) > end(moving, axis)) continue;
    between.push([Math.max(g0, start(b, across)), Math.min(g1, end(b, across))]);
  }
  return bands(between) <= 1;
}

interface AxisMatch {
  shift: number;
  /** The target boxes and guide values that matched at that shift. */
  hits: { v: number; box: Box | null }[];
}

/** The smallest shift within `threshold` that puts one of `moving` onto a target line or a guide. */
function alignAxis(moving: readonly number[], targets: readonly Box[], guides: readonly number[], axis: Axis, threshold: number): AxisMatch | null {
  let best: AxisMatch | null = null;
  const consider = (v: number, m: number, box: Box | null) => {
    const shift = v - m;
    if (Math.abs(shift) > threshold) return;
    if (!best || Math.abs(shift) < Math.abs(best.shift) - 1e-9) best = { shift, hits: [{ v, box }] };
    else if (Math.abs(shift - best.shift) < 1e-9) best.hits.push({ v, box });
  };
  for (const t of targets) for (const v of linesOf(t, axis)) for (const m of moving) consider(v, m, t);
  for (const v of guides) for (const m of moving) consider(v, m, null);
  return best;
}

/** Line marks of a match: each line runs across the moved box and the target it met. */
function lineMarks(match: AxisMatch, axis: Axis, moved: Box): SnapLine[] {
  const across = other(axis);
  const out: SnapLine[] = [];
  for (const h of match.hits) {
    const from = Math.min(start(moved, across), h.box ? start(h.box, across) : start(moved, across));
    const to = Math.max(end(moved, across), h.box ? end(h.box, across) : end(moved, across));
    if (!out.some((l) => l.v === h.v && l.from === from && l.to === to)) out.push({ kind: "line", axis, v: h.v, from, to });
  }
  return out;
}

interface EqualMatch {
  shift: number;
  gap: number;
  /** The pair of boxes whose gap the moving box repeats, and the box it now keeps that gap to. */
  pair: [Box, Box];
  next: Box;
}

/**
 * Equal spacing on `axis`: with two targets or more in line with the moving
 * box, their gaps (over 0.5 units) between neighbours are collected and the
 * box may shift so that its own gap to a target, after its end or before its
 * start, equals one of them; the smallest shift within `band` wins.
 */
export function equalSpacing(moving: Box, targets: readonly Box[], axis: Axis, band: number): EqualMatch | null {
  const across = other(axis);
  const row = targets.filter((t) => spansMeet(moving, t, across) && !spansMeet(moving, t, axis)).sort((a, b) => start(a, axis) - start(b, axis));
  if (row.length < 2) return null;
  const gaps: { gap: number; pair: [Box, Box] }[] = [];
  for (let i = 1; i < row.length; i++) {
    const gap = start(row[i]!, axis) - end(row[i - 1]!, axis);
    if (gap > 0.5) gaps.push({ gap, pair: [row[i - 1]!, row[i]!] });
  }
  let best: EqualMatch | null = null;
  for (const t of row) {
    for (const g of gaps) {
      const after = end(t, axis) + g.gap - start(moving, axis);
      const before = start(t, axis) - g.gap - end(moving, axis);
      for (const shift of [after, before]) {
        if (Math.abs(shift) > band) continue;
        if (!best || Math.abs(shift) < Math.abs(best.shift)) best = { shift, gap: g.gap, pair: g.pair, next: t };
      }
    }
  }
  return best;
}

const shifted = (b: Box, dx: number, dy: number): Box => ({ ...b, x: b.x + dx, y: b.y + dy });

function gapMark(a: Box, b: Box, axis: Axis, equal: boolean): SnapGap {
  const across = other(axis);
  const [first, second] = start(a, axis) <= start(b, axis) ? [a, b] : [b, a];
  const lo = Math.max(start(first, across), start(second, across));
  const hi = Math.min(end(first, across), end(second, across));
  const at = lo <= hi ? (lo + hi) / 2 : (start(second, across) + end(second, across)) / 2;
  return { kind: "gap", axis, a: end(first, axis), b: start(second, axis), at, equal };
}

/** The nearest neighbour on each side of the box along the axis, in line with it. */
function neighbourGaps(box: Box, targets: readonly Box[], axis: Axis): SnapGap[] {
  const across = other(axis);
  const inLine = targets.filter((t) => spansMeet(box, t, across));
  let before: Box | null = null;
  let after: Box | null = null;
  for (const t of inLine) {
    if (end(t, axis) <= start(box, axis) && (!before || end(t, axis) > end(before, axis))) before = t;
    if (start(t, axis) >= end(box, axis) && (!after || start(t, axis) < start(after, axis))) after = t;
  }
  return [before, after].filter((t): t is Box => t !== null).map((t) => gapMark(box, t, axis, false));
}

export interface MoveSnapInput {
  box: Box;
  targets: readonly Box[];
  guides: readonly CanvasGuide[];
  /** 7 screen pixels in board units. */
  threshold: number;
}

/** Where a moving box snaps: aligned lines first, equal spacing on an axis they left alone. */
export function snapMove({ box, targets, guides, threshold }: MoveSnapInput): SnapResult {
  const marks: SnapMark[] = [];
  const shift = { x: 0, y: 0 };
  const snapped = { x: false, y: false };
  for (const axis of ["x", "y"] as const) {
    const offer = targets.filter((t) => offered(box, t, axis, targets));
    const match = alignAxis(linesOf(box, axis), offer, guides.filter((g) => g.axis === axis).map((g) => g.v), axis, threshold);
    if (!match) continue;
    shift[axis] = match.shift;
    snapped[axis] = true;
  }
  const aligned = shifted(box, shift.x, shift.y);
  for (const axis of ["x", "y"] as const) {
    if (!snapped[axis]) continue;
    const offer = targets.filter((t) => offered(box, t, axis, targets));
    const match = alignAxis(linesOf(aligned, axis), offer, guides.filter((g) => g.axis === axis).map((g) => g.v), axis, 1e-6);
    if (match) marks.push(...lineMarks(match, axis, aligned));
  }
  for (const axis of ["x", "y"] as const) {
    if (snapped[axis]) continue;
    const eq = equalSpacing(shifted(box, shift.x, shift.y), targets, axis, EQUAL_BAND * threshold);
    if (!eq) continue;
    shift[axis] += eq.shift;
    snapped[axis] = true;
    const moved = shifted(box, shift.x, shift.y);
    marks.push(gapMark(eq.pair[0], eq.pair[1], axis, true), gapMark(moved, eq.next, axis, true));
  }
  const final = shifted(box, shift.x, shift.y);
  for (const axis of ["x", "y"] as const) if (!marks.some((m) => m.kind === "gap" && m.axis === axis)) marks.push(...neighbourGaps(final, targets, axis));
  return { dx: shift.x, dy: shift.y, marks };
}

/**
 * Snapping of edges that a resize moves: each axis's moving lines (board
 * values) against the lines of the targets and the guides.
 */
export function snapEdges(lines: { x: readonly number[]; y: readonly number[] }, box: Box, targets: readonly Box[], guides: readonly CanvasGuide[], threshold: number): SnapResult {
  const out: SnapResult = { dx: 0, dy: 0, marks: [] };
  for (const axis of ["x", "y"] as const) {
    if (lines[axis].length === 0) continue;
    const offer = targets.filter((t) => offered(box, t, axis, targets));
    const match = alignAxis(lines[axis], offer, guides.filter((g) => g.axis === axis).map((g) => g.v), axis, threshold);
    if (!match) continue;
    if (axis === "x") out.dx = match.shift;
    else out.dy = match.shift;
    out.marks.push(...lineMarks(match, axis, box));
  }
  return out;
}

/** A value (a guide, a point) snapped to the nearest item line on its axis within the threshold. */
export function snapValue(v: number, axis: Axis, targets: readonly Box[], threshold: number): number {
  let best = v;
  let dist = threshold;
  for (const t of targets)
    for (const line of linesOf(t, axis))
      if (Math.abs(line - v) <= dist) {
        dist = Math.abs(line - v);
        best = line;
      }
  return best;
}

/** The point snapped on both axes to item lines. */
export const snapPoint = (p: { x: number; y: number }, targets: readonly Box[], threshold: number): { x: number; y: number } => ({
  x: snapValue(p.x, "x", targets, threshold),
  y: snapValue(p.y, "y", targets, threshold),
});
