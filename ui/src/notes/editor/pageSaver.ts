// The editor's save: 800 ms after the last change, at once when the store
// flushes or the editor goes away. Typing also ends the pending structural
// undo; the editor's own updates (links, restored content) do not.
import { appStore, clearStructuralUndo } from "../../core/store";

export const EDITOR_SAVE_MS = 800;

export interface SaverStore {
  getState(): { onBeforeFlush(callback: () => void): () => void };
}

/** The text to save, or a function that makes it: a long page is serialised once per save, not once per key. */
export type PendingText = string | (() => string);

export interface PageSaver {
  change(content: PendingText, opts?: { programmatic?: boolean }): void;
  /** Hands the pending text over now; nothing when none is pending. */
  flush(): void;
  dispose(): void;
}

export function createPageSaver(save: (content: string) => void, store: SaverStore = appStore): PageSaver {
  let pending: PendingText | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const flush = () => {
    stopTimer();
    if (pending === null) return;
    const content = typeof pending === "function" ? pending() : pending;
    pending = null;
    save(content);
  };
  const unhook = store.getState().onBeforeFlush(flush);
  return {
    change(content, opts = {}) {
      if (!opts.programmatic) clearStructuralUndo();
      pending = content;
      stopTimer();
      timer = setTimeout(flush, EDITOR_SAVE_MS);
    },
    flush,
    dispose() {
      flush();
      unhook();
    },
  };
}
