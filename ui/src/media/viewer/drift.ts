// Keeps a playing media element on its clip's time: small drifts bend the rate, large ones seek.

export interface DriftTuning {
  hard: number;
  dead: number;
  gain: number;
}

export const WALL_TUNING: Readonly<DriftTuning> = { hard: 0.5, dead: 0.02, gain: 0.5 };
/** With the audio engine as the clock and presented frames to measure by. */
export const AUDIO_TUNING: Readonly<DriftTuning> = { hard: 0.1, dead: 0.006, gain: 2 };

export type DriftAction = { kind: "seek" } | { kind: "keep" } | { kind: "rate"; rate: number };

export interface DriftInput {
  /** Element time minus the clip's time. */
  drift: number;
  /** The effective rate wanted: clip speed × transport rate. */
  rate: number;
  seeking: boolean;
  readyState: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function driftAction(i: DriftInput, t: DriftTuning): DriftAction {
  const d = i.drift;
  if (Math.abs(d) > t.hard * Math.max(1, i.rate)) return { kind: "seek" };
  if (i.seeking || i.readyState < 3 || Math.abs(d) < t.dead) return { kind: "keep" };
  const bent = i.rate * (1 + clamp(-d * t.gain, -0.08, 0.08));
  return { kind: "rate", rate: clamp(Math.round(bent * 100) / 100, 0.0625, 16) };
}

export const SEEK_GAP_MS = 600;
export const SEEK_GAP_MAX_MS = 8000;
export const RATE_HOLD_MS = 400;
export const PRESENTED_WINDOW_MS = 300;
/** The most a correcting seek aims ahead of the clip time. */
export const SEEK_LEAD_MAX_S = 1;

/**
 * What correcting seeks of one element remember: when the last was asked,
 * how long the element took to seek, and the gap the next one waits. A
 * decoder slower than the clock falls behind again at once; seeking on every
 * frame would keep it seeking for good, so back-to-back seeks double the gap.
 */
export interface SeekMemo {
  at: number;
  tookMs: number;
  gapMs: number;
}

export const newSeekMemo = (): SeekMemo => ({ at: Number.NEGATIVE_INFINITY, tookMs: 0, gapMs: SEEK_GAP_MS });

/** A correcting seek waits while the element seeks and for the gap after the last one. */
export const seekAllowed = (m: SeekMemo, now: number, seeking: boolean): boolean => !seeking && now - m.at >= m.gapMs;

/** Notes a correcting seek asked at `now`. */
export function noteSeek(m: SeekMemo, now: number): SeekMemo {
  const backToBack = now - m.at < m.gapMs * 2;
  return { ...m, at: now, gapMs: backToBack ? Math.min(m.gapMs * 2, SEEK_GAP_MAX_MS) : SEEK_GAP_MS };
}

/** Where a correcting seek aims: ahead by what the clip moves while the element seeks, as the last seek took. */
export const seekTarget = (p: number, m: SeekMemo, rate: number): number => p + Math.min(SEEK_LEAD_MAX_S, m.tookMs / 1000) * Math.max(0, rate);

/** The wall-clock form, with correcting seeks held back by the memo. */
export function wallDriftAction(i: DriftInput, now: number, m: SeekMemo, tuning: Readonly<DriftTuning> = WALL_TUNING): DriftAction {
  const act = driftAction(i, tuning);
  return act.kind === "seek" && !seekAllowed(m, now, i.seeking) ? { kind: "keep" } : act;
}

/** Presented frames seen by the element's frame callback, measured against the audio clock. */
export interface PresentedSample {
  at: number;
  /** Presented media time + half a frame − the clip time at the audio clock time of its display. */
  drift: number;
}

/** The mean drift of the presented frames of the last 300 ms; null without any. */
export function recentDrift(samples: readonly PresentedSample[], now: number): number | null {
  const recent = samples.filter((s) => now - s.at <= PRESENTED_WINDOW_MS);
  return recent.length === 0 ? null : recent.reduce((a, s) => a + s.drift, 0) / recent.length;
}

/** The audio-clock form: the mean drift of the last 300 ms, with seeks and rate changes held back. */
export function audioDriftAction(
  samples: readonly PresentedSample[],
  now: number,
  i: Omit<DriftInput, "drift">,
  last: { seek: SeekMemo; rateAt: number },
): DriftAction {
  const drift = recentDrift(samples, now);
  if (drift === null) return { kind: "keep" };
  const act = driftAction({ ...i, drift }, AUDIO_TUNING);
  if (act.kind === "seek" && !seekAllowed(last.seek, now, i.seeking)) return { kind: "keep" };
  if (act.kind === "rate" && now - last.rateAt < RATE_HOLD_MS) return { kind: "keep" };
  return act;
}

/**
 * The player takes a while to get a paused element going (up to 1.2 s for a
 * VP9 file on two loaded cores) while the clock runs on: a lag in that time is
 * its start, not a drift. A seek then restarts the start and takes the picture
 * away for most of a second, so a lagging element is left to start for this
 * long; a lag that stays after it is sought as any other.
 */
export const START_GRACE_MS = 1500;

/** Whether a correcting seek is held because the element was started only just now and lags. */
export const startHeld = (startedAt: number, now: number, drift: number): boolean => drift < 0 && now - startedAt < START_GRACE_MS;

/**
 * A correcting seek with no picture to cover it shows the layers under the
 * clip until the seek ends; it waits this long at most for a copy of the
 * element's picture.
 */
export const COVER_WAIT_MS = 1000;

/** How far off a paused element may be before it seeks. */
export const pausedTolerance = (fps: number): number => Math.max(0.004, 0.5 / fps);
export const FROZEN_TOLERANCE = 0.14;
