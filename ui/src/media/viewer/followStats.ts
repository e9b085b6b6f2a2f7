// How the playing video elements follow the clock: every correction step of
// the play loop, the rate it left the element at and the drift it saw. Read
// by measurements; nothing in playback depends on it.

export interface FollowStats {
  /** Correction steps taken while playing. */
  n: number;
  /** Steps by the element's playback rate after the step. */
  rates: Record<string, number>;
  /** The drift of each step, element time minus clip time, in ms. */
  drifts: number[];
}

/** A ten-minute run at a high frame rate fits; past this steps are only counted. */
export const FOLLOW_DRIFTS_MAX = 100000;

let stats: FollowStats = { n: 0, rates: {}, drifts: [] };

export function noteFollow(rate: number, driftS: number): void {
  stats.n += 1;
  const key = String(rate);
  stats.rates[key] = (stats.rates[key] ?? 0) + 1;
  if (Number.isFinite(driftS) && stats.drifts.length < FOLLOW_DRIFTS_MAX) stats.drifts.push(driftS * 1000);
}

export const followStats = (): FollowStats => ({ n: stats.n, rates: { ...stats.rates }, drifts: [...stats.drifts] });

export function resetFollowStats(): void {
  stats = { n: 0, rates: {}, drifts: [] };
}
