// The audio clock: the timeline time the listener hears, from the context's
// output timestamp (or its latencies), anchored where playback started.
export interface ContextTimes {
  currentTime: number;
  sampleRate: number;
  outputLatency?: number;
  baseLatency?: number;
  getOutputTimestamp?: () => { contextTime?: number; performanceTime?: number };
}

export const STEP_S = 0.005;
/** No output path lags this much; a timestamp further behind is not believed. */
const MAX_LAG_S = 0.25;

/**
 * The context time heard now, never beyond the current time: from the
 * output timestamp, else from the latencies. This web view's timestamp has
 * been seen with its performance time ahead by the context time itself, so
 * a reading far behind the current time falls back to the latencies.
 */
export function heardTime(ctx: ContextTimes, perfNow: number): number {
  const ts = ctx.getOutputTimestamp?.();
  if (ts && typeof ts.contextTime === "number" && typeof ts.performanceTime === "number" && ts.performanceTime > 0) {
    const heard = Math.min(ctx.currentTime, ts.contextTime + (perfNow - ts.performanceTime) / 1000);
    if (heard >= ctx.currentTime - MAX_LAG_S) return heard;
  }
  return Math.max(0, ctx.currentTime - (ctx.outputLatency ?? 0) - (ctx.baseLatency ?? 0));
}

export class Clock {
  private anchor: { t0: number; f0: number; rate: number; s0: number } | null = null;
  private last: { ctx: number; t: number; perf: number } | null = null;
  steps = 0;

  constructor(private readonly ctx: ContextTimes) {}

  set(t0: number, f0: number, rate = 1): void {
    this.anchor = { t0, f0, rate, s0: f0 / this.ctx.sampleRate };
    this.last = null;
  }

  release(): void {
    this.anchor = null;
    this.last = null;
  }

  get anchored(): boolean {
    return this.anchor !== null;
  }

  /** The timeline time heard at a performance time, or null when not anchored. */
  now(perfNow: number = performance.now()): number | null {
    const a = this.anchor;
    if (!a) return null;
    const c = heardTime(this.ctx, perfNow);
    const t = c < a.s0 ? a.t0 : a.t0 + (c - a.s0) * a.rate;
    // The heard time should advance with the wall clock; a jump against that is a step.
    if (this.last && c > a.s0 && this.last.ctx > a.s0) {
      const expected = this.last.t + ((perfNow - this.last.perf) / 1000) * a.rate;
      if (Math.abs(t - expected) > STEP_S) this.steps++;
    }
    this.last = { ctx: c, t, perf: perfNow };
    return t;
  }

  /** The timeline time sounding at a context time, or null when not anchored. */
  tOfCtx(c: number): number | null {
    const a = this.anchor;
    return a ? (c < a.s0 ? a.t0 : a.t0 + (c - a.s0) * a.rate) : null;
  }

  get mapping(): { t0: number; f0: number; rate: number } | null {
    const a = this.anchor;
    return a ? { t0: a.t0, f0: a.f0, rate: a.rate } : null;
  }

  /** The context time at which timeline time t is heard (for the video drift controller). */
  ctxTimeOf(t: number): number | null {
    const a = this.anchor;
    return a ? a.s0 + (t - a.t0) / a.rate : null;
  }
}

/** The first frame a start or seek may sound at: ceil((now + 0.03) × rate). */
export const startFrame = (currentTime: number, sampleRate: number, offset = 0.03): number => Math.ceil((currentTime + offset) * sampleRate);
