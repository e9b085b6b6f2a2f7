// The views' answers mended after an edit of a few tasks are the answers
// worked out afresh: the table's order, kanban's columns, the Gantt's bars
// and project rows, the sidebar's counts, the planned hours and the streak.
import { describe, expect, it } from "vitest";
import { addDayKey, todayKey, weekStartOf } from "../core/days";
import type { Rec } from "../core/model/types";
import { manageBenchDoc } from "../testing/manageBenchDoc";
import { capacityFor, hoursByDay, hoursRange, sideCounts } from "./areaModel";
import { changedAt, insertionPoint, sharedEnds } from "./taskChanges";
import { currentStreak } from "./rewards/achievements";
import { boardColumns, cardTops, changedIds, changedTops, changesSince, mendedTops } from "./views/kanbanModel";
import { sortTasks } from "./views/tableModel";
import { projectRows, taskBars, timelineRange } from "./views/timelineModel";

const doc = manageBenchDoc(400);
const today = todayKey();
const cap = capacityFor(doc.settings);
const range = timelineRange(new Date(), 2);
// Copies of every record: too many changes to mend, so each answer is worked out afresh.
const fresh = (tasks: readonly Rec[]) => tasks.map((x) => ({ ...x }));
const ids = (list: readonly Rec[]) => list.map((x) => x.id);

// What each view shows, by task id, so mended and fresh answers compare whatever records they hold.
// Each answer keeps only its last question, so each view is asked on its own.
const views: [string, (tasks: readonly Rec[]) => unknown][] = [
  ["table by date", (tasks) => ids(sortTasks(tasks, "date", 1, doc.projects, doc.people))],
  ["table by title, falling", (tasks) => ids(sortTasks(tasks, "title", -1, doc.projects, doc.people))],
  ["kanban", (tasks) => boardColumns(tasks, "all", today, today, cap).map((c) => [c.status, ids(c.cards)])],
  ["kanban's week", (tasks) => boardColumns(tasks, "week", today, today, cap).map((c) => [c.status, ids(c.cards)])],
  ["Gantt bars", (tasks) => {
    const { bars, lanes } = taskBars(tasks, range);
    return { lanes, bars: bars.map((b) => [b.task.id, b.task.title, b.s, b.e, b.lane]) };
  }],
  ["Gantt project rows", (tasks) => projectRows(doc.projects, tasks, range, false).map((r) => [r.project.id, r.s, r.e, r.done, r.total])],
  ["sidebar counts", (tasks) => sideCounts(tasks, cap, today)],
  ["planned hours", (tasks) => hoursByDay(tasks, hoursRange(weekStartOf(new Date()), new Date()), cap)],
  ["streak", (tasks) => currentStreak(tasks, today)],
];

const edits: [string, (task: Rec, i: number) => Rec][] = [
  ["a title", (x, i) => ({ ...x, title: `Я ${i}` })],
  ["a title equal to another's", (x) => ({ ...x, title: "Задача 12" })],
  ["a status", (x, i) => ({ ...x, status: i % 2 ? "doing" : "todo" })],
  ["done", (x, i) => ({ ...x, done: true, status: "done", doneAt: `${addDayKey(today, -(i % 3))}T10:00:00` })],
  ["reopened", (x) => ({ ...x, done: false, doneAt: null })],
  ["importance", (x) => ({ ...x, important: true })],
  ["a date", (x, i) => ({ ...x, date: addDayKey(today, i % 7), endDate: null })],
  ["a project", (x) => ({ ...x, projectId: "p7" })],
  ["out of the plan", (x) => ({ ...x, noPlan: true })],
  ["the same record copied", (x) => ({ ...x })],
];

describe("an edit of a few tasks", () => {
  it.each(edits)("%s: mended answers equal fresh ones", (_name, change) => {
    for (const [view, shown] of views) {
      let tasks: readonly Rec[] = doc.tasks;
      shown(tasks);
      // One task, then three at once, then the first again: each mends the answer before it.
      for (const at of [[5], [2, 150, 399], [5]]) {
        const next = tasks.slice();
        for (const i of at) next[i] = change(next[i]!, i);
        tasks = next;
        const mended = shown(tasks);
        expect(mended, view).toEqual(shown(fresh(tasks)));
        // The fresh answer is the last one now: answer the list again to mend from it.
        shown(tasks);
      }
    }
  });
});

describe("a kanban column mended in place", () => {
  const columnsOf = (tasks: readonly Rec[]) => boardColumns(tasks, "all", today, today, cap);
  const height = (x: Rec) => 40 + ((Number(String(x.id).slice(1)) * 37) % 50);
  const topsOf = (cards: readonly Rec[]) => [...cardTops(cards.length, (i) => height(cards[i]!), 6)];
  const edited = (tasks: readonly Rec[], at: readonly number[], change: (task: Rec, i: number) => Rec) => {
    const next = tasks.slice();
    for (const i of at) next[i] = change(next[i]!, i);
    return next;
  };

  it.each(edits)("%s: a reader following its changes has the column's ids and card tops", (_name, change) => {
    let tasks: readonly Rec[] = doc.tasks;
    const readers = new Map(
      columnsOf(tasks).map((c) => [c.status, { cards: c.cards, version: c.version, ids: ids(c.cards).map(String), tops: { top: cardTops(c.cards.length, (i) => height(c.cards[i]!), 6), count: c.cards.length } }]),
    );
    for (const at of [[5], [2, 150, 399], [5]]) {
      tasks = edited(tasks, at, change);
      for (const c of columnsOf(tasks)) {
        const reader = readers.get(c.status)!;
        const changes = changesSince(c, reader.cards, reader.version);
        expect(changes, c.status).not.toBeNull();
        changedIds(reader.ids, changes!);
        reader.tops = changedTops(reader.tops, changes!, height, 6);
        reader.version = c.version;
        expect(reader.ids, c.status).toEqual(ids(c.cards).map(String));
        expect([...reader.tops.top.subarray(0, reader.tops.count + 1)], c.status).toEqual(topsOf(c.cards));
      }
    }
  });

  it("keeps its cards array through edits; a reader too far behind, or a column built anew, is told to read it whole", () => {
    let tasks: readonly Rec[] = doc.tasks;
    const todo = (list: readonly Rec[]) => columnsOf(list).find((c) => c.status === "todo")!;
    const start = todo(tasks);
    for (let round = 0; round < 200; round += 1) {
      tasks = edited(tasks, [round % 50], (x) => ({ ...x, title: `Круг ${round}` }));
      expect(todo(tasks).cards).toBe(start.cards);
    }
    expect(changesSince(todo(tasks), start.cards, start.version)).toBeNull();
    const recent = todo(tasks);
    const was = tasks[7]!;
    const place = recent.cards.indexOf(was);
    tasks = edited(tasks, [7], (x) => ({ ...x, title: "Последняя" }));
    const now = todo(tasks);
    expect(changesSince(now, recent.cards, recent.version)).toEqual([{ at: place, removed: was, added: tasks[7] }]);
    const rebuilt = todo(fresh(tasks));
    expect(rebuilt.cards).not.toBe(start.cards);
    expect(changesSince(rebuilt, now.cards, now.version)).toBeNull();
  });
});

it("changedAt gives the changed places, or null past the limit or on another length", () => {
  const a = [{ id: 1 }, { id: 2 }, { id: 3 }];
  const b = [a[0]!, { id: 2 }, a[2]!];
  expect(changedAt(a, a)).toEqual([]);
  expect(changedAt(a, b)).toEqual([1]);
  expect(changedAt(a, fresh(a), 2)).toBeNull();
  expect(changedAt(a, a.slice(1))).toBeNull();
});

it("insertionPoint goes after equal entries", () => {
  const order = (x: number, y: number) => x - y;
  expect([[], [1, 3], [1, 2, 2, 3], [5]].map((list) => insertionPoint(list, 2, order))).toEqual([0, 1, 3, 0]);
});

it("a column's card tops mended after a card is edited, moved, added or taken out are the tops worked out afresh", () => {
  const cards = doc.tasks.slice(0, 60);
  const height = new Map(doc.tasks.map((x, i) => [x, 40 + ((i * 37) % 50)]));
  const topsOf = (list: readonly Rec[]) => cardTops(list.length, (i) => height.get(list[i]!) ?? 70, 6);
  const edited = { ...cards[10]! };
  const changes: [string, Rec[]][] = [
    ["one card edited", cards.map((x, i) => (i === 10 ? edited : x))],
    ["the first taken out", cards.slice(1)],
    ["the last taken out", cards.slice(0, -1)],
    ["one added in the middle", [...cards.slice(0, 30), doc.tasks[200]!, ...cards.slice(30)]],
    ["one moved up", [...cards.slice(0, 5), cards[40]!, ...cards.slice(5, 40), ...cards.slice(41)]],
    ["all taken out", []],
    ["nothing changed", cards],
  ];
  for (const [what, next] of changes) expect([...mendedTops(cards, topsOf(cards), next, (i) => height.get(next[i]!) ?? 70, 6)], what).toEqual([...topsOf(next)]);
  expect(sharedEnds([1, 2, 3], [1, 2, 3])).toEqual([3, 0]);
  expect(sharedEnds([1, 2, 3], [1, 3])).toEqual([1, 1]);
});
