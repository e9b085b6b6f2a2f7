// The one road of a change to the open session: an answer session lets only
// what its receiver may change pass; any other change is recorded in the
// undo history and logged; the normalised session replaces the stored one.
import { logAction } from "../../core/actionlog";
import type { KestrixDocument } from "../../core/model/types";
import { normalizeSession, type ReviewSession } from "../model/session";
import { answerFilter, isAnswer } from "./answerFilter";
import { emptyHistory, recordChange, redoChange, undoChange, type History } from "./history";

export interface ReviewStore {
  getState(): { data: KestrixDocument | null; persist(doc: KestrixDocument): void };
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

export function sessionIn(doc: KestrixDocument | null, id: string): ReviewSession | null {
  return (doc?.reviews.find((r) => r.id === id) as ReviewSession | undefined) ?? null;
}

export function withSession(doc: KestrixDocument, s: ReviewSession): KestrixDocument {
  return { ...doc, reviews: doc.reviews.map((r) => (r.id === s.id ? s : r)) };
}

export interface Patcher {
  patch(fn: (s: ReviewSession) => ReviewSession): void;
  undo(): boolean;
  redo(): boolean;
  /** The history starts again (another session opened). */
  reset(id: string | null): void;
}

export function createPatcher(store: ReviewStore, gesture: () => number | null): Patcher {
  let id: string | null = null;
  let history: History<ReviewSession> = emptyHistory();
  const put = (s: ReviewSession) => {
    const doc = store.getState().data;
    const next = normalizeSession(s);
    if (doc && next) store.getState().persist(withSession(doc, next));
  };
  const step = (fn: typeof undoChange, name: "review.undo" | "review.redo", kind: "undo" | "redo"): boolean => {
    const current = id ? sessionIn(store.getState().data, id) : null;
    if (!current || isAnswer(current)) return false;
    const r = fn(history, current);
    if (!r) return false;
    history = r.history;
    put(r.state);
    logAction("review", kind, name);
    return true;
  };
  return {
    patch(fn) {
      const current = id ? sessionIn(store.getState().data, id) : null;
      if (!current) return;
      let next = fn(current);
      if (next === current) return;
      if (isAnswer(current)) {
        next = answerFilter(current, next);
        if (same(next, current)) return;
      } else {
        history = recordChange(history, current, gesture());
        logAction("review", "cmd", "review.edit");
      }
      put(next);
    },
    undo: () => step(undoChange, "review.undo", "undo"),
    redo: () => step(redoChange, "review.redo", "redo"),
    reset(next) {
      if (next === id) return;
      id = next;
      history = emptyHistory();
    },
  };
}
