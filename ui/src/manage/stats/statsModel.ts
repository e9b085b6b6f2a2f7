// Plan against actual over one week, month or quarter. Pure: the document is
// read, never changed; days are local day keys.
import { addDayKey, dayKey, parseDayKey, weekStartOf } from "../../core/days";
import { taskSlots } from "../../core/model/slotEdits";
import { isRec, type Rec } from "../../core/model/types";
import { completionDay, isRepeating, minutesByDay, taskHoursOn, taskOccursOn, type CapacityOf } from "../../core/model/schedule";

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
// (it occurs on no other day). Counted days are consecutive, so a span is
// walked from its first counted day on.
function triedDays(task: Rec, days: readonly string[], index: ReadonlyMap<string, number>): readonly string[] {
  if (days.length === 0) return days;
  const first = days[0]!;
  const last = days[days.length - 1]!;
  if (isRepeating(task)) return repeatDays(task, days, first, last);
  const slots = taskSlots(task);
  const spans: (readonly [string, string])[] =
    slots.length > 0 ? slots.map((s) => [s.date, s.endDate ?? s.date] as const) : [[text(task.date)!, text(task.endDate) ?? text(task.date)!]];
  const out: string[] = [];
  for (const [a, b] of spans) {
    if (b < first || a > last) continue;
    const span = days.slice(index.get(a < first ? first : a), index.get(b > last ? last : b)! + 1);
    if (spans.length === 1) return span;
    for (const d of span) if (!out.includes(d)) out.push(d);
  }
  return out;
}

// A repeating task occurs from its date to its end, and on the days forced in its day entries.
function repeatDays(task: Rec, days: readonly string[], first: string, last: string): readonly string[] {
  const from = text(task.date) ?? first;
  const until = text((task.repeat as Rec).until) ?? last;
  const forced = isRec(task.perDay) ? Object.keys(task.perDay).filter((d) => isRec((task.perDay as Rec)[d]) && ((task.perDay as Rec)[d] as Rec).forced === true) : [];
  if (from <= first && until >= last) return days;
  return days.filter((d) => (d >= from && d <= until) || forced.includes(d));
}

// Records are never changed in place: what is read of one is kept for the next period asked.
const minutesKept = new WeakMap<Rec, Record<string, number>>();
function minutesOf(record: Rec): Record<string, number> {
  let kept = minutesKept.get(record);
  if (!kept) minutesKept.set(record, (kept = minutesByDay(record)));
  return kept;
}
const doneKept = new WeakMap<Rec, string>();
function doneDayOf(record: Rec): string {
  let kept = doneKept.get(record);
  if (kept === undefined) doneKept.set(record, (kept = completionDay(record.doneAt) ?? ""));
  return kept;
}

const hasTime = (r: Rec): boolean =>
  (Array.isArray(r.log) && r.log.length > 0) || (typeof r.logMinutes === "number" && r.logMinutes !== 0) || (typeof r.spentMinutes === "number" && r.spentMinutes !== 0);

/** The local done days of the finished tasks and of the archive records. */
function doneDays(tasks: readonly Rec[], archive: readonly Rec[]): string[] {
  const out: string[] = [];
  for (const r of tasks) if (r.done === true && typeof r.doneAt === "string") out.push(doneDayOf(r));
  for (const r of archive) if (typeof r.doneAt === "string") out.push(doneDayOf(r));
  return out;
}
const countBetween = (days: readonly string[], from: string, to: string): number => days.reduce((n, d) => (d !== "" && d >= from && d <= to ? n + 1 : n), 0);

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
    for (const day of triedDays(task, days, index)) {
      if (!taskOccursOn(task, day, capacityOf)) continue;
      const h = taskHoursOn(task, day);
      if (!(h > 0)) continue;
      plan[index.get(day)!]! += h;
      project(projectOf(task)).plan += h;
    }
  }
  for (const record of [...tasks, ...archive]) {
    if (!hasTime(record)) continue;
    const byDay = minutesOf(record);
    let sum = 0;
    for (const day in byDay) {
      const i = index.get(day);
      if (i === undefined) continue;
      fact[i]! += byDay[day]! / 60;
      sum += byDay[day]! / 60;
    }
    if (sum !== 0) project(projectOf(record)).fact += sum;
  }

  const first = days[0];
  const last = days[days.length - 1];
  const finished = days.length > 0 ? doneDays(tasks, archive) : [];
  const done = first && last ? countBetween(finished, first, last) : 0;
  let donePrev = 0;
  if (days.length > 0) {
    const prev = shiftPeriod(kind, opts.start, -1);
    const stretch = addDayKey(prev, days.length - 1);
    const prevEnd = periodEnd(kind, prev);
    donePrev = countBetween(finished, prev, stretch < prevEnd ? stretch : prevEnd);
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
