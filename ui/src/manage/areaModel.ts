// What the manage root computes from the document for its views: the day
// capacity, the planned hours per day, the counts of the sidebar, and the
// view and project-filter moves.
import { addDayKey, dayKey, daysBetween, parseDayKey, todayKey, weekStartOf, weekdayOfKey } from "../core/days";
import { dayOverridesOf, defaultHoursOf } from "../core/model/dayHours";
import { slotDays } from "../core/model/slotEdits";
import type { Rec } from "../core/model/types";
import { projectWithChildren } from "../core/model/projectTree";
import { taskMemo } from "./taskMemo";
import { changedAt, changedSince, type KeptAnswer } from "./taskChanges";
import { isDueToday, isInWeek, isRepeating, isTaskDoneOn, isUndated, taskHoursOn, taskOccursOn, type CapacityOf } from "../core/model/schedule";

export const GLOBAL_VIEWS = ["today", "week", "month", "inbox"] as const;
export const PROJECT_VIEWS = ["graph", "board", "timeline", "table"] as const;
const REPEAT_DAYS_MAX = 200;

export const isGlobalView = (id: string): boolean => (GLOBAL_VIEWS as readonly string[]).includes(id);
export const isProjectView = (id: string): boolean => (PROJECT_VIEWS as readonly string[]).includes(id);

const capacities = new WeakMap<Rec, CapacityOf>();

/** The day capacity of the settings; one function per settings record, so answers kept per task stay valid. */
export function capacityFor(settings: Rec): CapacityOf {
  let kept = capacities.get(settings);
  if (!kept) capacities.set(settings, (kept = capacityOfSettings(settings)));
  return kept;
}

function capacityOfSettings(settings: Rec): CapacityOf {
  const overrides = dayOverridesOf(settings);
  const hours = defaultHoursOf(settings);
  const weekends = settings.planWeekends === true;
  return (day) => {
    const own = Object.hasOwn(overrides, day) ? overrides[day]?.hours : undefined;
    if (typeof own === "number" && Number.isFinite(own)) return own;
    if (!weekends && weekdayOfKey(day) >= 5) return 0;
    return hours;
  };
}

/** The tasks a project filter shows: the project and its direct children. */
export function filteredTasks(tasks: readonly Rec[], projects: readonly Rec[], filter: string | null): readonly Rec[] {
  if (filter === null) return tasks;
  const chain = new Set(projectWithChildren(projects, filter));
  return tasks.filter((x) => chain.has(String(x.projectId ?? "")));
}

export interface HoursRange {
  from: string;
  to: string;
}

/** The days the views may ask about: around the week shown and the month of the cursor. */
export function hoursRange(weekStart: Date, cursor: Date): HoursRange {
  const monthFirst = new Date(cursor.getFullYear(), cursor.getMonth(), 1);
  const monthLast = new Date(cursor.getFullYear(), cursor.getMonth() + 1, 0);
  const a = dayKey(weekStart);
  const b = addDayKey(dayKey(weekStartOf(monthFirst)), -7);
  const c = addDayKey(dayKey(weekStart), 7);
  const d = addDayKey(dayKey(monthLast), 42);
  return { from: a < b ? a : b, to: c > d ? c : d };
}

// The hours one task adds to each day of a range.
const taskHours = taskMemo((task: Rec, from: string, to: string, capacityOf: CapacityOf): [string, number][] => {
  if (task.done === true || typeof task.date !== "string" || task.date === "") return [];
  const out: [string, number][] = [];
  const add = (day: string) => {
    if (day < from || day > to) return;
    if (taskOccursOn(task, day, capacityOf) && !isTaskDoneOn(task, day)) out.push([day, taskHoursOn(task, day)]);
  };
  if (isRepeating(task)) {
    const start = task.date > from ? task.date : from;
    const n = Math.min(REPEAT_DAYS_MAX, daysBetween(start, to) + 1);
    for (let i = 0; i < n; i += 1) add(addDayKey(start, i));
  } else for (const day of slotDays(task)) add(day);
  return out;
});

interface HoursSum {
  tasks: readonly Rec[];
  from: string;
  to: string;
  capacityOf: CapacityOf;
  out: Record<string, number>;
}

let lastSum: HoursSum | null = null;

const addHours = (out: Record<string, number>, task: Rec, sum: Omit<HoursSum, "out" | "tasks">, sign: 1 | -1, touched?: Set<string>) => {
  for (const [day, h] of taskHours(task, sum.from, sum.to, sum.capacityOf)) {
    out[day] = (out[day] ?? 0) + sign * h;
    touched?.add(day);
  }
};

/**
 * Planned hours per day of the range. A list that differs from the last one
 * summed only in a few records at the same places (a tick, an edit) is
 * updated from that sum instead of summed again.
 */
export function hoursByDay(tasks: readonly Rec[], range: HoursRange, capacityOf: CapacityOf): Record<string, number> {
  const key = { from: range.from, to: range.to, capacityOf };
  const last = lastSum;
  if (last && last.from === key.from && last.to === key.to && last.capacityOf === capacityOf) {
    const changed = changedAt(last.tasks, tasks);
    if (changed) {
      const out = { ...last.out };
      const touched = new Set<string>();
      for (const i of changed) {
        addHours(out, last.tasks[i]!, key, -1, touched);
        addHours(out, tasks[i]!, key, 1, touched);
      }
      // Taking a sum back leaves float dust; the hours are never finer than this.
      for (const day of touched) out[day] = Math.round(out[day]! * 1e9) / 1e9;
      lastSum = { ...key, tasks, out };
      return { ...out };
    }
  }
  const out: Record<string, number> = {};
  for (const task of tasks) addHours(out, task, key, 1);
  lastSum = { ...key, tasks, out };
  return { ...out };
}

export interface SideCounts {
  today: number;
  week: number;
  inbox: number;
}

const sideFlags = taskMemo((task: Rec, capacityOf: CapacityOf, today: string, week: string): [number, number, number] =>
  task.done === true ? [0, 0, 0] : [isDueToday(task, capacityOf, today) ? 1 : 0, isInWeek(task, week, capacityOf) ? 1 : 0, isUndated(task) ? 1 : 0],
);

let lastCounts: (KeptAnswer & { counts: SideCounts }) | null = null;

const addFlags = (counts: SideCounts, task: Rec, capacityOf: CapacityOf, today: string, week: string, sign: 1 | -1) => {
  const [d, w, u] = sideFlags(task, capacityOf, today, week);
  counts.today += sign * d;
  counts.week += sign * w;
  counts.inbox += sign * u;
};

/** The sidebar's counts; a list that differs from the last one counted in a few records is counted from that answer. */
export function sideCounts(tasks: readonly Rec[], capacityOf: CapacityOf, today: string = todayKey()): SideCounts {
  const week = dayKey(weekStartOf(parseDayKey(today)));
  const last = lastCounts;
  const args = [capacityOf, today];
  const changed = changedSince(last, tasks, args);
  const counts = changed ? { ...last!.counts } : { today: 0, week: 0, inbox: 0 };
  if (changed)
    for (const i of changed) {
      addFlags(counts, last!.tasks[i]!, capacityOf, today, week, -1);
      addFlags(counts, tasks[i]!, capacityOf, today, week, 1);
    }
  else for (const task of tasks) addFlags(counts, task, capacityOf, today, week, 1);
  lastCounts = { tasks, args, counts };
  return { ...counts };
}

/** Where the area stands: the view, the filter and its tabs. */
export interface Place {
  view: string;
  filter: string | null;
  lastProjectView: string;
  tabs: string[];
}

export const START_PLACE: Place = { view: "today", filter: null, lastProjectView: "board", tabs: [] };

/** A view picked from the sidebar, the palette or a command ("list" is the graph's list form). */
export function pickView(place: Place, id: string): Place {
  const view = id === "list" ? "graph" : id;
  return samePlace(place, {
    ...place,
    view,
    filter: isGlobalView(view) ? null : place.filter,
    lastProjectView: isProjectView(view) ? view : place.lastProjectView,
  });
}

/** `next`, or `place` itself where the two stand at the same place: a place kept is nothing to draw again. */
export function samePlace(place: Place, next: Place): Place {
  const same =
    next.view === place.view &&
    next.filter === place.filter &&
    next.lastProjectView === place.lastProjectView &&
    next.tabs.length === place.tabs.length &&
    next.tabs.every((x, i) => x === place.tabs[i]);
  return same ? place : next;
}

/** Choosing a project: the filter, its tab, and a project view when a global one was shown. */
export function pickProject(place: Place, id: string, viewExists: (view: string) => boolean = () => true): Place {
  const tabs = place.tabs.includes(id) ? place.tabs : [...place.tabs, id];
  const wanted = isProjectView(place.view) ? place.view : place.lastProjectView;
  // Until a project view is built the current view stays.
  const view = viewExists(wanted) ? wanted : place.view;
  return { ...place, filter: id, tabs, view };
}

export function closeProjectTab(place: Place, id: string): Place {
  const tabs = place.tabs.filter((x) => x !== id);
  return place.filter === id ? { ...place, tabs, filter: null, view: "today" } : { ...place, tabs };
}
