import type { KestrixDocument } from "../core/model/types";
import { observable } from "../core/store/observable";
import type { AppState, AppStore } from "../core/store/appStore";
import { applyRecorded, removeCreated } from "../core/store/appStore";

/** A store over a document whose `persist` replaces it at once; undo and the calendar do nothing. */
export function fakeStore(doc: KestrixDocument): AppStore {
  const state = observable<Partial<AppState>>({ data: doc, saveState: "idle" });
  const actions = {
    persist: (next: KestrixDocument) => state.setState({ data: next }),
    quickSave: (next: KestrixDocument | ((d: KestrixDocument) => KestrixDocument)) => {
      const current = state.getState().data as KestrixDocument;
      const data = typeof next === "function" ? next(current) : next;
      state.setState({ data });
      return data;
    },
    pushUndo: () => undefined,
    pushCreated: () => undefined,
    popUndo: () => null,
    peekUndo: () => null,
    removeCreated,
    pushPageBefore: () => undefined,
    applyRecorded,
    syncFromGoogle: async () => null,
    deleteGcalEventIfLinked: () => undefined,
  };
  state.setState(actions as Partial<AppState>);
  return state as unknown as AppStore;
}
