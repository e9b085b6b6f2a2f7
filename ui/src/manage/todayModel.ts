// The day as the today view lists it: overdue, timed and untimed tasks and
// the numbers of the summary line.
import { plural, t } from "../core/texts";
import type { Rec } from "../core/model/types";
import { taskMemo } from "./taskMemo";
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
} from "../core/model/schedule";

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

interface DayFacts {
  occurs: boolean;
  time: { s: number; e: number } | null;
  done: boolean;
  late: boolean;
  worked: number;
}

const dayFacts = taskMemo((task: Rec, today: string, capacityOf: CapacityOf): DayFacts => {
  const occurs = taskOccursOn(task, today, capacityOf);
  const spent = completionDay(task.doneAt) === today && typeof task.spentMinutes === "number" ? task.spentMinutes : 0;
  return {
    occurs,
    time: occurs ? taskTimeOn(task, today) : null,
    done: isTaskDoneOn(task, today),
    late: isLate(task, today),
    worked: loggedMinutesOn(task, today) + spent,
  };
});

export function todayModel(tasks: readonly Rec[], today: string, capacityOf: CapacityOf, hoursByDay: Readonly<Record<string, number>>): TodayModel {
  // One pass without a record per task: only today's and the late tasks are kept.
  const timed: { task: Rec; s: number; e: number }[] = [];
  const untimed: { task: Rec; done: boolean; i: number }[] = [];
  const late: Rec[] = [];
  let closed = 0;
  let worked = 0;
  for (const task of tasks) {
    const f = dayFacts(task, today, capacityOf);
    worked += f.worked;
    if (f.late) late.push(task);
    if (!f.occurs) continue;
    if (f.done) closed += 1;
    if (f.time !== null) timed.push({ task, s: f.time.s, e: f.time.e });
    else untimed.push({ task, done: f.done, i: untimed.length });
  }
  timed.sort((a, b) => a.s - b.s);
  untimed.sort((a, b) => Number(a.done) - Number(b.done) || score(b.task) - score(a.task) || a.i - b.i);
  const overdue = late.slice(0, OVERDUE_SHOWN);
  const timedTasks = timed.map((x) => x.task);
  const untimedTasks = untimed.map((x) => x.task);
  return {
    overdue,
    overdueCount: late.length,
    timed: timedTasks,
    untimed: untimedTasks,
    closed,
    todayCount: timed.length + untimed.length,
    workedMinutes: worked,
    scheduledMinutes: timed.reduce((sum, x) => sum + (x.e - x.s), 0),
    planned: Math.round((hoursByDay[today] ?? 0) * 10) / 10,
    capacity: capacityOf(today),
    visibleIds: [...overdue, ...timedTasks, ...untimedTasks].map((x) => String(x.id)),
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
