// The achievements of finished work: the statistics they test, the table of
// sixty, the streak of days in a row, and the unlock of what the statistics allow.
import { addDayKey, dayKey, daysBetween, todayKey, weekdayOfKey } from "../../core/days";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { changedAt } from "../taskChanges";

export interface AchievementStats {
  doneTotal: number;
  repeatDone: number;
  early: boolean;
  night: boolean;
  weekend: boolean;
  comeback: boolean;
  byDay: Record<string, number>;
  bestStreak: number;
  bestDay: number;
  focusMin: number;
  projects: number;
  multiday: number;
  repeats: number;
  canvases: number;
  notes: number;
  spins: number;
  plans: number;
}

export interface Achievement {
  id: string;
  i: string;
  t: string;
  d: string;
  check(s: AchievementStats): boolean;
}

type Stat = "doneTotal" | "bestStreak" | "focusMin" | "bestDay" | "projects" | "multiday" | "repeats" | "repeatDone" | "canvases" | "notes" | "spins" | "plans";
type Flag = "early" | "night" | "weekend" | "comeback";
type Row = [id: string, icon: string, key: string, test: [Stat, number] | Flag];

const TABLE: readonly Row[] = [
  ["first", "🌱", "first", ["doneTotal", 1]],
  ["t10", "📗", "ten", ["doneTotal", 10]],
  ["t50", "📘", "fifty", ["doneTotal", 50]],
  ["t100", "📕", "hundred", ["doneTotal", 100]],
  ["t250", "📚", "librarian", ["doneTotal", 250]],
  ["t500", "🏛", "legend", ["doneTotal", 500]],
  ["s3", "🔥", "warmup", ["bestStreak", 3]],
  ["s5", "🗓", "week", ["bestStreak", 5]],
  ["s10", "⚡", "tendays", ["bestStreak", 10]],
  ["s20", "🌘", "month", ["bestStreak", 20]],
  ["s45", "🌗", "sixweeks", ["bestStreak", 45]],
  ["s90", "🌕", "quarter", ["bestStreak", 90]],
  ["f1", "⏱", "pomo1", ["focusMin", 60]],
  ["f10", "⏳", "pomo10", ["focusMin", 600]],
  ["f50", "🧠", "pomo50", ["focusMin", 3000]],
  ["f150", "🦾", "pomo150", ["focusMin", 9000]],
  ["d5", "💥", "day5", ["bestDay", 5]],
  ["d10", "🌪", "day10", ["bestDay", 10]],
  ["p3", "🗂", "proj3", ["projects", 3]],
  ["p5", "🎛", "proj5", ["projects", 5]],
  ["multi", "⇄", "multi", ["multiday", 1]],
  ["rep", "↻", "ritual", ["repeats", 1]],
  ["rep30", "🧘", "discipline", ["repeatDone", 30]],
  ["canvas", "🎨", "canvas", ["canvases", 1]],
  ["notes5", "📝", "notes5", ["notes", 5]],
  ["early", "🌅", "early", "early"],
  ["night", "🦉", "owl", "night"],
  ["weekend", "🏖", "weekend", "weekend"],
  ["spins", "🎰", "spin20", ["spins", 20]],
  ["comeback", "🔙", "return", "comeback"],
  ["t25", "📙", "t25", ["doneTotal", 25]],
  ["t75", "📓", "t75", ["doneTotal", 75]],
  ["t150", "📔", "t150", ["doneTotal", 150]],
  ["t350", "🗞", "t350", ["doneTotal", 350]],
  ["t1000", "👑", "t1000", ["doneTotal", 1000]],
  ["s2", "🥉", "d2", ["bestStreak", 2]],
  ["s7", "🥈", "d7", ["bestStreak", 7]],
  ["s14", "🥇", "d14", ["bestStreak", 14]],
  ["s30", "🏅", "d30", ["bestStreak", 30]],
  ["s180", "💎", "d180", ["bestStreak", 180]],
  ["s365", "🐉", "d365", ["bestStreak", 365]],
  ["f3", "⌛", "pomo3", ["focusMin", 180]],
  ["f25", "🎛", "pomo25", ["focusMin", 1500]],
  ["f300", "🛸", "pomo300", ["focusMin", 18000]],
  ["f500", "🌌", "pomo500", ["focusMin", 30000]],
  ["d3", "🎯", "day3", ["bestDay", 3]],
  ["d7", "🌀", "day7", ["bestDay", 7]],
  ["d15", "☄", "day15", ["bestDay", 15]],
  ["p8", "🎪", "proj8", ["projects", 8]],
  ["multi5", "🛤", "multi5", ["multiday", 5]],
  ["rep5", "🔁", "ritual5", ["repeats", 5]],
  ["rep100", "🧗", "repeat100", ["repeatDone", 100]],
  ["canvas5", "🖼", "canvas5", ["canvases", 5]],
  ["notes20", "📚", "notes20", ["notes", 20]],
  ["notes50", "🗂", "notes50", ["notes", 50]],
  ["spins5", "🎲", "spin5", ["spins", 5]],
  ["spins50", "🍀", "spin50", ["spins", 50]],
  ["spins100", "🎡", "spin100", ["spins", 100]],
  ["planner", "✦", "plan1", ["plans", 1]],
  ["planner10", "🧮", "plan10", ["plans", 10]],
];

export function achievementList(): Achievement[] {
  return TABLE.map(([id, icon, key, test]) => ({
    id,
    i: icon,
    t: t(`ach.${key}.t`),
    d: t(`ach.${key}.d`),
    check: typeof test === "string" ? (s) => s[test] : (s) => s[test[0]] >= test[1],
  }));
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const stamp = (v: unknown): Date | null => {
  if (typeof v !== "string" || v === "") return null;
  const at = new Date(v);
  return Number.isNaN(at.getTime()) ? null : at;
};
const isWeekend = (day: string): boolean => weekdayOfKey(day) >= 5;
const hasCanvas = (r: Rec): boolean => Array.isArray(r.tabs) && r.tabs.some((x) => isRec(x) && x.type === "canvas");

/** The longest run of consecutive days, and whether a gap of a week or more came before a day. */
function runs(days: readonly string[]): { best: number; comeback: boolean } {
  const sorted = [...new Set(days)].sort();
  let best = 0;
  let run = 0;
  let comeback = false;
  sorted.forEach((day, i) => {
    const gap = i === 0 ? 0 : daysBetween(sorted[i - 1]!, day);
    run = gap === 1 ? run + 1 : 1;
    if (gap >= 7) comeback = true;
    best = Math.max(best, run);
  });
  return { best, comeback };
}

interface Share {
  done: number;
  repeatDone: number;
  days: string[];
  early: number;
  night: number;
  weekend: number;
  focus: number;
  multi: number;
  repeat: number;
  canvas: number;
}

// What one record adds; records are replaced, never changed, so the totals
// of the last document are corrected by the records a change replaced.
const taskShares = new WeakMap<Rec, Share>();
const archiveShares = new WeakMap<Rec, Share>();

function shareOf(record: Rec, archived: boolean): Share {
  const cache = archived ? archiveShares : taskShares;
  const kept = cache.get(record);
  if (kept) return kept;
  const share: Share = { done: 0, repeatDone: 0, days: [], early: 0, night: 0, weekend: 0, focus: num(record.spentMinutes), multi: 0, repeat: 0, canvas: 0 };
  const at = archived || record.done === true ? stamp(record.doneAt) : null;
  if (archived) share.done += 1;
  if (at) {
    if (!archived) share.done += 1;
    const day = dayKey(at);
    share.days.push(day);
    if (at.getHours() < 8) share.early = 1;
    if (at.getHours() >= 23) share.night = 1;
    if (isWeekend(day)) share.weekend = 1;
  }
  if (!archived) {
    if (isRec(record.perDay)) {
      for (const [day, entry] of Object.entries(record.perDay)) {
        if (!isRec(entry) || entry.done !== true) continue;
        share.done += 1;
        share.days.push(day);
        if (isRec(record.repeat)) share.repeatDone += 1;
        if (isWeekend(day)) share.weekend = 1;
      }
    }
    if (typeof record.endDate === "string" && record.endDate !== "") share.multi = 1;
    if (isRec(record.repeat)) share.repeat = 1;
    if (hasCanvas(record)) share.canvas = 1;
  }
  cache.set(record, share);
  return share;
}

interface Totals {
  doneTotal: number;
  repeatDone: number;
  early: number;
  night: number;
  weekend: number;
  focus: number;
  multi: number;
  repeat: number;
  canvas: number;
  byDay: Map<string, number>;
}

const emptyTotals = (): Totals => ({ doneTotal: 0, repeatDone: 0, early: 0, night: 0, weekend: 0, focus: 0, multi: 0, repeat: 0, canvas: 0, byDay: new Map() });

function apply(totals: Totals, share: Share, sign: 1 | -1): void {
  totals.doneTotal += sign * share.done;
  totals.repeatDone += sign * share.repeatDone;
  totals.early += sign * share.early;
  totals.night += sign * share.night;
  totals.weekend += sign * share.weekend;
  totals.focus += sign * share.focus;
  totals.multi += sign * share.multi;
  totals.repeat += sign * share.repeat;
  totals.canvas += sign * share.canvas;
  for (const day of share.days) {
    const n = (totals.byDay.get(day) ?? 0) + sign;
    if (n === 0) totals.byDay.delete(day);
    else totals.byDay.set(day, n);
  }
}

// Position by position: every old record not in its old place comes off, every new one goes on.
function correct(totals: Totals, before: readonly Rec[], after: readonly Rec[], archived: boolean): void {
  const n = Math.max(before.length, after.length);
  for (let i = 0; i < n; i++) {
    const was = before[i];
    const now = after[i];
    if (was === now) continue;
    if (was) apply(totals, shareOf(was, archived), -1);
    if (now) apply(totals, shareOf(now, archived), 1);
  }
}

let last: { tasks: readonly Rec[]; archive: readonly Rec[]; totals: Totals } | null = null;

export function achievementStats(doc: KestrixDocument): AchievementStats {
  const archive = Array.isArray(doc.archive) ? doc.archive.filter(isRec) : [];
  const totals = last ? last.totals : emptyTotals();
  correct(totals, last?.tasks ?? [], doc.tasks, false);
  correct(totals, last?.archive ?? [], archive, true);
  last = { tasks: doc.tasks, archive, totals };
  const byDay = Object.fromEntries(totals.byDay);
  const { best, comeback } = runs([...totals.byDay.keys()]);
  let bestDay = 0;
  for (const n of totals.byDay.values()) bestDay = Math.max(bestDay, n);
  return {
    doneTotal: totals.doneTotal,
    repeatDone: totals.repeatDone,
    early: totals.early > 0,
    night: totals.night > 0,
    weekend: totals.weekend > 0,
    comeback,
    byDay,
    bestStreak: best,
    bestDay,
    focusMin: totals.focus,
    projects: doc.projects.length,
    multiday: totals.multi,
    repeats: totals.repeat,
    canvases: totals.canvas + doc.notes.filter(hasCanvas).length,
    notes: doc.notes.length,
    spins: num(doc.settings.spinCount),
    plans: num(doc.settings.planCount),
  };
}

const doneDayOf = (task: Rec): string | null => (typeof task.doneAt === "string" && task.doneAt !== "" ? doneDay(task.doneAt) : null);

// Finished tasks per day of the last list counted: an edit of a few tasks mends it.
let lastDone: { tasks: readonly Rec[]; days: Map<string, number> } | null = null;

function doneDays(tasks: readonly Rec[]): Map<string, number> {
  const last = lastDone;
  const changed = last ? changedAt(last.tasks, tasks) : null;
  const days = changed ? new Map(last!.days) : new Map<string, number>();
  const count = (task: Rec, by: 1 | -1) => {
    const day = doneDayOf(task);
    if (day === null) return;
    const n = (days.get(day) ?? 0) + by;
    if (n > 0) days.set(day, n);
    else days.delete(day);
  };
  if (changed)
    for (const i of changed) {
      count(last!.tasks[i]!, -1);
      count(tasks[i]!, 1);
    }
  else for (const task of tasks) count(task, 1);
  lastDone = { tasks, days };
  return days;
}

/** Days in a row with a finished task, counted back from today (or yesterday while today is still open). */
export function currentStreak(tasks: readonly Rec[], today: string = todayKey()): number {
  const done = doneDays(tasks);
  let day = done.has(today) ? today : addDayKey(today, -1);
  let n = 0;
  while (done.has(day)) {
    n += 1;
    day = addDayKey(day, -1);
  }
  return n;
}

const stampDays = new Map<string, string | null>();
function doneDay(text: string): string | null {
  let day = stampDays.get(text);
  if (day === undefined) {
    const at = stamp(text);
    day = at ? dayKey(at) : null;
    if (stampDays.size > 50_000) stampDays.clear();
    stampDays.set(text, day);
  }
  return day;
}

export interface Unlock {
  data: KestrixDocument;
  unlocked: Achievement[];
}

/** Writes every achievement the statistics now allow; null when nothing new. */
export function unlockAchievements(doc: KestrixDocument, stats: AchievementStats, today: string = todayKey()): Unlock | null {
  const have = isRec(doc.settings.achievements) ? doc.settings.achievements : {};
  const unlocked = achievementList().filter((a) => !Object.hasOwn(have, a.id) && a.check(stats));
  if (unlocked.length === 0) return null;
  const achievements = { ...have, ...Object.fromEntries(unlocked.map((a) => [a.id, today])) };
  return { data: { ...doc, settings: { ...doc.settings, achievements } }, unlocked };
}

/** "🌱 Ачивка: Первый шаг +2" of the first new entry and how many came with it. */
export function unlockNotice(unlocked: readonly Achievement[]): string {
  const first = unlocked[0];
  if (!first) return "";
  return t("notify.achievement", { v0: first.i, v1: first.t, v2: unlocked.length > 1 ? ` +${unlocked.length - 1}` : "" });
}
