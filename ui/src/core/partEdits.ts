// The edits that turn a stored part's text into its next one, both given as
// the pieces they were joined from: kept records are the same strings, so a
// save of one edited record sends that record and not the whole area.

/** At unit `at` of the old text `cut` units go and `text` comes in; offsets in UTF-16 units. */
export interface PartEdit {
  at: number;
  cut: number;
  text: string[];
}

// Pieces this long may anchor a match after a run of changed ones; shorter
// ones ("," and brackets) repeat all over a text.
const ANCHOR = 16;

const unitsOf = (pieces: readonly string[], from: number, to: number): number => {
  let n = 0;
  for (let i = from; i < to; i++) n += pieces[i]!.length;
  return n;
};

/**
 * Edits in ascending order, none overlapping, that make `next` of `old`:
 * the common head and tail are kept, and inside them a piece met again
 * later in the old text drops the old pieces before it.
 */
export function partEdits(old: readonly string[], next: readonly string[]): PartEdit[] {
  const both = Math.min(old.length, next.length);
  let head = 0;
  while (head < both && old[head] === next[head]) head++;
  let tail = 0;
  while (tail < both - head && old[old.length - 1 - tail] === next[next.length - 1 - tail]) tail++;
  const oldEnd = old.length - tail;
  const nextEnd = next.length - tail;

  const later = new Map<string, number>();
  for (let i = oldEnd - 1; i >= head; i--) if (old[i]!.length >= ANCHOR) later.set(old[i]!, i);

  const edits: PartEdit[] = [];
  let open: PartEdit | null = null;
  const edit = (): PartEdit => {
    open ??= { at, cut: 0, text: [] };
    return open;
  };
  let at = unitsOf(old, 0, head);
  let i = head;
  for (let j = head; j < nextEnd; ) {
    if (i < oldEnd && old[i] === next[j]) {
      if (open) edits.push(open);
      open = null;
      at += old[i]!.length;
      i++;
      j++;
      continue;
    }
    const k = later.get(next[j]!);
    if (k !== undefined && k > i) {
      const gone = unitsOf(old, i, k);
      edit().cut += gone;
      at += gone;
      i = k;
      continue;
    }
    edit().text.push(next[j]!);
    j++;
  }
  if (i < oldEnd) edit().cut += unitsOf(old, i, oldEnd);
  if (open) edits.push(open);
  return edits;
}

/** The units the edits bring in. */
export const insertedUnits = (edits: readonly PartEdit[]): number =>
  edits.reduce((n, e) => n + unitsOf(e.text, 0, e.text.length), 0);
