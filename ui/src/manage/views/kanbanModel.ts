// The kanban board's rules: which cards a scope shows, the column of a card
// and the order inside a column.
import { addDayKey, dayKey, parseDayKey, weekStartOf } from "../../core/days";
import { statusTable, taskStatusOf } from "../../core/model/statuses";
import type { Rec } from "../../core/model/types";
import { lastDayOf, taskOccursOn, type CapacityOf } from "../../core/model/schedule";
import { changedSince, insertionPoint, sharedEnds, type KeptAnswer } from "../taskChanges";

export const BOARD_SCOPES = ["all", "today", "week", "day", "nodate"] as const;
export type BoardScope = (typeof BOARD_SCOPES)[number];

export const SCOPE_LABEL: Record<BoardScope, string> = {
  all: "media.filter.all",
  today: "date.today",
  week: "view.week",
  day: "db.col.date_name",
  nodate: "task.no_date_cap",
};

const dateOf = (task: Rec): string | null => (typeof task.date === "string" && task.date !== "" ? task.date : null);

function inScope(task: Rec, scope: BoardScope, today: string, day: string, capacityOf: CapacityOf): boolean {
  const date = dateOf(task);
  switch (scope) {
    case "all":
      return true;
    case "today":
      return date === null || taskOccursOn(task, today, capacityOf);
    case "week": {
      const sunday = addDayKey(dayKey(weekStartOf(parseDayKey(today))), 6);
      return date !== null && date <= sunday && (lastDayOf(task) ?? date) >= today;
    }
    case "day":
      return taskOccursOn(task, day, capacityOf);
    case "nodate":
      return date === null;
  }
}

const score = (task: Rec) => (task.meeting === true ? 10 : 0) + (task.important === true ? 1 : 0) + (task.urgent === true ? 1 : 0);

function byCard(a: Rec, b: Rec): number {
  const s = score(b) - score(a);
  if (s !== 0) return s;
  const da = dateOf(a);
  const db = dateOf(b);
  if (da === db) return 0;
  if (da === null) return 1;
  if (db === null) return -1;
  return da < db ? -1 : 1;
}

/** One change to a column's cards at `at`: `removed` taken out, `added` put in, or one in place of the other. */
export interface CardChange {
  at: number;
  removed: Rec | null;
  added: Rec | null;
}

export interface BoardColumn {
  status: string;
  /** Mended in place by later edits: read it with `version`, and `changesSince` tells what changed. */
  cards: Rec[];
  /** One more for every change to `cards`. */
  version: number;
  /** The last changes, each with the version it made, oldest first. */
  log: readonly { version: number; change: CardChange }[];
}

// Changes a column keeps for readers that missed some; past that they read the column whole.
const LOG_MAX = 128;

/**
 * What was done to `column.cards` since a reader saw `cards` at `version`, oldest first;
 * null where that is not known any more (the column was built anew, or the changes were too many).
 */
export function changesSince(column: BoardColumn, cards: readonly Rec[], version: number): CardChange[] | null {
  if (cards !== column.cards || version > column.version) return null;
  if (version === column.version) return [];
  const first = column.log.findIndex((e) => e.version === version + 1);
  return first < 0 ? null : column.log.slice(first).map((e) => e.change);
}

/** The column a task shows in, or null where it shows nowhere. */
function columnOf(task: Rec, scope: BoardScope, today: string, day: string, capacityOf: CapacityOf): string | null {
  return task.noPlan === true || !inScope(task, scope, today, day, capacityOf) ? null : taskStatusOf(task);
}

interface BoardAnswer extends KeptAnswer {
  columns: BoardColumn[];
  // Each card's place in the task list: equal cards keep that order.
  at: Map<Rec, number>;
}

let lastBoard: BoardAnswer | null = null;

/** One column per visible status, its cards by score and then date; hidden statuses and unplanned items show nowhere. */
export function boardColumns(tasks: readonly Rec[], scope: BoardScope, today: string, day: string, capacityOf: CapacityOf): BoardColumn[] {
  const args = [statusTable(), scope, today, day, capacityOf];
  const last = lastBoard;
  const changed = changedSince(last, tasks, args);
  const columns = changed ? mendedColumns(last!, tasks, changed, (task) => columnOf(task, scope, today, day, capacityOf)) : null;
  if (columns) {
    lastBoard = { tasks, args, columns, at: last!.at };
    return columns;
  }
  const fresh = statusTable()
    .filter((s) => !s.hidden)
    .map((s): BoardColumn => ({ status: s.id, cards: [], version: 0, log: [] }));
  const byStatus = new Map(fresh.map((c) => [c.status, c]));
  const at = new Map<Rec, number>();
  tasks.forEach((task, i) => {
    const status = columnOf(task, scope, today, day, capacityOf);
    const column = status === null ? undefined : byStatus.get(status);
    if (!column) return;
    column.cards.push(task);
    at.set(task, i);
  });
  for (const c of fresh) c.cards.sort(byCard);
  lastBoard = { tasks, args, columns: fresh, at };
  return fresh;
}

/**
 * The last columns with the changed tasks taken out and put back where the
 * sort would put them, in place: no column is copied, and a column an edit
 * changed comes as a new object with its changes logged. Null where a change
 * reaches past what this can mend.
 */
function mendedColumns(last: BoardAnswer, tasks: readonly Rec[], changed: readonly number[], columnFor: (task: Rec) => string | null): BoardColumn[] | null {
  const columns = last.columns.slice();
  const made = new Map<number, CardChange[]>();
  const indexOf = (status: string | null) => (status === null ? -1 : columns.findIndex((c) => c.status === status));
  const note = (k: number, change: CardChange) => {
    const list = made.get(k);
    if (list) list.push(change);
    else made.set(k, [change]);
  };
  const at = last.at;
  const order = (a: Rec, b: Rec) => byCard(a, b) || at.get(a)! - at.get(b)!;
  // Every card to take out is found before any column is touched: readers of a column never see it half mended.
  const shown = changed.map((i) => last.tasks[i]!).filter((was) => at.has(was));
  if (shown.some((was) => placeOf(columns[indexOf(columnFor(was))]?.cards ?? [], was, order) < 0)) return null;
  for (const i of changed) {
    const was = last.tasks[i]!;
    const task = tasks[i]!;
    const into = indexOf(columnFor(task));
    let from = -1;
    let k = -1;
    if (at.has(was)) {
      from = indexOf(columnFor(was));
      k = placeOf(columns[from]!.cards, was, order);
    }
    if (into >= 0) at.set(task, i);
    // A card that keeps its place takes the old one's slot: nothing moves.
    if (from >= 0 && from === into && fitsAt(columns[from]!.cards, k, task, order)) {
      columns[from]!.cards[k] = task;
      at.delete(was);
      note(from, { at: k, removed: was, added: task });
      continue;
    }
    if (from >= 0) {
      columns[from]!.cards.splice(k, 1);
      at.delete(was);
      note(from, { at: k, removed: was, added: null });
    }
    if (into < 0) continue;
    const cards = columns[into]!.cards;
    const to = insertionPoint(cards, task, order);
    cards.splice(to, 0, task);
    note(into, { at: to, removed: null, added: task });
  }
  for (const [k, changes] of made) {
    const { status, cards, version, log } = columns[k]!;
    const entries = changes.map((change, n) => ({ version: version + n + 1, change }));
    columns[k] = { status, cards, version: version + changes.length, log: log.concat(entries).slice(-LOG_MAX) };
  }
  return columns;
}

/** Where `card` is in the sorted `cards`, found by halving; -1 where it is not there. */
function placeOf(cards: readonly Rec[], card: Rec, order: (a: Rec, b: Rec) => number): number {
  let lo = 0;
  let hi = cards.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (order(cards[mid]!, card) < 0) lo = mid + 1;
    else hi = mid;
  }
  return cards[lo] === card ? lo : cards.indexOf(card);
}

/** Whether `card` sorts between the neighbours of place `k`. */
function fitsAt(cards: readonly Rec[], k: number, card: Rec, order: (a: Rec, b: Rec) => number): boolean {
  return (k === 0 || order(cards[k - 1]!, card) <= 0) && (k === cards.length - 1 || order(card, cards[k + 1]!) < 0);
}

/** A run of cards drawn in place, with the room of the cards left out before it. */
export interface CardRun {
  first: number;
  last: number;
  before: number;
}

/**
 * Where each card of a column starts (px from the top of its list), and at
 * the end where the next one would: `heightOf` answers a card's height (a
 * measured one, or a guess until it is drawn); `gap` lies between cards.
 */
export function cardTops(count: number, heightOf: (i: number) => number, gap: number): Float64Array {
  const top = new Float64Array(count + 1);
  for (let i = 0; i < count; i += 1) top[i + 1] = top[i]! + heightOf(i) + gap;
  return top;
}

/**
 * `cardTops` for `cards` from the tops of the column's last cards, with the heights unchanged:
 * the cards both share at the start keep their tops, those shared at the end move as one.
 */
export function mendedTops(last: readonly Rec[], lastTop: Float64Array, cards: readonly Rec[], heightOf: (i: number) => number, gap: number): Float64Array {
  const [head, tail] = sharedEnds(last, cards);
  const top = new Float64Array(cards.length + 1);
  top.set(lastTop.subarray(0, head + 1));
  const end = cards.length - tail;
  for (let i = head; i < end; i += 1) top[i + 1] = top[i]! + heightOf(i) + gap;
  const shift = top[end]! - lastTop[last.length - tail]!;
  for (let i = end; i < cards.length; i += 1) top[i + 1] = lastTop[i - end + last.length - tail + 1]! + shift;
  return top;
}

/** `ids` (a column's card ids) mended in place by `changes`; whether any id moved, came or went. */
export function changedIds(ids: string[], changes: readonly CardChange[]): boolean {
  let changed = false;
  for (const { at, removed, added } of changes) {
    if (removed && added && removed.id === added.id) continue;
    changed = true;
    if (removed && added) ids[at] = String(added.id);
    else if (removed) ids.splice(at, 1);
    else ids.splice(at, 0, String(added!.id));
  }
  return changed;
}

/** Card tops with room to grow: `top.subarray(0, count + 1)` is what `cardTops` gives for `count` cards. */
export interface TopsBuffer {
  top: Float64Array;
  count: number;
}

/**
 * `tops` mended in place by `changes` (from `changesSince`), with the heights
 * of the other cards unchanged: a card put in place of one as tall moves
 * nothing. Gives the buffer, a larger one where the cards outgrew it.
 */
export function changedTops(tops: TopsBuffer, changes: readonly CardChange[], heightOf: (card: Rec) => number, gap: number): TopsBuffer {
  let { top, count } = tops;
  const shift = (from: number, by: number) => {
    if (by !== 0) for (let i = from; i <= count; i += 1) top[i] = top[i]! + by;
  };
  for (const { at, removed, added } of changes) {
    if (removed && added) {
      shift(at + 1, heightOf(added) + gap - (top[at + 1]! - top[at]!));
    } else if (removed) {
      const h = top[at + 1]! - top[at]!;
      top.copyWithin(at + 1, at + 2, count + 1);
      count -= 1;
      shift(at + 1, -h);
    } else if (added) {
      if (count + 2 > top.length) {
        const grown = new Float64Array(count + 2 + (count >> 3) + 16);
        grown.set(top.subarray(0, count + 1));
        top = grown;
      }
      top.copyWithin(at + 2, at + 1, count + 1);
      count += 1;
      top[at + 1] = top[at]!;
      shift(at + 1, heightOf(added) + gap);
    }
  }
  return { top, count };
}

/** The first index in `[lo, hi)` of the rising `values` that `past` holds for, else `hi`. */
function firstPast(values: Float64Array, lo: number, hi: number, past: (v: number) => boolean): number {
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (past(values[mid]!)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/**
 * The cards of a column, placed at `top` (from `cardTops`), that lie within
 * `[from, to]`, plus the card at `keep`, as runs of drawn cards with the room
 * of the cards left out before each run and after the last. Found by halving,
 * so a scroll costs the same in a column of any length.
 */
export function cardWindow(top: Float64Array, gap: number, from: number, to: number, keep = -1): { runs: CardRun[]; after: number } {
  const count = top.length - 1;
  if (count === 0) return { runs: [], after: 0 };
  const end = (i: number) => top[i + 1]! - gap;
  // The first card that ends at `from` or later (else the last card); the last one that starts by `to`, never before the first.
  const first = firstPast(top, 1, count, (v) => v - gap >= from) - 1;
  const last = Math.max(first, firstPast(top, first + 1, count, (v) => v > to) - 1);
  const spans: [number, number][] = [[first, last]];
  if (keep >= 0 && keep < count && (keep < first || keep > last)) spans.push([keep, keep]);
  spans.sort((a, b) => a[0] - b[0]);
  const runs: CardRun[] = [];
  let drawnTo = 0;
  for (const [a, b] of spans) {
    const prev = runs.at(-1);
    if (prev && a <= prev.last + 1) {
      prev.last = Math.max(prev.last, b);
      drawnTo = end(prev.last);
      continue;
    }
    // A card already drawn ends where its gap begins; the next run's room starts after that gap.
    const before = runs.length === 0 ? top[a]! : top[a]! - drawnTo - gap;
    runs.push({ first: a, last: b, before });
    drawnTo = end(b);
  }
  const lastDrawn = runs.at(-1)!.last;
  return { runs, after: lastDrawn === count - 1 ? 0 : top[count]! - gap - end(lastDrawn) };
}
