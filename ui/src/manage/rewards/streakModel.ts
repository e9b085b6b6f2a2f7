// What the streak window shows: the activity grid of four weeks, the words
// of the streak line and the state of the daily wheel. Pure.
import { addDayKey, parseDayKey } from "../../core/days";
import { plural, t } from "../../core/texts";

export const GRID_DAYS = 28;
export const SPIN_STEPS = 25;
export const SPIN_STEP_MS = 80;

export interface StreakCell {
  day: string;
  count: number;
  fill: string;
  digit: string;
  today: boolean;
}

export function cellColours(count: number): { fill: string; digit: string } {
  if (count <= 0) return { fill: "var(--qn-surface3)", digit: "var(--qn-dim)" };
  if (count === 1) return { fill: "#7A5A1E", digit: "#F3D9A8" };
  if (count <= 3) return { fill: "#D08A24", digit: "#F3D9A8" };
  return { fill: "var(--qn-amber)", digit: "var(--qn-accentText)" };
}

/** The days from today − 27 to today, in order. */
export function streakGrid(byDay: Readonly<Record<string, number>>, today: string): StreakCell[] {
  const cells: StreakCell[] = [];
  for (let i = GRID_DAYS - 1; i >= 0; i -= 1) {
    const day = addDayKey(today, -i);
    const count = Object.hasOwn(byDay, day) ? byDay[day]! : 0;
    cells.push({ day, count, today: i === 0, ...cellColours(count) });
  }
  return cells;
}

export const streakWords = (n: number): string => plural(n, t("streak.day.one"), t("streak.day.few"), t("streak.day.many"));

export const canSpin = (lastSpin: unknown, today: string, streak: number): boolean => lastSpin !== today && streak > 0;

export function spinLabel(spinning: boolean, lastSpin: unknown, today: string, streak: number): string {
  if (spinning) return t("wheel.spinning");
  if (canSpin(lastSpin, today, streak)) return t("wheel.spin");
  if (streak <= 0) return t("wheel.locked");
  return t("wheel.done_today");
}

export const cellDayNumber = (day: string): number => parseDayKey(day).getDate();
