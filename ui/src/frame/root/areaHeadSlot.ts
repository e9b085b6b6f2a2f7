// A place in the frame's header that the canvas area's view fills with its
// own controls (a space's "Добавить"), so they never sit over the board.
import { useSyncExternalStore } from "react";

let slot: HTMLElement | null = null;
const listeners = new Set<() => void>();

/** The header's ref: the element appears, or goes with null. */
export function setCanvasHeadSlot(el: HTMLElement | null): void {
  if (el === slot) return;
  slot = el;
  for (const listener of [...listeners]) listener();
}

export function useCanvasHeadSlot(): HTMLElement | null {
  return useSyncExternalStore(
    (notify) => {
      listeners.add(notify);
      return () => listeners.delete(notify);
    },
    () => slot,
    () => slot,
  );
}
