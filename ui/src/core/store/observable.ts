// A small observable state holder: whole-object replacement on every change,
// subscribers told (next, previous), and a React hook that reads a slice.
import { useSyncExternalStore } from "react";

export type Listener<S> = (next: S, previous: S) => void;
export type Partial_<S> = Partial<S> | S;

export interface Observable<S> {
  getState(): S;
  setState(partial: Partial_<S> | ((state: S) => Partial_<S>)): void;
  subscribe(listener: Listener<S>): () => void;
}

export function observable<S extends object>(initial: S): Observable<S> {
  let state = initial;
  const listeners = new Set<Listener<S>>();
  return {
    getState: () => state,
    setState(partial) {
      const patch = typeof partial === "function" ? partial(state) : partial;
      // Handing back the current object is "no change".
      if (patch === state) return;
      const previous = state;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) {
        try {
          listener(state, previous);
        } catch (e) {
          console.error("store subscriber failed", e);
        }
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Reads `select(state)`; re-renders when that slice changes (by identity). */
export function useSlice<S, T>(store: Observable<S>, select: (state: S) => T): T {
  return useSyncExternalStore(
    (notify) => store.subscribe(notify),
    () => select(store.getState()),
    () => select(store.getState()),
  );
}
