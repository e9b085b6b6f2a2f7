// The day as the today view lists it: overdue, timed and untimed tasks and
// the numbers of the summary line.
import { plural, t } from "../core/texts";
import type { Rec } from "../core/model/types";
import {
  completionDay,
  dayEntry,
  isRepeating,
  isTaskDoneOn,
  lastDayOf,
  loggedMinutesOn,
  taskOccursOn,
  taskTimeOn,
  type CapacityOf,
} from "./schedule";

export const OVERDUE_SHOWN = 5;

export interface TodayModel {
  overdue: Rec[];
  overdueCount: number;
  timed: Rec[];
  untimed: Rec[];
  closed: number;
  todayCount: number;
  workedMinutes: number;
  scheduledMinutes: number;
  planned: number;
  capacity: number;
  visibleIds: string[];
}

const score = (task: Rec): number => (task.meeting === true ? 10 : 0) + (task.important === true ? 1 : 0) + (task.urgent === true ? 1 : 0);

function isLate(task: Rec, today: string): boolean {
  if (task.done === true || isRepeating(task)) return false;
  const date = typeof task.date === "string" && task.date !== "" ? task.date : null;
  const last = lastDayOf(task);
  return date !== null && date < today && dayEntry(task, date)?.done !== true && last !== null && last < today;
}

export function todayModel(tasks: readonly Rec[], today: string, capacityOf: CapacityOf, hoursByDay: Readonly<Record<string, number>>): TodayModel {
  const todays = tasks.filter((x) => taskOccursOn(x, today, capacityOf));
  const timed = todays
    .map((task) => ({ task, time: taskTimeOn(task, today) }))
    .filter((x) => x.time !== null)
    .sort((a, b) => a.time!.s - b.time!.s);
  const untimed = todays
    .filter((x) => taskTimeOn(x, today) === null)
    .map((task, i) => ({ task, i, done: isTaskDoneOn(task, today) }))
    .sort((a, b) => Number(a.done) - Number(b.done) || score(b.task) - score(a.task) || a.i - b.i)
    .map((x) => x.task);
  const late = tasks.filter((x) => isLate(x, today));
  const overdue = late.slice(0, OVERDUE_SHOWN);
  const worked = tasks.reduce(
    (sum, x) => sum + loggedMinutesOn(x, today) + (completionDay(x.doneAt) === today && typeof x.spentMinutes === "number" ? x.spentMinutes : 0),
    0,
  );
  const timedTasks = timed.map((x) => x.task);
  return {
    overdue,
    overdueCount: late.length,
    timed: timedTasks,
    untimed,
    closed: todays.filter((x) => isTaskDoneOn(x, today)).length,
    todayCount: todays.length,
    workedMinutes: worked,
    scheduledMinutes: timed.reduce((sum, x) => sum + (x.time!.e - x.time!.s), 0),
    planned: Math.round((hoursByDay[today] ?? 0) * 10) / 10,
    capacity: capacityOf(today),
    visibleIds: [...overdue, ...timedTasks, ...untimed].map((x) => String(x.id)),
  };
}

export function durationText(minutes: number): string {
  const m = Math.round(minutes);
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r > 0 ? t("today.hm", { v0: h, v1: r }) : t("today.h", { v0: h });
}

export function summaryItems(m: TodayModel, streak: number): string[] {
  const out = [`${m.todayCount} ${plural(m.todayCount, t("today.w.task1"), t("today.w.task2"), t("today.w.task5"))}`];
  if (m.closed > 0) out.push(t("today.s.closed", { v0: m.closed }));
  if (m.scheduledMinutes > 0) out.push(t("today.s.sched", { v0: durationText(m.scheduledMinutes) }));
  if (m.capacity === 0) out.push(t("day.off_hours", { v0: m.planned }));
  else if (m.capacity > 0) out.push(t("today.s.load", { v0: m.planned, v1: m.capacity }));
  if (m.workedMinutes > 0) out.push(t("today.s.worked", { v0: durationText(m.workedMinutes) }));
  if (m.overdueCount > 0)
    out.push(`${m.overdueCount} ${plural(m.overdueCount, t("today.w.late1"), t("today.w.late2"), t("today.w.late5"))}`);
  if (streak > 0) out.push(t("today.s.streak", { v0: streak }));
  return out;
}

/** Over plan: more planned than a working day holds. */
export const isOverloaded = (m: TodayModel): boolean => m.capacity > 0 && m.planned > m.capacity;
