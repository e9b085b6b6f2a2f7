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

export interface BoardColumn {
  status: string;
  cards: Rec[];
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
    .map((s) => ({ status: s.id, cards: [] as Rec[] }));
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
 * sort would put them; columns nothing changed in stay the same arrays.
 * Null where a change reaches past what this can mend.
 */
function mendedColumns(last: BoardAnswer, tasks: readonly Rec[], changed: readonly number[], columnFor: (task: Rec) => string | null): BoardColumn[] | null {
  const columns = last.columns.slice();
  const copied = new Set<number>();
  const column = (status: string | null): Rec[] | null => {
    const k = status === null ? -1 : columns.findIndex((c) => c.status === status);
    if (k < 0) return null;
    if (!copied.has(k)) {
      copied.add(k);
      columns[k] = { status: columns[k]!.status, cards: columns[k]!.cards.slice() };
    }
    return columns[k]!.cards;
  };
  const at = last.at;
  const order = (a: Rec, b: Rec) => byCard(a, b) || at.get(a)! - at.get(b)!;
  for (const i of changed) {
    const was = last.tasks[i]!;
    if (at.has(was)) {
      const from = column(columnFor(was))!;
      const k = from.indexOf(was);
      if (k < 0) return null;
      from.splice(k, 1);
      at.delete(was);
    }
    const task = tasks[i]!;
    const to = column(columnFor(task));
    if (!to) continue;
    at.set(task, i);
    to.splice(insertionPoint(to, task, order), 0, task);
  }
  return columns;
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
