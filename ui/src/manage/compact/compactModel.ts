// What the compact layout lists: one day's overdue, timed and untimed tasks,
// the heat-map colour of a day's load, and the new task of the quick sheet.
import { addDayKey, dayKey, weekStartOf } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { isRepeating, isScheduledOverdue, isTaskDoneOn, taskOccursOn, taskTimeOn, type CapacityOf } from "../../core/model/schedule";

export const COMPACT_MAX_PX = 760;
export const OVERDUE_ROWS = 6;

export interface DayLists {
  overdue: Rec[];
  overdueCount: number;
  timed: Rec[];
  untimed: Rec[];
}

const score = (task: Rec): number => (task.meeting === true ? 10 : 0) + (task.important === true ? 1 : 0) + (task.urgent === true ? 1 : 0);

export function dayLists(tasks: readonly Rec[], day: string, today: string, capacityOf: CapacityOf): DayLists {
  const overdue = day === today ? tasks.filter((x) => isScheduledOverdue(x, today)) : [];
  const on = tasks.filter((x) => taskOccursOn(x, day, capacityOf));
  const timed = on
    .map((task) => ({ task, w: taskTimeOn(task, day) }))
    .filter((x) => x.w !== null)
    .sort((a, b) => a.w!.s - b.w!.s)
    .map((x) => x.task);
  const untimed = on
    .filter((x) => taskTimeOn(x, day) === null)
    .map((task, i) => ({ task, i, done: isTaskDoneOn(task, day) }))
    .sort((a, b) => Number(a.done) - Number(b.done) || score(b.task) - score(a.task) || a.i - b.i)
    .map((x) => x.task);
  return { overdue: overdue.slice(0, OVERDUE_ROWS), overdueCount: overdue.length, timed, untimed };
}

/** The day a row's tick and times belong to: only multi-day and repeating tasks need it. */
export const rowDay = (task: Rec, day: string): string | null =>
  isRepeating(task) || (typeof task.endDate === "string" && task.endDate !== "" && task.endDate !== task.date) ? day : null;

export interface HeatColour {
  r: number;
  t: number;
  background: string | null;
}

export function heatColour(hours: number, capacity: number): HeatColour {
  const h = Math.round(hours * 10) / 10;
  const r = capacity > 0 ? Math.min(h / capacity, 1.4) : 0;
  const t = Math.min(Math.max((r - 0.6) / 0.9, 0), 1);
  if (h > 0) {
    const alpha = 0.1 + Math.min(r, 1.4) * 0.3;
    return { r, t, background: `rgba(${Math.round(242 - 16 * t)}, ${Math.round(163 - 68 * t)}, ${Math.round(60 + 12 * t)}, ${+alpha.toFixed(3)})` };
  }
  if (capacity === 0) return { r, t, background: "rgba(122, 143, 212, 0.09)" };
  return { r, t, background: null };
}

/** The 42 days of the heat map for the month `offset` months from today's. */
export function monthCells(today: Date, offset: number): { first: Date; days: string[] } {
  const first = new Date(today.getFullYear(), today.getMonth() + offset, 1);
  const start = dayKey(weekStartOf(first));
  return { first, days: Array.from({ length: 42 }, (_, i) => addDayKey(start, i)) };
}

export type When = "today" | "tomorrow" | "someday";

export interface QuickTaskForm {
  title: string;
  when: When;
  hours: number;
  projectId: string | null;
  important: boolean;
}

export function quickTaskFields(form: QuickTaskForm, today: string): Rec | null {
  const title = form.title.trim();
  if (title === "") return null;
  const date = form.when === "today" ? today : form.when === "tomorrow" ? addDayKey(today, 1) : null;
  return { title, projectId: form.projectId, date, estimate: form.hours, important: form.important, noPlan: form.when === "someday" };
}
