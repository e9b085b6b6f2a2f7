// Components that need the whole window raise this counter while mounted;
// the bar stays hidden while it is above zero.
import { useEffect, useSyncExternalStore } from "react";

let count = 0;
const listeners = new Set<() => void>();

function changed(): void {
  for (const listener of [...listeners]) listener();
}

export function subscribeTitleBarHidden(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function titleBarHidden(): boolean {
  return count > 0;
}

/** Raises the request now; the returned function lowers it once. */
export function requestTitleBarHidden(): () => void {
  count += 1;
  changed();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    count = Math.max(0, count - 1);
    changed();
  };
}

/** Hides the bar while the calling component is mounted with `flag` set. */
export function hideTitleBar(flag: boolean): void {
  useEffect(() => (flag ? requestTitleBarHidden() : undefined), [flag]);
}

export function useTitleBarHidden(): boolean {
  return useSyncExternalStore(subscribeTitleBarHidden, titleBarHidden);
}
