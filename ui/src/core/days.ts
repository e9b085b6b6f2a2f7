// Calendar days as the whole interface speaks of them: a day is the text
// "YYYY-MM-DD" of a local calendar day, so keys compare as text; weeks
// start on Monday and stored weekday numbers run 0 = Monday .. 6 = Sunday.
import { t } from "./texts";

const pad = (n: number) => String(n).padStart(2, "0");
const DAY_MS = 86_400_000;

/** The local calendar day of a time as YYYY-MM-DD. */
export function dayKey(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** Local midnight of the day. */
export function parseDayKey(key: string): Date {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1);
}

/** The same local time n calendar days later (daylight saving does not shift it). */
export function addDays(at: Date, n: number): Date {
  const out = new Date(at);
  out.setDate(out.getDate() + n);
  return out;
}

// Views ask the same few hundred days over and over for thousands of
// tasks; the answers of pure questions about a key are kept.
const MEMO_MAX = 50_000;
function memo<T>(make: (key: string) => T): (key: string) => T {
  const kept = new Map<string, T>();
  return (key) => {
    let value = kept.get(key);
    if (value === undefined) {
      if (kept.size >= MEMO_MAX) kept.clear();
      value = make(key);
      kept.set(key, value);
    }
    return value;
  };
}

const shifted = memo((keyAndDays) => {
  const at = keyAndDays.lastIndexOf("|");
  return dayKey(addDays(parseDayKey(keyAndDays.slice(0, at)), Number(keyAndDays.slice(at + 1))));
});

/** The key n days after the key. */
export const addDayKey = (key: string, n: number): string => (n === 0 ? key : shifted(`${key}|${n}`));

/** Whole days from a to b; the rounding absorbs a daylight-saving hour. */
export const daysBetween = (a: string, b: string): number =>
  Math.round((parseDayKey(b).getTime() - parseDayKey(a).getTime()) / DAY_MS);

/** 0 = Monday .. 6 = Sunday. */
export const weekdayIndex = (at: Date): number => (at.getDay() + 6) % 7;
export const weekdayOfKey: (key: string) => number = memo((key) => weekdayIndex(parseDayKey(key)));

/** Local midnight of the Monday on or before the date. */
export function weekStartOf(at: Date): Date {
  const day = new Date(at.getFullYear(), at.getMonth(), at.getDate());
  return addDays(day, -weekdayIndex(day));
}

export const isWeekendDay = (at: Date): boolean => weekdayIndex(at) >= 5;

export const todayKey = (): string => dayKey(new Date());

const monthOf = (key: string): number => Number(key.slice(5, 7));
const dayOf = (key: string): number => Number(key.slice(8, 10));

/** "5 марта"; empty for an empty key. */
export function dayMonthText(key: string | null | undefined): string {
  if (!key) return "";
  return `${dayOf(key)} ${t(`month.gen.${monthOf(key)}`)}`;
}

/** "5 мар". */
export function shortDayMonth(key: string | null | undefined): string {
  if (!key) return "";
  return `${dayOf(key)} ${t(`month.gen.${monthOf(key)}`).slice(0, 3)}`;
}

/** Short weekday name, 0 = Monday. */
export const weekdayShort = (index: number): string => t(`weekday.${index + 1}`);

export const monthName = (month: number): string => t(`month.${month}`);
