// The header row's compaction: while its content does not fit, it steps
// through five levels (smaller gaps and paddings, then icons without labels
// and the save state as a dot), and steps back once there is room again.
import { useSyncExternalStore } from "react";

export const SHELL_LEVELS = 4;
const ROOM_SLACK = 24;

let level = 0;
const listeners = new Set<() => void>();

function setLevel(next: number): void {
  if (next === level) return;
  level = next;
  for (const listener of [...listeners]) listener();
}

export const shellLevel = (): number => level;

export function useShellLevel(): number {
  return useSyncExternalStore(
    (notify) => {
      listeners.add(notify);
      return () => listeners.delete(notify);
    },
    shellLevel,
    shellLevel,
  );
}

/** One step of the rule: up while it overflows, down when the width that forced the last step is exceeded. */
export function nextLevel(current: number, overflows: boolean, width: number, steppedAt: readonly number[]): number {
  if (overflows) return Math.min(current + 1, SHELL_LEVELS);
  const last = steppedAt[current - 1];
  if (current > 0 && last !== undefined && width > last + ROOM_SLACK) return current - 1;
  return current;
}

/** Watches the header; answers the function that stops watching. */
export function watchShellHeader(header: HTMLElement): () => void {
  const steppedAt: number[] = [];
  let busy = false;
  const check = () => {
    if (busy) return;
    busy = true;
    // Each level applies before the next measurement, so settle in a few passes.
    for (let i = 0; i <= SHELL_LEVELS; i += 1) {
      const overflows = header.scrollWidth > header.clientWidth + 1;
      const next = nextLevel(level, overflows, header.clientWidth, steppedAt);
      if (next === level) break;
      if (next > level) steppedAt[level] = header.clientWidth;
      header.dataset.compact = String(next);
      setLevel(next);
    }
    busy = false;
  };
  header.dataset.compact = String(level);
  const observer = new ResizeObserver(check);
  observer.observe(header);
  for (const child of Array.from(header.children)) observer.observe(child);
  const mutations = new MutationObserver(check);
  mutations.observe(header, { childList: true, subtree: true });
  check();
  return () => {
    observer.disconnect();
    mutations.disconnect();
  };
}
