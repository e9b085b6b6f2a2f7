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
export const RATE_HOLD_MS = 400;
export const PRESENTED_WINDOW_MS = 300;

/** Presented frames seen by the element's frame callback, measured against the audio clock. */
export interface PresentedSample {
  at: number;
  /** Presented media time + half a frame − the clip time at the audio clock time of its display. */
  drift: number;
}

/** The audio-clock form: the mean drift of the last 300 ms, with seeks and rate changes held back. */
export function audioDriftAction(
  samples: readonly PresentedSample[],
  now: number,
  i: Omit<DriftInput, "drift">,
  last: { seekAt: number; rateAt: number },
): DriftAction {
  const recent = samples.filter((s) => now - s.at <= PRESENTED_WINDOW_MS);
  if (recent.length === 0) return { kind: "keep" };
  const drift = recent.reduce((a, s) => a + s.drift, 0) / recent.length;
  const act = driftAction({ ...i, drift }, AUDIO_TUNING);
  if (act.kind === "seek" && (i.seeking || now - last.seekAt < SEEK_GAP_MS)) return { kind: "keep" };
  if (act.kind === "rate" && now - last.rateAt < RATE_HOLD_MS) return { kind: "keep" };
  return act;
}

/** How far off a paused element may be before it seeks. */
export const pausedTolerance = (fps: number): number => Math.max(0.004, 0.5 / fps);
export const FROZEN_TOLERANCE = 0.14;
