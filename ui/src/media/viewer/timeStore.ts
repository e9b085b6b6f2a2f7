// The time shown while playing: published once per animation frame and read
// by subscribers, so the editor tree does not re-render on every frame.
import { useSyncExternalStore } from "react";

let shown = 0;
const listeners = new Set<() => void>();

export function publishTime(t: number): void {
  if (t === shown) return;
  shown = t;
  for (const l of [...listeners]) l();
}

export const publishedTime = (): number => shown;

export function onPublishedTime(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The shown time: the published one while playing, the given one while paused. */
export function useShownTime(playing: boolean, paused: number): number {
  const t = useSyncExternalStore(onPublishedTime, publishedTime);
  return playing ? t : paused;
}
