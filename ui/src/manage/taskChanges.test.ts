// The views' answers mended after an edit of a few tasks are the answers
// worked out afresh: the table's order, kanban's columns, the Gantt's bars
// and project rows, the sidebar's counts and the planned hours.
import { describe, expect, it } from "vitest";
import { addDayKey, todayKey, weekStartOf } from "../core/days";
import type { Rec } from "../core/model/types";
import { manageBenchDoc } from "../testing/manageBenchDoc";
import { capacityFor, hoursByDay, hoursRange, sideCounts } from "./areaModel";
import { changedAt, insertionPoint } from "./taskChanges";
import { boardColumns } from "./views/kanbanModel";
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
];

const edits: [string, (task: Rec, i: number) => Rec][] = [
  ["a title", (x, i) => ({ ...x, title: `Я ${i}` })],
  ["a title equal to another's", (x) => ({ ...x, title: "Задача 12" })],
  ["a status", (x, i) => ({ ...x, status: i % 2 ? "doing" : "todo" })],
  ["done", (x) => ({ ...x, done: true, status: "done" })],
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
