// A stack of whole board texts, bounded in entries and in characters: the
// oldest entries go first once either limit is passed, the newest always
// stays, however large.
export const UNDO_ENTRIES = 32;
/** 24 × 1024 × 1024 UTF-16 code units. */
export const UNDO_UNITS = 25_165_824;

export interface TextStack {
  push(text: string): void;
  pop(): string | undefined;
  clear(): void;
  size(): number;
  /** Characters held, in UTF-16 code units. */
  units(): number;
}

export function textStack(maxEntries: number = UNDO_ENTRIES, maxUnits: number = UNDO_UNITS): TextStack {
  let entries: string[] = [];
  let units = 0;
  return {
    push(text) {
      entries.push(text);
      units += text.length;
      while (entries.length > 1 && (entries.length > maxEntries || units > maxUnits)) units -= entries.shift()!.length;
    },
    pop() {
      const text = entries.pop();
      if (text !== undefined) units -= text.length;
      return text;
    },
    clear() {
      entries = [];
      units = 0;
    },
    size: () => entries.length,
    units: () => units,
  };
}
