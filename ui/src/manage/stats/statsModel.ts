// Plan against actual over one week, month or quarter. Pure: the document is
// read, never changed; days are local day keys.
import { addDayKey, dayKey, parseDayKey, weekStartOf } from "../../core/days";
import { taskSlots } from "../../core/model/slotEdits";
import { isRec, type Rec } from "../../core/model/types";
import { completionDay, isRepeating, minutesByDay, taskHoursOn, taskOccursOn, type CapacityOf } from "../schedule";

export type PeriodKind = "week" | "month" | "quarter";
export const PERIOD_KINDS: readonly PeriodKind[] = ["week", "month", "quarter"];
const MAX_DAYS = 400;

export interface StatsDay {
  ds: string;
  plan: number;
  fact: number;
}
export interface StatsProject {
  id: string;
  plan: number;
  fact: number;
}
export interface Stats {
  dayCount: number;
  planH: number;
  factH: number;
  done: number;
  donePrev: number;
  overDays: string[];
  days: StatsDay[];
  byProject: StatsProject[];
}

export const round1 = (x: number): number => Math.round(x * 10 + 1e-9 * Math.sign(x)) / 10;
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const pad = (n: number) => String(n).padStart(2, "0");
const monthKey = (y: number, m0: number): string => dayKey(new Date(y, m0, 1));

/** The first day of the period of that kind that holds the day. */
export function periodStart(kind: PeriodKind, day: string): string {
  const at = parseDayKey(day);
  if (kind === "week") return dayKey(weekStartOf(at));
  if (kind === "month") return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-01`;
  return monthKey(at.getFullYear(), Math.floor(at.getMonth() / 3) * 3);
}

/** The start n periods after the one starting at `start`. */
export function shiftPeriod(kind: PeriodKind, start: string, n: number): string {
  if (kind === "week") return addDayKey(start, 7 * n);
  const at = parseDayKey(start);
  return monthKey(at.getFullYear(), at.getMonth() + (kind === "quarter" ? 3 * n : n));
}

export const periodEnd = (kind: PeriodKind, start: string): string =>
  kind === "week" ? addDayKey(start, 6) : addDayKey(shiftPeriod(kind, start, 1), -1);

export function countedDays(kind: PeriodKind, start: string, today: string): string[] {
  const last = periodEnd(kind, start);
  const end = today < last ? today : last;
  const out: string[] = [];
  for (let d = start; d <= end && out.length < MAX_DAYS; d = addDayKey(d, 1)) out.push(d);
  return out;
}

const projectOf = (r: Rec): string => text(r.projectId) ?? "_none";

// The counted days a task is tried on: a repeating one on all of them, one
// with slots on those its slots cover, any other on those its span covers
// (it occurs on no other day).
function triedDays(task: Rec, days: readonly string[]): readonly string[] {
  if (isRepeating(task) || days.length === 0) return days;
  const first = days[0]!;
  const last = days[days.length - 1]!;
  const spans = taskSlots(task).map((s) => [s.date, s.endDate ?? s.date] as const);
  if (spans.length === 0) spans.push([text(task.date)!, text(task.endDate) ?? text(task.date)!]);
  const hit = new Set<string>();
  for (const [a, b] of spans) {
    if (b < first || a > last) continue;
    for (let d = a < first ? first : a; d <= b && d <= last; d = addDayKey(d, 1)) hit.add(d);
  }
  return days.filter((d) => hit.has(d));
}

function doneCount(tasks: readonly Rec[], archive: readonly Rec[], from: string, to: string): number {
  const inside = (r: Rec) => {
    const day = completionDay(r.doneAt);
    return day !== null && day >= from && day <= to;
  };
  return tasks.filter((r) => r.done === true && inside(r)).length + archive.filter(inside).length;
}

export interface StatsOptions {
  kind?: PeriodKind;
  start: string;
  today: string;
  capacityOf?: CapacityOf;
  maxHours?: number;
}

export function collectStats(src: { tasks: readonly unknown[]; archive: readonly unknown[] }, opts: StatsOptions): Stats {
  const kind = opts.kind ?? "month";
  const capacityOf = opts.capacityOf ?? (() => 8);
  const maxHours = opts.maxHours ?? 8;
  const tasks = src.tasks.filter(isRec);
  const archive = (Array.isArray(src.archive) ? src.archive : []).filter(isRec);
  const days = countedDays(kind, opts.start, opts.today);
  const index = new Map(days.map((d, i) => [d, i]));
  const plan = days.map(() => 0);
  const fact = days.map(() => 0);
  const byProject = new Map<string, { plan: number; fact: number }>();
  const project = (id: string) => {
    let row = byProject.get(id);
    if (!row) byProject.set(id, (row = { plan: 0, fact: 0 }));
    return row;
  };

  for (const task of tasks) {
    if (text(task.date) === null && taskSlots(task).length === 0) continue;
    for (const day of triedDays(task, days)) {
      if (!taskOccursOn(task, day, capacityOf)) continue;
      const h = taskHoursOn(task, day);
      if (!(h > 0)) continue;
      plan[index.get(day)!]! += h;
      project(projectOf(task)).plan += h;
    }
  }
  for (const record of [...tasks, ...archive]) {
    for (const [day, minutes] of Object.entries(minutesByDay(record))) {
      const i = index.get(day);
      if (i === undefined) continue;
      fact[i]! += minutes / 60;
      project(projectOf(record)).fact += minutes / 60;
    }
  }

  const first = days[0];
  const last = days[days.length - 1];
  const done = first && last ? doneCount(tasks, archive, first, last) : 0;
  let donePrev = 0;
  if (days.length > 0) {
    const prev = shiftPeriod(kind, opts.start, -1);
    const stretch = addDayKey(prev, days.length - 1);
    const prevEnd = periodEnd(kind, prev);
    donePrev = doneCount(tasks, archive, prev, stretch < prevEnd ? stretch : prevEnd);
  }
  const dayRows = days.map((ds, i) => ({ ds, plan: round1(plan[i]!), fact: round1(fact[i]!) }));
  const projects = [...byProject.entries()]
    .map(([id, v]) => ({ id, plan: round1(v.plan), fact: round1(v.fact) }))
    .filter((p) => p.plan !== 0 || p.fact !== 0)
    .sort((a, b) => Math.max(b.plan, b.fact) - Math.max(a.plan, a.fact));
  return {
    dayCount: days.length,
    planH: round1(plan.reduce((s, x) => s + x, 0)),
    factH: round1(fact.reduce((s, x) => s + x, 0)),
    done,
    donePrev,
    overDays: dayRows.filter((d) => d.plan > maxHours).map((d) => d.ds),
    days: dayRows,
    byProject: projects,
  };
}

const STEPS = [1, 2, 2.5, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000];

/** The axis step of the project bars for the largest value. */
export function axisStep(largest: number): number {
  const m = Math.max(1, largest);
  return STEPS.find((s) => 4 * s >= m) ?? Math.ceil(m / 4);
}

/** Every how many days a day number is written under the day bars. */
export const labelEvery = (dayCount: number): number => (dayCount > 40 ? 7 : dayCount > 10 ? 2 : 1);

/** Working-hour limits of the settings, missing or zero ones at their defaults. */
export function hourLimits(settings: Rec): { maxHours: number; fireHours: number; baseHours: number } {
  const pos = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) && v !== 0 ? v : d);
  const base = settings.defaultHours;
  return {
    maxHours: pos(settings.maxHours, 8),
    fireHours: pos(settings.fireHours, 10),
    baseHours: typeof base === "number" && Number.isFinite(base) ? base : 6,
  };
}
