// The task's record of worked hours and what of it goes to the client.
import { todayKey } from "../../core/days";
import { isRec, type Rec } from "../../core/model/types";
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";

export interface LogEntry {
  id: string;
  d: string;
  h: number;
  ch: number | null;
  note: string | null;
  bill?: boolean;
}

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const hundredths = (x: number): number => Math.round(x * 100) / 100;

export function formatLoggedHours(hours: number): string {
  const total = hundredths(hours);
  const whole = Math.floor(total);
  const minutes = Math.round((total - whole) * 60);
  return minutes !== 0 ? t("time.hm", { v0: whole, v1: minutes }) : t("time.h", { v0: whole });
}

export function logEntries(task: Rec): LogEntry[] {
  if (!Array.isArray(task.log)) return [];
  return task.log.filter(isRec).map((e) => ({
    id: String(e.id ?? ""),
    d: typeof e.d === "string" ? e.d : "",
    h: num(e.h) ?? 0,
    ch: num(e.ch),
    note: typeof e.note === "string" && e.note !== "" ? e.note : null,
    ...(typeof e.bill === "boolean" ? { bill: e.bill } : {}),
  }));
}

export interface LogSums {
  actual: number;
  billed: number;
  unbilled: number;
  timer: number;
  /** Percent above the estimate when more than 20 % over it, else null. */
  overPct: number | null;
}

export function logSums(task: Rec): LogSums {
  const list = logEntries(task);
  const actual = list.reduce((s, e) => s + e.h, 0);
  const billed = list.filter((e) => e.bill !== false).reduce((s, e) => s + (e.ch ?? e.h), 0);
  const unbilled = list.filter((e) => e.bill === false).reduce((s, e) => s + e.h, 0);
  const estimate = num(task.estimate) ?? 0;
  const overPct = estimate > 0 && actual > 1.2 * estimate ? Math.round((actual / estimate - 1) * 100) : null;
  return { actual, billed, unbilled, timer: hundredths((num(task.spentMinutes) ?? 0) / 60), overPct };
}

/** Hours as typed, with a comma for the decimal sign; null unless a number. */
export function readHours(text: string): number | null {
  const s = text.trim().replace(",", ".");
  if (s === "") return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
}

/** The patch adding an entry, or null when the hours are not above 0. */
export function addEntryPatch(task: Rec, day: string, hoursText: string, clientText: string, comment: string): Rec | null {
  const h = readHours(hoursText);
  if (h === null || h <= 0) return null;
  const entry: LogEntry = { id: uid(), d: day, h, ch: readHours(clientText), note: comment.trim() || null };
  return { log: [...(Array.isArray(task.log) ? task.log : []), entry] };
}

/** The timer's minutes become an entry of today, and the timer starts from zero. */
export function fromTimerPatch(task: Rec, today: string = todayKey()): Rec | null {
  const hours = logSums(task).timer;
  if (hours <= 0) return null;
  const entry: LogEntry = { id: uid(), d: today, h: hours, ch: null, note: t("time.by_timer") };
  return { log: [...(Array.isArray(task.log) ? task.log : []), entry], spentMinutes: 0 };
}

export function toggleBillPatch(task: Rec, id: string): Rec {
  return { log: (Array.isArray(task.log) ? task.log : []).map((e) => (isRec(e) && e.id === id ? { ...e, bill: e.bill === false } : e)) };
}

export function dropEntryPatch(task: Rec, id: string): Rec {
  return { log: (Array.isArray(task.log) ? task.log : []).filter((e) => !(isRec(e) && e.id === id)) };
}
