// The time shown while playing: published once per animation frame and read
// by subscribers, so the editor tree does not re-render on every frame.
import { useRef, useSyncExternalStore } from "react";

let shown = 0;
/** Counts the publications, so a render can tell whether the loop has published since it last drew paused. */
let published = 0;
const listeners = new Set<() => void>();

export function publishTime(t: number): void {
  if (t === shown) return;
  shown = t;
  published += 1;
  for (const l of [...listeners]) l();
}

export const publishedTime = (): number => shown;

export function onPublishedTime(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * The shown time: the published one while playing, the given one while
 * paused. The render that starts a play comes before its loop publishes the
 * playhead: until then the store still holds where the last play ended, and
 * drawing that frame for one commit unmounts and remakes every clip that
 * differs between the two times (a fresh video element blanks until it loads).
 */
export function useShownTime(playing: boolean, paused: number): number {
  const t = useSyncExternalStore(onPublishedTime, publishedTime);
  const pausedAt = useRef<number | null>(null);
  if (!playing) {
    pausedAt.current = published;
    return paused;
  }
  return pausedAt.current === published ? paused : t;
}
