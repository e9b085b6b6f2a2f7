// Which days of a shown week each task falls on, and its time there, asked
// once per task and day: the all-day band, the summary and the time grid all
// read this one answer instead of each asking every task about every day.
import type { Rec } from "../../core/model/types";
import { mayOccurBetween, taskOccursOn, taskTimeOn, type CapacityOf } from "../../core/model/schedule";

export type DayTime = { s: number; e: number } | null;

/** A task on one day of the week: `day` is its index 0..6, `time` null for an untimed day. */
export interface DayHit {
  day: number;
  time: DayTime;
}

export interface TaskWeek {
  task: Rec;
  /** The days it falls on, in order; never empty. */
  hits: DayHit[];
}

export interface DayTask {
  task: Rec;
  time: DayTime;
}

export interface WeekOccurrences {
  days: readonly string[];
  /** The tasks that fall on at least one day, in the document's order. */
  tasks: TaskWeek[];
  /** For each day, the tasks on it, in the document's order. */
  byDay: DayTask[][];
}

export function weekOccurrences(tasks: readonly Rec[], days: readonly string[], capacityOf: CapacityOf): WeekOccurrences {
  const week: WeekOccurrences = { days, tasks: [], byDay: days.map(() => []) };
  if (days.length === 0) return week;
  // Most of a large document lies in other weeks: its dates alone rule those out.
  const from = days[0]!;
  const to = days[days.length - 1]!;
  for (const task of tasks) {
    if (!mayOccurBetween(task, from, to)) continue;
    const hits = hitsOf(task, days, capacityOf);
    if (hits.length === 0) continue;
    week.tasks.push({ task, hits });
    for (const hit of hits) week.byDay[hit.day]!.push({ task, time: hit.time });
  }
  return week;
}

function hitsOf(task: Rec, days: readonly string[], capacityOf: CapacityOf): DayHit[] {
  const hits: DayHit[] = [];
  days.forEach((day, i) => {
    if (taskOccursOn(task, day, capacityOf)) hits.push({ day: i, time: taskTimeOn(task, day) });
  });
  return hits;
}
