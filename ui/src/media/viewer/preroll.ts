// The pictures asked to play that have not shown a frame since. The player
// takes up to a couple of seconds to get a paused element going on a loaded
// machine; a clock that runs on meanwhile leaves the element that far behind,
// and the seek that catches it up takes its picture away. So at the start of
// a play the loop holds its time until these have started, within a bound.
const starting = new Set<symbol>();

/** How long the start of a play waits at most for its pictures. */
export const PREROLL_MAX_MS = 2500;

export const startingPictures = (): number => starting.size;

let held = false;
/** Whether a play's start is holding its time; the elements already going are not corrected meanwhile. */
export const holdingStart = (): boolean => held;
export const setHoldingStart = (on: boolean): void => void (held = on);

/** How far ahead of the held time the pictures that started during the hold were at their first frame (s). */
let leads: number[] = [];

/**
 * Notes a picture asked to play; the answer says it has started, with how far ahead of the held time its first
 * frame was, or given up (no lead). It may be called more than once.
 */
export function noteStarting(): (ahead?: number) => void {
  const key = Symbol("starting");
  starting.add(key);
  return (ahead) => {
    if (starting.delete(key) && ahead !== undefined && Number.isFinite(ahead)) leads.push(ahead);
  };
}

/**
 * Where the held time moves on when the hold ends: an element plays on from its ask while the time is held, so the
 * time joins the one least ahead (never back, and by a bounded lead).
 */
export function takeStartLead(): number {
  const least = leads.length ? Math.min(...leads) : 0;
  leads = [];
  return Math.min(START_LEAD_MAX_S, Math.max(0, least));
}

/** A start's lead is a few frames; more is an element sought ahead on purpose, which the clock does not follow. */
export const START_LEAD_MAX_S = 0.5;
