// The kanban board's rules: which cards a scope shows, the column of a card
// and the order inside a column.
import { addDayKey, dayKey, parseDayKey, weekStartOf } from "../../core/days";
import { statusTable, taskStatusOf } from "../../core/model/statuses";
import type { Rec } from "../../core/model/types";
import { lastDayOf, taskOccursOn, type CapacityOf } from "../../core/model/schedule";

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

/** One column per visible status, its cards by score and then date; hidden statuses and unplanned items show nowhere. */
export function boardColumns(tasks: readonly Rec[], scope: BoardScope, today: string, day: string, capacityOf: CapacityOf): BoardColumn[] {
  const columns = statusTable()
    .filter((s) => !s.hidden)
    .map((s) => ({ status: s.id, cards: [] as Rec[] }));
  const byStatus = new Map(columns.map((c) => [c.status, c]));
  for (const task of tasks) {
    if (task.noPlan === true || !inScope(task, scope, today, day, capacityOf)) continue;
    byStatus.get(taskStatusOf(task))?.cards.push(task);
  }
  for (const c of columns) c.cards.sort(byCard);
  return columns;
}
