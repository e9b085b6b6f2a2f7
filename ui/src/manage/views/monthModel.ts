// The month grid's rules: the heat of a day's planned hours, its marks and
// the first open tasks it lists.
import type { Rec } from "../../core/model/types";
import { isTaskDoneOn, taskOccursOn, type CapacityOf } from "../../core/model/schedule";

export const MONTH_LISTED = 3;
const HEAT_FLOOR = 6;

/** The heat colour of a day with planned hours; none for an empty day. */
export function heatColour(hours: number, capacity: number): string | null {
  if (!(hours > 0)) return null;
  const target = Math.max(capacity, HEAT_FLOOR);
  const r = Math.min(hours / target, 1.5);
  const i = Math.min(1, Math.max(0, (r - 0.6) / 0.9));
  const alpha = Math.round((0.07 + Math.min(r, 1.4) * 0.22) * 1000) / 1000;
  return `rgba(${Math.round(242 - 16 * i)},${Math.round(163 - 68 * i)},${Math.round(60 + 12 * i)},${alpha})`;
}

export interface MonthDay {
  day: string;
  hours: number;
  off: boolean;
  over: boolean;
  listed: Rec[];
  more: number;
}

export function monthDay(day: string, tasks: readonly Rec[], hoursByDay: Readonly<Record<string, number>>, capacityOf: CapacityOf): MonthDay {
  const hours = hoursByDay[day] ?? 0;
  const capacity = capacityOf(day);
  const open: Rec[] = [];
  for (const task of tasks) if (taskOccursOn(task, day, capacityOf) && !isTaskDoneOn(task, day)) open.push(task);
  return {
    day,
    hours,
    off: capacity === 0,
    over: capacity > 0 && hours > capacity,
    listed: open.slice(0, MONTH_LISTED),
    more: Math.max(0, open.length - MONTH_LISTED),
  };
}

/** "7ч", "7.5ч!" of a day's planned hours; empty without any. */
export const hoursMark = (d: MonthDay, unit: string): string => (d.hours > 0 ? `${Math.round(d.hours * 10) / 10}${unit}${d.over ? "!" : ""}` : "");
