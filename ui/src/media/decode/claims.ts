// Which clips the decoder pool serves right now, and the page element each
// clip falls back to. A clip's element stops loading its picture while the
// pool serves it; listeners per key hear only real changes.
import { useSyncExternalStore } from "react";

const claimed = new Set<string>();
const listeners = new Map<string, Set<() => void>>();
const elements = new Map<string, () => HTMLVideoElement | HTMLImageElement | null>();

const tell = (key: string) => {
  for (const fn of [...(listeners.get(key) ?? [])]) fn();
};

export function setClaimed(key: string, on: boolean): void {
  if (claimed.has(key) === on) return;
  if (on) claimed.add(key);
  else claimed.delete(key);
  tell(key);
}

export const isClaimed = (key: string): boolean => claimed.has(key);

export function onClaim(key: string, fn: () => void): () => void {
  let set = listeners.get(key);
  if (!set) listeners.set(key, (set = new Set()));
  set.add(fn);
  return () => {
    set.delete(fn);
    if (set.size === 0) listeners.delete(key);
  };
}

/** Whether the pool serves this clip, re-rendering on change. */
export function useClaimed(key: string): boolean {
  return useSyncExternalStore(
    (fn) => onClaim(key, fn),
    () => claimed.has(key),
    () => false,
  );
}

export function clearClaims(): void {
  const keys = [...claimed];
  claimed.clear();
  for (const k of keys) tell(k);
}

/** Registers the getter of a clip's page element; answers the unregistering. */
export function registerElement(key: string, getter: () => HTMLVideoElement | HTMLImageElement | null): () => void {
  elements.set(key, getter);
  return () => {
    if (elements.get(key) === getter) elements.delete(key);
  };
}

export const elementOf = (key: string): HTMLVideoElement | HTMLImageElement | null => elements.get(key)?.() ?? null;
