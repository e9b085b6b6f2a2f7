// The pure parts of scheduling: the blocks a voice needs around the
// playhead, and the gain ramps laid ahead of the context time.
export const TICK_MS = 25;
export const WINDOW = { playing: { ahead: 3, behind: 0.5 }, paused: { ahead: 1.2, behind: 0.2 } } as const;
export const RAMP_AHEAD = 0.06;
export const RAMP_STEP = 0.005;
export const PLAN_BEHIND = 0.5;
export const PLAN_AHEAD = 2;

export interface Placement {
  at: number;
  end: number;
  inp: number;
}

/**
 * Block indices covering source time inp + ([max(at, t − behind),
 * min(end, t + ahead)] − at); empty when the window misses the clip.
 */
export function neededBlocks(v: Placement, t: number, ahead: number, behind: number): number[] {
  const a = Math.max(v.at, t - behind);
  const b = Math.min(v.end, t + ahead);
  if (!(b > a)) return [];
  const k0 = Math.max(0, Math.floor(v.inp + a - v.at));
  const k1 = Math.max(k0, Math.ceil(v.inp + b - v.at) - 1);
  const out: number[] = [];
  for (let k = k0; k <= k1; k++) out.push(k);
  return out;
}

/** The blocks that must be posted before a start at t plays its first half second. */
export const startBlocks = (v: Placement, t: number): number[] => neededBlocks(v, Math.max(t, v.at), 0.5, 0);

/**
 * Ramp points [context time, gain] every 5 ms from the last one scheduled up
 * to 60 ms ahead; `toT` maps a context time to the timeline time.
 */
export function rampPoints(from: number, ctxNow: number, toT: (c: number) => number, levelAt: (t: number) => number): [number, number][] {
  const out: [number, number][] = [];
  const until = ctxNow + RAMP_AHEAD;
  let c = Math.max(from, ctxNow);
  while (c + RAMP_STEP <= until + 1e-9) {
    c += RAMP_STEP;
    out.push([c, levelAt(toT(c))]);
  }
  return out;
}
