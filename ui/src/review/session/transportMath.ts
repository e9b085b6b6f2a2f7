// The transport's arithmetic: frame steps of 1/25 s, the neighbouring note
// of the current time, and one step of playing backwards.

export const FRAME_S = 1 / 25;
export const ARROW_S = 0.04;
export const ARROW_SHIFT_S = 1;
export const BACK_STEP_MAX_S = 0.25;
const NOTE_SKIP_S = 0.02;

const clamp = (t: number, dur: number): number => Math.max(0, dur > 0 ? Math.min(dur, t) : t);

export const stepTime = (t: number, by: number, dur: number): number => clamp(Math.round((t + by) * 1000) / 1000, dur);

/** The note time before (-1) or after (+1) the current one, skipping notes within 0.02 s of it. */
export function neighbourNote(times: readonly number[], t: number, dir: 1 | -1): number | null {
  const sorted = [...times].sort((a, b) => a - b);
  if (dir > 0) return sorted.find((x) => x > t + NOTE_SKIP_S) ?? null;
  return [...sorted].reverse().find((x) => x < t - NOTE_SKIP_S) ?? null;
}

/** The time after one animation frame of playing backwards: at most 0.25 s back, never below 0. */
export function backStep(t: number, elapsedS: number): { t: number; done: boolean } {
  const next = t - Math.min(BACK_STEP_MAX_S, Math.max(0, elapsedS));
  return next <= 0 ? { t: 0, done: true } : { t: next, done: false };
}

/** The volume as the transport shows it: percent, or "—" when muted or silent. */
export const volumeText = (vol: number, muted: boolean): string => (muted || vol <= 0 ? "—" : `${Math.round(vol * 100)} %`);
