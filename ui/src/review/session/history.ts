// The undo history of the open session: the states before each change,
// at most 80 each way. The changes of one pointer gesture (press to
// release) make one entry, so a dragged drawing undoes in one step.

export const HISTORY_MAX = 80;

export interface History<T> {
  past: T[];
  future: T[];
  /** Counts the changes, so a view can tell one state from the next. */
  seq: number;
  /** The gesture whose entry was pushed last; its further changes add none. */
  gesture: number | null;
}

export const emptyHistory = <T>(): History<T> => ({ past: [], future: [], seq: 0, gesture: null });

const capped = <T>(list: T[]): T[] => (list.length > HISTORY_MAX ? list.slice(list.length - HISTORY_MAX) : list);

/** A change from `before`: pushed unless an earlier change of the same gesture was; the future is gone. */
export function recordChange<T>(h: History<T>, before: T, gesture: number | null): History<T> {
  const same = gesture !== null && gesture === h.gesture;
  return {
    past: same ? h.past : capped([...h.past, before]),
    future: [],
    seq: h.seq + 1,
    gesture,
  };
}

/** The state to go back to and the history after it, or null when there is none. */
export function undoChange<T>(h: History<T>, current: T): { state: T; history: History<T> } | null {
  const state = h.past.at(-1);
  if (state === undefined) return null;
  return { state, history: { past: h.past.slice(0, -1), future: capped([...h.future, current]), seq: h.seq + 1, gesture: null } };
}

export function redoChange<T>(h: History<T>, current: T): { state: T; history: History<T> } | null {
  const state = h.future.at(-1);
  if (state === undefined) return null;
  return { state, history: { past: capped([...h.past, current]), future: h.future.slice(0, -1), seq: h.seq + 1, gesture: null } };
}
