// Which clips the decoder pool serves right now, and the page element each
// clip falls back to. A clip's element stops loading its picture while the
// pool serves it; listeners per key hear only real changes.
import { createContext, useContext, useSyncExternalStore } from "react";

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

/**
 * True around the page elements the GPU view keeps hidden under its canvas:
 * only there may a claim take a clip's file away. A page-element frame that
 * is shown (a fall-back from the GPU path) draws from its elements, claimed
 * or not, or the frame would be empty for as long as the fall-back lasts.
 */
export const UnderPool = createContext(false);

/** Whether the pool serves this clip where the element stands, re-rendering on change. */
export function useClaimed(key: string): boolean {
  const under = useContext(UnderPool);
  const on = useSyncExternalStore(
    (fn) => onClaim(key, fn),
    () => claimed.has(key),
    () => false,
  );
  return under && on;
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
