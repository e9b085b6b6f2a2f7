// What every manage view asks of a task: does it occur on a day, at which
// minutes, how many hours it takes, whether it is done there, and how much
// time was logged. Pure: tasks are read, never changed.
import { addDayKey, dayKey, todayKey, weekdayOfKey } from "../days";
import { clockText, slotCovers, slotTime, slotsCoveringDay, taskHasSlots, taskSlots } from "./slotEdits";
import { isRec, type Rec } from "./types";
import { t } from "../texts";

export type CapacityOf = (day: string) => number;
export interface DayOverride {
  skip?: boolean;
  forced?: boolean;
  done?: boolean;
  startMin?: number | null;
  endMin?: number | null;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const round1 = (x: number): number => Math.floor(x * 10 + 0.5 + 1e-9) / 10;

export function dayEntry(task: Rec, day: string): DayOverride | null {
  const map = task.perDay;
  if (!isRec(map) || !Object.hasOwn(map, day)) return null;
  const entry = map[day];
  return isRec(entry) ? (entry as DayOverride) : null;
}

export const isRepeating = (task: Rec): boolean => isRec(task.repeat);
export const lastDayOf = (task: Rec): string | null => text(task.endDate) ?? text(task.date);

export function taskSpansDay(task: Rec, day: string): boolean {
  if (taskHasSlots(task)) return taskSlots(task).some((s) => slotCovers(s, day));
  const date = text(task.date);
  return date !== null && date <= day && day <= (text(task.endDate) ?? date);
}

export function isTaskWorkDay(task: Rec, day: string, capacityOf?: CapacityOf): boolean {
  const days = Array.isArray(task.workDays) ? task.workDays : [];
  if (days.length > 0) return days.includes(weekdayOfKey(day));
  return task.includeWeekends === true || !capacityOf || capacityOf(day) !== 0;
}

function repeatOccurs(task: Rec, day: string, entry: DayOverride | null): boolean {
  if (entry?.forced === true) return true;
  const rule = task.repeat as Rec;
  const date = text(task.date);
  const until = text(rule.until);
  if (date === null || day < date || (until !== null && day > until)) return false;
  if (rule.freq === "weekly") return (Array.isArray(rule.days) ? rule.days : []).includes(weekdayOfKey(day));
  return true;
}

export function taskOccursOn(task: Rec, day: string, capacityOf?: CapacityOf): boolean {
  const entry = dayEntry(task, day);
  if (entry?.skip === true) return false;
  if (isRepeating(task)) return repeatOccurs(task, day, entry);
  if (taskHasSlots(task)) {
    const covering = slotsCoveringDay(task, day);
    if (covering.length === 0) return false;
    if (covering.some((s) => !s.endDate)) return true;
    return isTaskWorkDay(task, day, capacityOf);
  }
  if (!taskSpansDay(task, day)) return false;
  return text(task.endDate) === null || isTaskWorkDay(task, day, capacityOf);
}

/** False only when the task occurs on no day from `from` to `to`, read from its dates alone; a repeating task may be forced onto a day outside its dates, so it is always asked day by day. */
export function mayOccurBetween(task: Rec, from: string, to: string): boolean {
  if (isRepeating(task)) return true;
  if (taskHasSlots(task)) return taskSlots(task).some((s) => s.date <= to && from <= (s.endDate ?? s.date));
  const date = text(task.date);
  return date !== null && date <= to && from <= (text(task.endDate) ?? date);
}

export function taskTimeOn(task: Rec, day: string): { s: number; e: number } | null {
  const entry = dayEntry(task, day);
  const first = slotsCoveringDay(task, day)[0];
  const slot = first ? slotTime(first) : null;
  const s = num(entry?.startMin) ?? slot?.s ?? num(task.startMin);
  const e = num(entry?.endMin) ?? slot?.e ?? num(task.endMin);
  return s !== null && e !== null ? { s, e } : null;
}

export const isTaskDoneOn = (task: Rec, day: string): boolean => task.done === true || dayEntry(task, day)?.done === true;

const estimateOf = (task: Rec): number => num(Number(task.estimate)) ?? 0;

export function taskHoursOn(task: Rec, day: string): number {
  const entry = dayEntry(task, day);
  const s = num(entry?.startMin);
  const e = num(entry?.endMin);
  if (s !== null && e !== null) return round1((e - s) / 60);
  if (taskHasSlots(task)) {
    const minutes = slotsCoveringDay(task, day).reduce((sum, slot) => {
      const range = slotTime(slot);
      return range ? sum + range.e - range.s : sum;
    }, 0);
    return minutes > 0 ? round1(minutes / 60) : estimateOf(task);
  }
  const range = taskTimeOn(task, day);
  return range ? round1((range.e - range.s) / 60) : estimateOf(task);
}

const logEntries = (record: Rec): Rec[] => (Array.isArray(record.log) ? record.log.filter(isRec) : []);
const hoursOf = (entry: Rec): number => num(entry.h) ?? 0;

export function loggedMinutes(record: Rec): number {
  const frozen = num(record.logMinutes);
  if (frozen !== null) return frozen;
  return Math.round(logEntries(record).reduce((sum, e) => sum + hoursOf(e), 0) * 60);
}

export const totalSpentMinutes = (record: Rec): number => loggedMinutes(record) + (num(record.spentMinutes) ?? 0);

export const loggedMinutesOn = (task: Rec, day: string): number =>
  Math.round(logEntries(task).reduce((sum, e) => (e.d === day ? sum + hoursOf(e) : sum), 0) * 60);

/** The local day of a time stamp, or null when it does not read as a time. */
export function completionDay(doneAt: unknown): string | null {
  if (typeof doneAt !== "string" || doneAt === "") return null;
  const at = new Date(doneAt);
  return Number.isNaN(at.getTime()) ? null : dayKey(at);
}

export function minutesByDay(record: Rec): Record<string, number> {
  const out: Record<string, number> = {};
  const add = (day: string | null, minutes: number) => {
    if (day === null || minutes === 0) return;
    out[day] = (out[day] ?? 0) + minutes;
  };
  const closing = completionDay(record.doneAt) ?? text(record.date);
  const frozen = num(record.logMinutes);
  if (frozen !== null) add(closing, frozen);
  else for (const e of logEntries(record)) add(text(e.d) ?? closing, Math.round(hoursOf(e) * 60));
  add(closing, num(record.spentMinutes) ?? 0);
  return out;
}

export function formatHours(hours: unknown): string {
  const m = Math.round((num(Number(hours ?? 0)) ?? 0) * 60);
  const h = Math.floor(m / 60);
  const r = m % 60;
  if (r > 0 && h > 0) return t("week.hm", { v0: h, v1: r });
  if (r > 0) return t("week.m", { v0: r });
  return t("week.h", { v0: h });
}

export const formatClock = (minutes: number): string => clockText(minutes);

// The membership tests the views and counters share.

export function isScheduledOverdue(task: Rec, today: string = todayKey()): boolean {
  if (task.done === true || isRepeating(task)) return false;
  const last = lastDayOf(task);
  return text(task.date) !== null && last !== null && last < today;
}

export function isDeadlineOverdue(record: Rec, today: string = todayKey()): boolean {
  const deadline = text(record.deadline);
  return deadline !== null && deadline < today && record.done !== true;
}

export function isDueToday(task: Rec, capacityOf?: CapacityOf, today: string = todayKey()): boolean {
  if (task.done === true) return false;
  return (taskOccursOn(task, today, capacityOf) && !isTaskDoneOn(task, today)) || isScheduledOverdue(task, today);
}

/** Open on one of the seven days from the Monday `weekStart`. */
export function isInWeek(task: Rec, weekStart: string, capacityOf?: CapacityOf): boolean {
  for (let i = 0; i < 7; i += 1) {
    const day = addDayKey(weekStart, i);
    if (taskOccursOn(task, day, capacityOf) && !isTaskDoneOn(task, day)) return true;
  }
  return false;
}

export const isUndated = (task: Rec): boolean => text(task.date) === null && task.done !== true;
