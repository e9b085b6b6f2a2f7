// The hidden gesture on the footer's version: five clicks within 2 s.
const WINDOW_MS = 2000;
const NEEDED = 5;

/** The clicks kept after one more at `now`, and whether this one completes the gesture. */
export function clickVersion(clicks: readonly number[], now: number): { clicks: number[]; reveal: boolean } {
  const kept = [...clicks.filter((at) => now - at < WINDOW_MS), now];
  return kept.length >= NEEDED ? { clicks: [], reveal: true } : { clicks: kept, reveal: false };
}
