// The rules of the task table: the sort of each column, the width of a
// dragged column and the widths kept in the panel preferences.
import { statusInfo, taskStatusOf } from "../../core/model/statuses";
import type { Rec } from "../../core/model/types";
import { getUiPrefs, TABLE_COLS } from "../../core/settings/ui";
import { changedSince, insertionPoint, type KeptAnswer } from "../taskChanges";

export const TABLE_COLUMNS = ["title", "project", "status", "date", "assignee"] as const;
export type TableColumn = (typeof TABLE_COLUMNS)[number];
export type TableWidths = Record<TableColumn, number>;
export type SortDir = 1 | -1;

export const WIDTH_MIN = 70;
export const WIDTH_MAX = 700;
// Sorts after every name: a task without a project or an assignee.
const LAST = "\uffff";
const NO_DATE = "9999-99-99";

const lower = (v: unknown) => String(v ?? "").toLowerCase();

function sortValue(task: Rec, column: TableColumn, projects: readonly Rec[], people: readonly Rec[]): string {
  switch (column) {
    case "title":
      return lower(task.title);
    case "project": {
      const project = projects.find((p) => p.id === task.projectId);
      return project ? lower(project.name) : LAST;
    }
    case "status":
      return lower(statusInfo(taskStatusOf(task)).label);
    case "date":
      return typeof task.date === "string" && task.date !== "" ? task.date : NO_DATE;
    case "assignee": {
      const person = people.find((p) => p.id === task.assigneeId);
      return person ? lower(person.name) : LAST;
    }
  }
}

const byTitle = new Intl.Collator("ru");

interface TableSort extends KeptAnswer {
  rows: Rec[];
  // Each task's place in the list: rows equal in both keys keep that order.
  at: Map<Rec, number>;
}

let lastSort: TableSort | null = null;

/**
 * The rows in the order of a column; equal values keep the titles' Russian order, ascending both ways.
 * A list that differs from the last one sorted in a few records is mended: those rows are taken out and put back in place.
 */
export function sortTasks(tasks: readonly Rec[], column: TableColumn, dir: SortDir, projects: readonly Rec[], people: readonly Rec[]): Rec[] {
  const args = [column, dir, projects, people];
  const last = lastSort;
  const changed = changedSince(last, tasks, args);
  if (changed) {
    const { at } = last!;
    const rows = last!.rows.slice();
    const order = (a: Rec, b: Rec): number => {
      const ka = sortValue(a, column, projects, people);
      const kb = sortValue(b, column, projects, people);
      const plain = ka < kb ? -1 : ka > kb ? 1 : 0;
      return plain * dir || byTitle.compare(String(a.title ?? ""), String(b.title ?? "")) || at.get(a)! - at.get(b)!;
    };
    for (const i of changed) {
      const was = last!.tasks[i]!;
      rows.splice(rows.indexOf(was), 1);
      at.delete(was);
      at.set(tasks[i]!, i);
      rows.splice(insertionPoint(rows, tasks[i]!, order), 0, tasks[i]!);
    }
    lastSort = { tasks, args, rows, at };
    return rows;
  }
  const keyed = tasks.map((task) => ({ task, key: sortValue(task, column, projects, people), title: String(task.title ?? "") }));
  keyed.sort((a, b) => {
    const plain = a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
    return plain !== 0 ? plain * dir : byTitle.compare(a.title, b.title);
  });
  const rows = keyed.map((x) => x.task);
  lastSort = { tasks, args, rows, at: new Map(tasks.map((task, i) => [task, i])) };
  return rows;
}

/** A header click: the same column flips, another starts ascending. */
export const nextSort = (sort: { column: TableColumn; dir: SortDir }, column: TableColumn): { column: TableColumn; dir: SortDir } =>
  sort.column === column ? { column, dir: sort.dir === 1 ? -1 : 1 } : { column, dir: 1 };

export const dragWidth = (start: number, moved: number): number => Math.min(WIDTH_MAX, Math.max(WIDTH_MIN, Math.round(start + moved)));

/** The stored widths, each read back through the defaults. */
export function tableWidths(prefs: Rec = getUiPrefs()): TableWidths {
  const stored = (typeof prefs.tableCols === "object" && prefs.tableCols !== null ? prefs.tableCols : {}) as Rec;
  const pick = (c: TableColumn) => (typeof stored[c] === "number" ? dragWidth(stored[c] as number, 0) : TABLE_COLS[c]!);
  return Object.fromEntries(TABLE_COLUMNS.map((c) => [c, pick(c)])) as TableWidths;
}
