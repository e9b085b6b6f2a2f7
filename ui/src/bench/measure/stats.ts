// Frame-time samplers and their statistics. The numbers and their rounding
// are part of the report format: runs on other machines are compared by them.
import { round, sleep } from "../io";

export interface FrameStats {
  frames: number;
  avgMs: number;
  worstMs: number;
  p95Ms: number;
  fps: number;
}

export interface IdleStats {
  frames: number;
  medianMs: number;
  hz: number;
  avgMs: number;
  worstMs: number;
}

export interface DropStats {
  frames: number;
  avgMs: number;
  p95Ms: number;
  worstMs: number;
  dropped: number;
  lateFrames: number;
  droppedPct: number;
  over16: number;
}

/** The frame period assumed when the idle floor is unknown. */
export const DEFAULT_PERIOD_MS = 6.9;

const mean = (list: readonly number[]): number => (list.length === 0 ? 0 : list.reduce((a, b) => a + b, 0) / list.length);
const ascending = (list: readonly number[]): number[] => [...list].sort((a, b) => a - b);

export function frameStats(intervals: readonly number[]): FrameStats {
  const sorted = ascending(intervals);
  const avg = mean(sorted);
  return {
    frames: sorted.length,
    avgMs: round(avg, 2),
    worstMs: round(sorted.length === 0 ? 0 : sorted[sorted.length - 1]!, 2),
    p95Ms: round(sorted.length === 0 ? 0 : sorted[Math.floor(0.95 * sorted.length)]!, 2),
    fps: round(1000 / Math.max(avg, 0.001), 1),
  };
}

export function idleStats(intervals: readonly number[]): IdleStats | null {
  if (intervals.length === 0) return null;
  const sorted = ascending(intervals);
  const median = sorted[Math.floor(sorted.length / 2)]!;
  return {
    frames: sorted.length,
    medianMs: round(median, 3),
    hz: round(1000 / Math.max(median, 0.001), 1),
    avgMs: round(mean(sorted), 3),
    worstMs: round(sorted[sorted.length - 1]!, 2),
  };
}

/** Every interval longer than 1.5 periods counts the frames it swallowed. */
export function dropStats(intervals: readonly number[], periodMs: number = DEFAULT_PERIOD_MS): DropStats {
  const base = frameStats(intervals);
  let dropped = 0;
  let late = 0;
  for (const ms of intervals) {
    if (ms <= 1.5 * periodMs) continue;
    late++;
    dropped += Math.max(1, Math.round(ms / periodMs) - 1);
  }
  return {
    frames: base.frames,
    avgMs: base.avgMs,
    p95Ms: base.p95Ms,
    worstMs: base.worstMs,
    dropped,
    lateFrames: late,
    droppedPct: round((100 * dropped) / Math.max(1, base.frames + dropped), 2),
    over16: intervals.filter((ms) => ms > 16).length,
  };
}

/** Collects animation-frame intervals until stopped; the first counts from the start. */
function frameLoop(): () => number[] {
  const intervals: number[] = [];
  let last = performance.now();
  let running = true;
  const step = (now: number) => {
    if (!running) return;
    intervals.push(now - last);
    last = now;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  return () => {
    running = false;
    return intervals;
  };
}

/** Samples frame intervals for `durationMs` while ticking every 16 ms. */
export async function sampleIntervals(tick: ((elapsed: number) => void) | null, durationMs: number): Promise<number[]> {
  const stop = frameLoop();
  const start = performance.now();
  for (let t = 0; t < durationMs; t = performance.now() - start) {
    tick?.(t);
    await sleep(16);
  }
  const intervals = stop();
  await sleep(40);
  return intervals;
}

export async function frames(tick: (elapsed: number) => void, durationMs = 1600): Promise<FrameStats> {
  return frameStats(await sampleIntervals(tick, durationMs));
}

export async function idleFrames(durationMs: number): Promise<IdleStats | null> {
  return idleStats((await sampleIntervals(null, durationMs)).slice(2));
}
