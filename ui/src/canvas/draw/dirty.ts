// Which drawn items a change of the list touches. The old and new lists are
// compared position by position: a different length or another id anywhere
// makes everything dirty (a reorder, an insertion); otherwise every changed
// item is dirty with all its ancestors in both lists, and so are the items
// whose drawing depends on others (nodes, adjustment layers, masked items,
// texts on a path), with theirs. Records equal in content keep the old
// object, so an undo that parsed the board anew redraws only what differs.
import { alwaysDrawnKind } from "./cull";
import type { CanvasItem } from "../model/types";

export const MAX_LEVELS = 256;

export interface Compared {
  /** The new list, with unchanged records taken from the old one. */
  items: CanvasItem[];
  /** Everything must be drawn anew. */
  all: boolean;
  dirty: Set<string>;
}

const parentOf = (item: CanvasItem): string | null => (typeof item.parentId === "string" && item.parentId !== "" ? item.parentId : null);

/** The item and its ancestors, at most 256 levels up; a circle of parents ends the walk. */
function markUp(id: string, index: ReadonlyMap<string, CanvasItem>, out: Set<string>): void {
  const seen = new Set<string>();
  let at: string | null = id;
  for (let n = 0; at !== null && n <= MAX_LEVELS && !seen.has(at); n++) {
    seen.add(at);
    out.add(at);
    const item = index.get(at);
    at = item ? parentOf(item) : null;
  }
}

const byId = (items: readonly CanvasItem[]): Map<string, CanvasItem> => {
  const m = new Map<string, CanvasItem>();
  for (const i of items) if (!m.has(i.id)) m.set(i.id, i);
  return m;
};

export function compareItems(prev: readonly CanvasItem[], next: readonly CanvasItem[]): Compared {
  if (prev.length !== next.length || prev.some((p, i) => p.id !== next[i]!.id)) return { items: [...next], all: true, dirty: new Set() };
  const items: CanvasItem[] = new Array(next.length);
  const changed: string[] = [];
  for (let i = 0; i < next.length; i++) {
    const a = prev[i]!;
    const b = next[i]!;
    if (a === b || JSON.stringify(a) === JSON.stringify(b)) items[i] = a;
    else {
      items[i] = b;
      changed.push(b.id);
    }
  }
  const dependents = items.filter(alwaysDrawnKind).map((i) => i.id);
  const dirty = new Set<string>();
  if (changed.length === 0 && dependents.length === 0) return { items, all: false, dirty };
  const oldIndex = byId(prev);
  const newIndex = byId(items);
  for (const id of [...changed, ...dependents]) {
    markUp(id, oldIndex, dirty);
    markUp(id, newIndex, dirty);
  }
  return { items, all: false, dirty };
}
