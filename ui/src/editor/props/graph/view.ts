// The geometry of the graph: value axis, screen mapping, the points drawn
// per row and the snapping of dragged keys. Pure, so the component only
// draws what these return.
import type { TimelineClip } from "../../../montage/clip";
import { paramKeys, paramModifier, paramValue, paramVelocity } from "../../../montage/params/clipparams";
import { clampSpeed, clipLength, timelineTime } from "../../../montage/params/cliptime";
import { autoValueRange, handlePoint, keySpeed, paddedRange, segmentSteps, type HandleSide, type ValueRange } from "../../../montage/params/graphs";
import { segmentPolyline, type KeyList } from "../../../montage/params/keyframes";
import type { GraphKind, GraphRow } from "./host";

export interface Viewport {
  width: number;
  height: number;
  pxPerSecond: number;
  startTime: number;
  range: ValueRange;
}

export const timeToX = (vp: Viewport, t: number): number => (t - vp.startTime) * vp.pxPerSecond;
export const xToTime = (vp: Viewport, x: number): number => vp.startTime + x / vp.pxPerSecond;
export const pxPerUnit = (vp: Viewport): number => vp.height / Math.max(1e-12, vp.range.hi - vp.range.lo);
export const valueToY = (vp: Viewport, v: number): number => vp.height - (v - vp.range.lo) * pxPerUnit(vp);
export const yToValue = (vp: Viewport, y: number): number => vp.range.lo + (vp.height - y) / pxPerUnit(vp);

/** Source seconds per timeline second, signed: a reversed clip runs its keys backwards. */
export const clockFactor = (clip: TimelineClip): number => clampSpeed(clip.speed) * (clip.reverse ? -1 : 1);

const scalar = (list: KeyList | undefined): list is KeyList => !!list && list.length > 0 && list.every((k) => typeof k.v === "number");

/** Rows with an enabled modifier or expression draw their full result too. */
export const hasResultCurve = (row: GraphRow): boolean => paramModifier(row.clip, row.param)?.on === true;

/** The timeline span of the clip, sampled every 3 pixels. */
function samples(row: GraphRow, pxPerSecond: number, value: (t: number) => number): { t: number; v: number }[] {
  const from = row.clip.at;
  const to = from + clipLength(row.clip);
  const step = 3 / pxPerSecond;
  const out: { t: number; v: number }[] = [];
  for (let t = from; t <= to + 1e-9; t += step) out.push({ t, v: value(t) });
  return out;
}

export function resultCurve(row: GraphRow, kind: GraphKind, pxPerSecond: number): { t: number; v: number }[] | undefined {
  if (kind === "value" && !hasResultCurve(row)) return undefined;
  if (kind === "value") return samples(row, pxPerSecond, (t) => paramValue(row.clip, row.param, t) as number);
  return samples(row, pxPerSecond, (t) => paramVelocity(row.clip, row.param, t));
}

/** Every value a graph shows, for the automatic axis. */
export function graphRange(rows: readonly GraphRow[], kind: GraphKind, pxPerSecond: number): ValueRange {
  const values: number[] = [];
  for (const row of rows) {
    const keys = paramKeys(row.clip, row.param);
    if (!scalar(keys)) continue;
    keys.forEach((k, i) => {
      if (kind === "value") {
        values.push(k.v as number);
        for (const side of ["in", "out"] as const) {
          const h = handlePoint(keys, i, side);
          if (h) values.push(h.v);
        }
      } else {
        for (const side of ["in", "out"] as const) if (handlePoint(keys, i, side)) values.push(keySpeed(keys, i, side) * clockFactor(row.clip));
      }
    });
    for (const p of resultCurve(row, kind, pxPerSecond) ?? []) values.push(p.v);
  }
  return autoValueRange(values, kind === "speed");
}

export interface DrawnKey {
  index: number;
  t: number;
  x: number;
  y: number;
}

export interface DrawnHandle {
  index: number;
  side: HandleSide;
  x: number;
  y: number;
}

export interface DrawnRow {
  keys: DrawnKey[];
  handles: DrawnHandle[];
  /** SVG polyline points of the key curve (value graph). */
  curve: string;
  result?: string;
}

const pts = (list: readonly { x: number; y: number }[]): string => list.map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(" ");

/** What one row draws in the viewport. */
export function drawRow(row: GraphRow, kind: GraphKind, vp: Viewport): DrawnRow {
  const keys = paramKeys(row.clip, row.param);
  if (!scalar(keys)) return { keys: [], handles: [], curve: "" };
  const f = clockFactor(row.clip);
  const x = (u: number) => timeToX(vp, timelineTime(row.clip, u));
  const result = resultCurve(row, kind, vp.pxPerSecond);
  const speedAt = (t: number) => paramVelocity(row.clip, row.param, t);
  const drawn: DrawnKey[] = keys.map((k, index) => {
    const tt = timelineTime(row.clip, k.t);
    return { index, t: k.t, x: x(k.t), y: valueToY(vp, kind === "value" ? (k.v as number) : speedAt(tt)) };
  });
  const handles: DrawnHandle[] = [];
  keys.forEach((k, i) => {
    if (k.ki === "lin") return;
    for (const side of ["in", "out"] as const) {
      const h = handlePoint(keys, i, side);
      if (!h) continue;
      if (kind === "value") handles.push({ index: i, side, x: x(h.t), y: valueToY(vp, h.v) });
      else handles.push({ index: i, side, x: drawn[i]!.x + (h.t - k.t) * (vp.pxPerSecond / Math.abs(f)), y: valueToY(vp, keySpeed(keys, i, side) * f) });
    }
  });
  let curve = "";
  if (kind === "value") {
    const line: { x: number; y: number }[] = [{ x: 0, y: drawn[0]!.y }];
    for (let i = 0; i + 1 < keys.length; i++) {
      const steps = segmentSteps(Math.abs(drawn[i + 1]!.x - drawn[i]!.x));
      for (const p of segmentPolyline(keys, i, steps) ?? []) line.push({ x: x(p.t), y: valueToY(vp, p.v as number) });
    }
    line.push({ x: vp.width, y: drawn[drawn.length - 1]!.y });
    curve = pts(line);
  }
  const sampled = result ? pts(result.map((p) => ({ x: timeToX(vp, p.t), y: valueToY(vp, p.v) }))) : undefined;
  // In the speed graph a plain row's velocity is its curve; a modifier's or expression's result is drawn apart.
  if (kind === "speed" && sampled && !hasResultCurve(row)) return { keys: drawn, handles, curve: sampled };
  const out: DrawnRow = { keys: drawn, handles, curve };
  if (sampled) out.result = sampled;
  return out;
}

/** The nearest snap target within tolerance pixels of a timeline time, or the time itself. */
export function snapTime(t: number, targets: readonly number[], pxPerSecond: number, tolerancePx = 8): number {
  let best = t;
  let bestPx = tolerancePx;
  for (const s of targets) {
    const d = Math.abs(s - t) * pxPerSecond;
    if (d <= bestPx) [best, bestPx] = [s, d];
  }
  return best;
}

export interface TimeSpan {
  from: number;
  to: number;
}

/** "Вписать всё": the timeline span from the first to the last key of the shown rows. */
export function fitAll(rows: readonly GraphRow[]): TimeSpan | undefined {
  let from = Infinity;
  let to = -Infinity;
  for (const row of rows) {
    for (const k of paramKeys(row.clip, row.param) ?? []) {
      const t = timelineTime(row.clip, k.t);
      from = Math.min(from, t);
      to = Math.max(to, t);
    }
  }
  return from <= to ? { from, to } : undefined;
}

/** "Вписать выделенное": the selected keys' time span and value range. */
export function fitSelected(rows: readonly GraphRow[], selected: (row: GraphRow, t: number) => boolean): (TimeSpan & { range: ValueRange }) | undefined {
  let from = Infinity;
  let to = -Infinity;
  let lo = Infinity;
  let hi = -Infinity;
  for (const row of rows) {
    for (const k of paramKeys(row.clip, row.param) ?? []) {
      if (typeof k.v !== "number" || !selected(row, k.t)) continue;
      const t = timelineTime(row.clip, k.t);
      [from, to, lo, hi] = [Math.min(from, t), Math.max(to, t), Math.min(lo, k.v), Math.max(hi, k.v)];
    }
  }
  return from <= to ? { from, to, range: paddedRange(lo, hi) } : undefined;
}
