// The review timeline's measures: the ruler's step for the pixels a second
// takes, the tick labels, and the snapping of a dragged time to the start,
// the end, the note marks and the cuts.

export const RULER_STEPS = [0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800] as const;
export const MIN_LABEL_PX = 96;
export const SNAP_PX = 7;

/** The first step whose width is at least 96 pixels (the longest when none is). */
export function rulerStep(pxPerSecond: number): number {
  return RULER_STEPS.find((s) => s * pxPerSecond >= MIN_LABEL_PX) ?? RULER_STEPS.at(-1)!;
}

const two = (n: number): string => String(n).padStart(2, "0");

/** "m:ss" for steps of a second or more, else "m:ss.hh". */
export function tickLabel(t: number, step: number): string {
  const cs = Math.round(t * 100);
  const whole = Math.floor(cs / 100);
  const base = `${Math.floor(whole / 60)}:${two(whole % 60)}`;
  return step >= 1 ? base : `${base}.${two(cs % 100)}`;
}

export interface Tick {
  t: number;
  major: boolean;
  label: string | null;
}

/** Major ticks at the step, minor ones at a fifth of it, from 0 to the duration. */
export function rulerTicks(duration: number, pxPerSecond: number): Tick[] {
  if (!(duration > 0) || !(pxPerSecond > 0)) return [];
  const step = rulerStep(pxPerSecond);
  const minor = step / 5;
  const out: Tick[] = [];
  const n = Math.floor(duration / minor + 1e-9);
  for (let i = 0; i <= n; i += 1) {
    const t = Math.round(i * minor * 1000) / 1000;
    const major = i % 5 === 0;
    out.push({ t, major, label: major ? tickLabel(t, step) : null });
  }
  return out;
}

/** The time snapped to the nearest mark within 7 pixels; Alt leaves it as it is. */
export function snapTime(t: number, marks: readonly number[], pxPerSecond: number, alt: boolean): number {
  if (alt || !(pxPerSecond > 0)) return t;
  let best = t;
  let bestPx = SNAP_PX + 1e-9;
  for (const m of marks) {
    const px = Math.abs(m - t) * pxPerSecond;
    if (px <= bestPx) {
      best = m;
      bestPx = px;
    }
  }
  return best;
}

/** The marks a scrub snaps to: start, end, note times and cuts. */
export const snapMarks = (duration: number, notes: readonly { t: number }[], cuts: readonly number[]): number[] => [
  0,
  ...(duration > 0 ? [duration] : []),
  ...notes.map((n) => n.t),
  ...cuts,
];

/** The cut within the snap distance of a time, nearest first, or null. */
export function cutNear(t: number, cuts: readonly number[], pxPerSecond: number): number | null {
  let best: number | null = null;
  for (const c of cuts) if (Math.abs(c - t) * pxPerSecond <= SNAP_PX && (best === null || Math.abs(c - t) < Math.abs(best - t))) best = c;
  return best;
}
