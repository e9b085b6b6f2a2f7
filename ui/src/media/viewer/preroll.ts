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

/** Notes a picture asked to play; the answer says it has started (or given up), and may be called more than once. */
export function noteStarting(): () => void {
  const key = Symbol("starting");
  starting.add(key);
  return () => void starting.delete(key);
}
