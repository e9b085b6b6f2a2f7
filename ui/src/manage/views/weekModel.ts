// The week's rules: its title, the load of each day and of the week, the
// all-day band's bars and lanes, and the undated list's estimate texts.
import { addDayKey, dayMonthText } from "../../core/days";
import type { Rec } from "../../core/model/types";
import { plural, t } from "../../core/texts";
import { formatHours, isRepeating, isTaskDoneOn, isUndated, type CapacityOf } from "../../core/model/schedule";
import type { WeekOccurrences } from "./weekOccurrences";

export const weekDays = (weekStart: string): string[] => Array.from({ length: 7 }, (_, i) => addDayKey(weekStart, i));

const dayOf = (key: string): number => Number(key.slice(8, 10));

/** "30 марта — 5 апреля", or "3 — 9 марта" inside one month. */
export function weekTitle(weekStart: string): string {
  const sunday = addDayKey(weekStart, 6);
  const first = weekStart.slice(5, 7) === sunday.slice(5, 7) ? String(dayOf(weekStart)) : dayMonthText(weekStart);
  return `${first} — ${dayMonthText(sunday)}`;
}

const round1 = (x: number): number => Math.round(x * 10) / 10;

export interface DayLoad {
  text: string;
  over: boolean;
}

/** The load button of a day header: "вых" on a day off, else the planned hours or "—". */
export function dayLoad(hours: number, capacity: number): DayLoad {
  if (capacity === 0) return { text: t("day.off_short"), over: false };
  return { text: hours > 0 ? formatHours(hours) : "—", over: capacity > 0 && hours > capacity };
}

/** "5 задач · 12ч из 40ч": the tasks of the week, done ones included, and its load. */
export function weekSummary(week: WeekOccurrences, hoursByDay: Readonly<Record<string, number>>, capacityOf: CapacityOf): string {
  const { days } = week;
  const count = week.tasks.length;
  const planned = round1(days.reduce((sum, day) => sum + (hoursByDay[day] ?? 0), 0));
  const capacity = round1(days.reduce((sum, day) => sum + capacityOf(day), 0));
  const word = plural(count, t("today.w.task1"), t("today.w.task2"), t("today.w.task5"));
  return `${count} ${word} · ${t("week.load", { v0: formatHours(planned), v1: formatHours(capacity) })}`;
}

/** An undated card's estimate: empty for none, "45м", "2ч", "1ч 30м". */
export function estimateText(estimate: unknown): string {
  const minutes = Math.round((Number(estimate) || 0) * 60);
  if (minutes <= 0) return "";
  if (minutes < 60) return t("week.est.m", { v0: minutes });
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m === 0 ? t("week.est.h", { v0: h }) : t("week.est.hm", { v0: h, v1: m });
}

export const undatedTasks = (tasks: readonly Rec[]): Rec[] => tasks.filter(isUndated);

export interface BandBar {
  task: Rec;
  /** Day indexes 0..6 of the first and last day. */
  a: number;
  b: number;
  done: boolean;
  lane: number;
}

/** The untimed runs of every task over the week: a multi-day task is one bar per run of occurrence days, a repeating one a bar per day. */
export function bandBars(week: WeekOccurrences): BandBar[] {
  const bars: BandBar[] = [];
  for (const { task, hits } of week.tasks) {
    const joins = typeof task.endDate === "string" && task.endDate !== "" && !isRepeating(task);
    let open: BandBar | null = null;
    for (const { day: i, time } of hits) {
      // A timed day or a day the task skips breaks a run: the next untimed day is not next to it.
      if (time !== null) continue;
      if (open && joins && open.b === i - 1) open.b = i;
      else {
        open = { task, a: i, b: i, done: isTaskDoneOn(task, week.days[i]!), lane: 0 };
        bars.push(open);
      }
    }
  }
  return packBars(bars);
}

/** Longer bars first, then earlier, open before done; each takes the first lane it fits in. */
export function packBars(bars: BandBar[]): BandBar[] {
  bars.sort((x, y) => y.b - y.a - (x.b - x.a) || x.a - y.a || Number(x.done) - Number(y.done));
  // A lane is the set of its taken days, one bit a day: a week of repeating
  // tasks makes hundreds of lanes, and comparing bars one by one was quadratic.
  const lanes: number[] = [];
  for (const bar of bars) {
    const days = ((1 << (bar.b - bar.a + 1)) - 1) << bar.a;
    let lane = lanes.findIndex((taken) => (taken & days) === 0);
    if (lane < 0) lane = lanes.push(0) - 1;
    lanes[lane]! |= days;
    bar.lane = lane;
  }
  return bars;
}

export const laneCount = (bars: readonly BandBar[]): number => bars.reduce((most, b) => Math.max(most, b.lane + 1), 1);

/** A band lane's height: its 24 px row and the 2 px gap under it. */
export const LANE_PX = 26;
// Lanes drawn beyond the band's view on either side, and the step the drawn range moves by,
// so that a scroll within a step draws nothing new.
const LANES_AHEAD = 8;
const LANE_STEP = 8;

/** The lanes `from` up to, not including, `to` that are drawn. */
export interface LaneRange {
  from: number;
  to: number;
}

/** The lanes near a band scrolled to `top` with `height` px in view. */
export function lanesNear(top: number, height: number): LaneRange {
  const from = Math.floor((top / LANE_PX - LANES_AHEAD) / LANE_STEP) * LANE_STEP;
  const to = Math.ceil(((top + height) / LANE_PX + LANES_AHEAD) / LANE_STEP) * LANE_STEP;
  return { from: Math.max(0, from), to };
}

export const barsInLanes = (bars: readonly BandBar[], { from, to }: LaneRange): BandBar[] => bars.filter((b) => b.lane >= from && b.lane < to);

/** A bar over several days names its first and last weekday. */
export function barLabel(bar: BandBar): string {
  const title = String(bar.task.title ?? "");
  return bar.b > bar.a ? `${title} · ${t(`weekday.${bar.a + 1}`)} — ${t(`weekday.${bar.b + 1}`)}` : title;
}

/** Only a single-day task that does not repeat can be dragged off its bar. */
export const barDraggable = (bar: BandBar): boolean =>
  !isRepeating(bar.task) && !(typeof bar.task.endDate === "string" && bar.task.endDate !== "");
