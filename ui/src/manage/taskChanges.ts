// Where a new task list differs from the last one a view worked from: an edit
// replaces only the records it touches and keeps the others in place, so a
// view can mend its last answer at those places instead of walking all tasks.
import type { Rec } from "../core/model/types";

// Past this many changed records working everything out again is as cheap.
export const CHANGED_MAX = 64;

// After an edit every view asks about the same two lists: the first answer serves the others.
let lastAsked: { last: readonly Rec[]; next: readonly Rec[]; most: number; answer: readonly number[] | null } | null = null;

/** The indexes where `next` holds another record than `last`; null when the lists differ in length or in more than `most` places. */
export function changedAt(last: readonly Rec[], next: readonly Rec[], most: number = CHANGED_MAX): readonly number[] | null {
  const asked = lastAsked;
  if (asked && asked.last === last && asked.next === next && asked.most === most) return asked.answer;
  const answer = changedPlaces(last, next, most);
  lastAsked = { last, next, most, answer };
  return answer;
}

function changedPlaces(last: readonly Rec[], next: readonly Rec[], most: number): number[] | null {
  if (last.length !== next.length) return null;
  const changed: number[] = [];
  for (let i = 0; i < next.length; i += 1) {
    if (next[i] === last[i]) continue;
    if (changed.length === most) return null;
    changed.push(i);
  }
  return changed;
}

/** Where `item` goes in `sorted` (kept in `order`): after every entry that sorts before it or equal. */
export function insertionPoint<T>(sorted: readonly T[], item: T, order: (a: T, b: T) => number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (order(sorted[mid]!, item) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** How many entries `last` and `next` share at their start, and then at their end (not counting those again). */
export function sharedEnds<T>(last: readonly T[], next: readonly T[]): [number, number] {
  const most = Math.min(last.length, next.length);
  let head = 0;
  while (head < most && last[head] === next[head]) head += 1;
  let tail = 0;
  while (tail < most - head && last[last.length - 1 - tail] === next[next.length - 1 - tail]) tail += 1;
  return [head, tail];
}

/** What a view's last answer was worked out from: the task list and its other inputs. */
export interface KeptAnswer {
  tasks: readonly Rec[];
  args: readonly unknown[];
}

/** `changedAt` from the last answer, when it was asked with the same other inputs; else null. */
export function changedSince(last: KeptAnswer | null, tasks: readonly Rec[], args: readonly unknown[]): readonly number[] | null {
  return last && last.args.length === args.length && last.args.every((a, i) => a === args[i]) ? changedAt(last.tasks, tasks) : null;
}
