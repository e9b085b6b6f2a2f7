// A stack of whole board texts, bounded in entries and in characters: the
// oldest entries go first once either limit is passed, the newest always
// stays, however large.
export const UNDO_ENTRIES = 32;
/** 24 × 1024 × 1024 UTF-16 code units. */
export const UNDO_UNITS = 25_165_824;

/** A change outside the board that travels with one undo entry (the document's element sets). */
export interface SideStep {
  undo(): void;
  redo(): void;
}

export interface StackEntry {
  text: string;
  side?: SideStep | undefined;
}

export interface TextStack {
  push(text: string, side?: SideStep): void;
  pop(): string | undefined;
  popEntry(): StackEntry | undefined;
  clear(): void;
  size(): number;
  /** Characters held, in UTF-16 code units. */
  units(): number;
}

export function textStack(maxEntries: number = UNDO_ENTRIES, maxUnits: number = UNDO_UNITS): TextStack {
  let entries: StackEntry[] = [];
  let units = 0;
  const popEntry = (): StackEntry | undefined => {
    const entry = entries.pop();
    if (entry !== undefined) units -= entry.text.length;
    return entry;
  };
  return {
    push(text, side) {
      entries.push(side ? { text, side } : { text });
      units += text.length;
      while (entries.length > 1 && (entries.length > maxEntries || units > maxUnits)) units -= entries.shift()!.text.length;
    },
    pop: () => popEntry()?.text,
    popEntry,
    clear() {
      entries = [];
      units = 0;
    },
    size: () => entries.length,
    units: () => units,
  };
}
