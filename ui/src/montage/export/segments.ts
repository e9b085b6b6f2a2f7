// Where animated parameters change over a span: the span is cut into time
// segments on the frame grid, coarsened until there are at most about 240.
import type { KeyValue } from "../params/keyframes";

export interface TimeSegment {
  from: number;
  to: number;
  mid: number;
}

export interface SampledParam {
  value: (t: number) => KeyValue | unknown;
  /** The smallest change that matters; 0.001 when unknown. */
  step?: number | undefined;
}

export const MAX_CHANGE_POINTS = 240;
export const MAX_COARSENESS = 64;

const rateOr25 = (fps: number) => (fps > 0 ? fps : 25);

/** Frame times floor(from·fps)…ceil(to·fps) − 1, clamped into the span. */
export function segmentFrames(fps: number, from: number, to: number): number[] {
  const r = rateOr25(fps);
  const out: number[] = [];
  const last = Math.ceil(to * r - 1e-6) - 1;
  for (let f = Math.floor(from * r + 1e-6); f <= last; f++) out.push(Math.min(to, Math.max(from, f / r)));
  return out;
}

function signature(values: readonly unknown[], params: readonly SampledParam[], c: number): string {
  return values
    .map((v, i) => {
      const q = (params[i]!.step || 0.001) * c;
      const one = (x: unknown) => String(Math.round((typeof x === "number" ? x : 0) / q));
      return Array.isArray(v) ? v.map(one).join(".") : one(v);
    })
    .join("|");
}

/** Segments of the span where the parameters change; none for one change point or none. */
export function timeSegments(params: readonly SampledParam[], fps: number, from: number, to: number): TimeSegment[] {
  if (params.length === 0) return [];
  const r = rateOr25(fps);
  const times = segmentFrames(r, from, to);
  const values = times.map((t) => params.map((p) => p.value(t)));
  for (let c = 1; ; c *= 2) {
    const points: number[] = [];
    let prev: string | null = null;
    values.forEach((v, i) => {
      const s = signature(v, params, c);
      if (s !== prev) points.push(times[i]!);
      prev = s;
    });
    if (points.length <= MAX_CHANGE_POINTS || c >= MAX_COARSENESS) return segmentsOf(points, r, to);
  }
}

/** Keeps points at least two frames apart and two frames before the end; each runs to the next. */
export function segmentsOf(points: readonly number[], fps: number, to: number): TimeSegment[] {
  if (points.length <= 1) return [];
  const gap = 2 / fps - 1e-9;
  const kept = [points[0]!];
  for (const p of points.slice(1)) if (p - kept[kept.length - 1]! >= gap && to - p >= gap) kept.push(p);
  return kept.map((from, i) => {
    const end = kept[i + 1] ?? to;
    return { from, to: end, mid: (from + end) / 2 };
  });
}

/** Evolving effects: a point every s frames (s ≥ 2, at most ~240 points), each segment to the next. */
export function evolvingSegments(start: number, length: number, to: number, fps: number): TimeSegment[] {
  const r = rateOr25(fps);
  const N = Math.max(1, Math.round(length * r));
  const s = Math.max(2, Math.ceil(N / MAX_CHANGE_POINTS));
  const points: number[] = [];
  for (let k = 0; k < N; k += s) points.push(start + k / r);
  if (points.length <= 1) return [];
  return points.map((from, i) => {
    const end = points[i + 1] ?? to;
    return { from, to: end, mid: (from + end) / 2 };
  });
}
