// The Gantt chart's rules: the range of months, task bars packed into lanes,
// the project rows, and the patches of a moved or stretched bar.
import { addDayKey, dayKey, daysBetween } from "../../core/days";
import { syncSlotsPatch } from "../../core/model/slotEdits";
import type { Rec } from "../../core/model/types";
import { projectWithChildren } from "../../core/model/projectTree";
import { isRepeating } from "../../core/model/schedule";
import { changedSince, type KeptAnswer } from "../taskChanges";

export const MIN_LANES = 4;
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 4;

export interface TimelineRange {
  from: string;
  days: number;
}

/** From the first of the cursor's month up to the first of the month `months` later. */
export function timelineRange(cursor: Date, months: number): TimelineRange {
  const first = new Date(cursor.getFullYear(), cursor.getMonth(), 1);
  const next = new Date(cursor.getFullYear(), cursor.getMonth() + months, 1);
  const from = dayKey(first);
  return { from, days: daysBetween(from, dayKey(next)) };
}

export const dayIndex = (range: TimelineRange, day: string): number => daysBetween(range.from, day);

// Thousands of tasks share a few hundred days: each day is parsed once per pass.
function dayIndexer(range: TimelineRange): (day: string) => number {
  const known = new Map<string, number>();
  return (day) => {
    let i = known.get(day);
    if (i === undefined) known.set(day, (i = dayIndex(range, day)));
    return i;
  };
}
export const dayAtIndex = (range: TimelineRange, i: number): string => addDayKey(range.from, i);

export interface TaskBar {
  task: Rec;
  s: number;
  e: number;
  lane: number;
}

const dateOf = (task: Rec): string | null => (typeof task.date === "string" && task.date !== "" ? task.date : null);
const endOf = (task: Rec): string | null => (typeof task.endDate === "string" && task.endDate !== "" ? task.endDate : null);

/** A task's place on the chart, or null where it has no bar there. */
function spanOf(task: Rec, indexOf: (day: string) => number, last: number): { s: number; e: number } | null {
  const date = dateOf(task);
  if (!date || isRepeating(task)) return null;
  const s = indexOf(date);
  const end = endOf(task);
  const e = end ? indexOf(end) : s;
  if (e < 0 || s > last) return null;
  return { s, e: Math.max(e, s) };
}

const sameSpan = (a: { s: number; e: number } | null, b: { s: number; e: number } | null) => a === b || (a !== null && b !== null && a.s === b.s && a.e === b.e);

let lastBars: (KeptAnswer & { out: { bars: TaskBar[]; lanes: number } }) | null = null;

/**
 * The bars of the range, by start and then longer first, each in the first lane free before it.
 * An edit that moves no bar (a title, a status) keeps every lane and only hands the bars their new records.
 */
export function taskBars(tasks: readonly Rec[], range: TimelineRange): { bars: TaskBar[]; lanes: number } {
  const last = range.days - 1;
  const indexOf = dayIndexer(range);
  const kept = lastBars;
  const args = [range.from, range.days];
  const changed = changedSince(kept, tasks, args);
  if (changed && changed.every((i) => sameSpan(spanOf(kept!.tasks[i]!, indexOf, last), spanOf(tasks[i]!, indexOf, last)))) {
    const bars = kept!.out.bars.slice();
    for (const i of changed) {
      const was = kept!.tasks[i]!;
      const k = bars.findIndex((bar) => bar.task === was);
      if (k >= 0) bars[k] = { ...bars[k]!, task: tasks[i]! };
    }
    lastBars = { tasks, args, out: { bars, lanes: kept!.out.lanes } };
    return lastBars.out;
  }
  const spans: Omit<TaskBar, "lane">[] = [];
  for (const task of tasks) {
    const span = spanOf(task, indexOf, last);
    if (span) spans.push({ task, ...span });
  }
  spans.sort((a, b) => a.s - b.s || b.e - b.s - (a.e - a.s));
  const laneEnds: number[] = [];
  const bars = spans.map((span) => {
    let lane = laneEnds.findIndex((end) => end < span.s);
    if (lane < 0) lane = laneEnds.push(span.e) - 1;
    else laneEnds[lane] = span.e;
    return { ...span, lane };
  });
  lastBars = { tasks, args, out: { bars, lanes: Math.max(laneEnds.length, MIN_LANES) } };
  return lastBars.out;
}

/** The lanes and days a scrolled chart shows, both ends included. */
export interface BarWindow {
  lanes: [number, number];
  days: [number, number];
}

/** The part of the chart in view, widened by `ahead` pixels on every side. */
export function barWindow(view: { top: number; left: number; height: number; width: number }, barsTop: number, laneH: number, dayW: number, ahead: number): BarWindow {
  const lane = (y: number) => Math.floor((y - barsTop) / laneH);
  const day = (x: number) => Math.floor(x / dayW);
  return {
    lanes: [Math.max(0, lane(view.top - ahead)), Math.max(0, lane(view.top + view.height + ahead))],
    days: [Math.max(0, day(view.left - ahead)), Math.max(0, day(view.left + view.width + ahead))],
  };
}

/** The bars that reach into the window: a chart of thousands draws what can be seen. */
export function barsIn(bars: readonly TaskBar[], win: BarWindow): TaskBar[] {
  const [l0, l1] = win.lanes;
  const [d0, d1] = win.days;
  return bars.filter((b) => b.lane >= l0 && b.lane <= l1 && b.e >= d0 && b.s <= d1);
}

export interface ProjectRow {
  project: Rec;
  s: number;
  e: number;
  done: number;
  total: number;
}

/** A project counts as finished when it and its direct children have tasks and all of them are done. */
export function projectFinished(project: Rec, projects: readonly Rec[], tasks: readonly Rec[]): boolean {
  const chain = new Set(projectWithChildren(projects, String(project.id)));
  const own = tasks.filter((x) => chain.has(String(x.projectId ?? "")));
  return own.length > 0 && own.every((x) => x.done === true);
}

// What a project row reads of a task: an edit that keeps these keeps every row.
const rowFields = (task: Rec) => [task.projectId, dateOf(task), endOf(task), task.done === true];

let lastRows: (KeptAnswer & { rows: ProjectRow[] }) | null = null;

export function projectRows(projects: readonly Rec[], tasks: readonly Rec[], range: TimelineRange, showFinished: boolean): ProjectRow[] {
  const args = [projects, range.from, range.days, showFinished];
  const kept = lastRows;
  const changed = changedSince(kept, tasks, args);
  const same = (a: Rec, b: Rec) => {
    const x = rowFields(a);
    return rowFields(b).every((v, i) => v === x[i]);
  };
  if (changed && changed.every((i) => same(kept!.tasks[i]!, tasks[i]!))) {
    lastRows = { tasks, args, rows: kept!.rows };
    return kept!.rows;
  }
  const rows = projectRowsOf(projects, tasks, range, showFinished);
  lastRows = { tasks, args, rows };
  return rows;
}

function projectRowsOf(projects: readonly Rec[], tasks: readonly Rec[], range: TimelineRange, showFinished: boolean): ProjectRow[] {
  const last = range.days - 1;
  // The tasks grouped once: a project's own are then its group and its children's, not a pass over all tasks each.
  const byProject = new Map<string, Rec[]>();
  for (const x of tasks) {
    const key = String(x.projectId ?? "");
    const group = byProject.get(key);
    if (group) group.push(x);
    else byProject.set(key, [x]);
  }
  const rows: ProjectRow[] = [];
  for (const project of projects) {
    if (!showFinished && project.archived === true) continue;
    const own = projectWithChildren(projects, String(project.id)).flatMap((id) => byProject.get(id) ?? []);
    if (!showFinished && own.length > 0 && own.every((x) => x.done === true)) continue;
    const dated = own.filter((x) => dateOf(x));
    if (dated.length === 0) continue;
    let start = dateOf(dated[0]!)!;
    let end = endOf(dated[0]!) ?? start;
    for (const x of dated) {
      const d = dateOf(x)!;
      const e = endOf(x) ?? d;
      if (d < start) start = d;
      if (e > end) end = e;
    }
    if (typeof project.deadline === "string" && project.deadline > end) end = project.deadline;
    const s = dayIndex(range, start);
    const e = dayIndex(range, end);
    if (e < 0 || s > last) continue;
    rows.push({ project, s: Math.max(0, s), e: Math.min(last, e), done: dated.filter((x) => x.done === true).length, total: dated.length });
  }
  return rows.sort((a, b) => a.s - b.s || b.e - b.s - (a.e - a.s));
}

/** Where a bar grabbed at `offset` days from its start lands, kept whole inside the range. */
export function movedStart(range: TimelineRange, bar: { s: number; e: number }, pointerDay: number, offset: number): number {
  const length = bar.e - bar.s;
  return Math.min(Math.max(0, pointerDay - offset), range.days - 1 - length);
}

export function shiftedPerDay(task: Rec, by: number): Rec | null {
  const perDay = task.perDay;
  if (by === 0 || typeof perDay !== "object" || perDay === null || !dateOf(task)) return null;
  return Object.fromEntries(Object.entries(perDay as Rec).map(([k, v]) => [addDayKey(k, by), v]));
}

/** The patch of a bar moved to a new start, its per-day entries shifted with it. */
export function movePatch(task: Rec, range: TimelineRange, bar: { s: number; e: number }, start: number): Rec {
  const date = dayAtIndex(range, start);
  const endDate = bar.e > bar.s ? dayAtIndex(range, start + (bar.e - bar.s)) : null;
  const patch = syncSlotsPatch(task, endDate ? { date, endDate, deadline: endDate } : { date, endDate: null });
  const perDay = shiftedPerDay(task, start - bar.s);
  return perDay ? { ...patch, perDay } : patch;
}

/** The patch of a bar whose right edge was dragged to `end`; back on its start day it loses its end but keeps its deadline. */
export function stretchPatch(task: Rec, range: TimelineRange, bar: { s: number }, end: number): Rec {
  const e = Math.max(end, bar.s);
  const endDate = e > bar.s ? dayAtIndex(range, e) : null;
  return syncSlotsPatch(task, endDate ? { endDate, deadline: endDate } : { endDate: null });
}

export const zoomStep = (z: number, factor: number): number => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(z * factor * 100) / 100));
