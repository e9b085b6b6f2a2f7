// Announcements about pages that changed behind an open editor's back: an
// undo that removed pages, or an undo or move that rewrote their content.
// Open editors listen so that what they show matches the document.
type Removed = (ids: ReadonlySet<string>) => void;
type Restored = (contents: ReadonlyMap<string, string>) => void;

const removedListeners = new Set<Removed>();
const restoredListeners = new Set<Restored>();

function subscribe<T>(set: Set<T>, fn: T): () => void {
  set.add(fn);
  return () => {
    set.delete(fn);
  };
}

function announce<T>(set: Set<(value: T) => void>, value: T): void {
  for (const fn of [...set]) {
    try {
      fn(value);
    } catch (e) {
      console.warn("page listener failed", e);
    }
  }
}

export const onPagesRemoved = (fn: Removed): (() => void) => subscribe(removedListeners, fn);
export const onPagesRestored = (fn: Restored): (() => void) => subscribe(restoredListeners, fn);

export function notifyPagesRemoved(ids: ReadonlySet<string>): void {
  if (ids.size > 0) announce(removedListeners, ids);
}

export function notifyPagesRestored(contents: ReadonlyMap<string, string>): void {
  if (contents.size > 0) announce(restoredListeners, contents);
}
