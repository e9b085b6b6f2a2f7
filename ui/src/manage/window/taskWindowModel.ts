// The task window's date, time, estimate, repeat and slot edits. Each gives a
// patch for the root's `updateTask`; a slot edit carries its whole list, so
// the single-slot rule leaves it as it is.
import { addDayKey, daysBetween, weekdayOfKey } from "../../core/days";
import { addTaskSlot, removeTaskSlot, taskSlots, updateTaskSlot } from "../../core/model/slotEdits";
import { slotsFromTimes, type SlotRecord } from "../../core/model/slots";
import { isRec, type Rec } from "../../core/model/types";
import { t } from "../../core/texts";

export const DAY_END_MIN = 1430;
const MIN_SLOT = 10;

const dayText = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const round1 = (x: number): number => Math.round(x * 10) / 10;
const repeats = (task: Rec): boolean => isRec(task.repeat);

/** Slots stay sorted, so the first one is the earliest. */
export const firstSlot = (task: Rec): SlotRecord | undefined => taskSlots(task)[0];

// A change on the first slot, or a new slot on the task's date (today when none) carrying it.
function onFirstSlot(task: Rec, today: string, change: Partial<SlotRecord>): Rec {
  const first = firstSlot(task);
  if (first) return updateTaskSlot(task, first.id, change) as Rec;
  return addTaskSlot(task, { date: dayText(task.date) ?? today, endDate: null, startMin: null, endMin: null, ...change }) as Rec;
}

export function startDatePatch(task: Rec, day: string | null, today: string): Rec {
  if (repeats(task)) return { date: day };
  const first = firstSlot(task);
  if (day === null) return first ? (removeTaskSlot(task, first.id) as Rec) : { slots: [], date: null, endDate: null, startMin: null, endMin: null };
  return onFirstSlot(task, today, { date: day });
}

/** Only after the start and only on a first slot; a stored end also becomes the deadline and ends any repeat. */
export function endDatePatch(task: Rec, day: string | null): Rec | null {
  const first = firstSlot(task);
  if (!first) return null;
  const end = day !== null && day > first.date ? day : null;
  const patch = updateTaskSlot(task, first.id, { endDate: end }) as Rec;
  return end !== null ? { ...patch, deadline: end, repeat: null } : patch;
}

export function startTimePatch(task: Rec, start: number | null, today: string): Rec {
  if (start === null) return onFirstSlot(task, today, { startMin: null, endMin: null });
  const estimate = num(task.estimate) ?? 1;
  const endMin = Math.min(start + Math.max(MIN_SLOT, Math.round(estimate * 60)), DAY_END_MIN);
  return onFirstSlot(task, today, { startMin: start, endMin });
}

/** The end time writes the estimate too. */
export function endTimePatch(task: Rec, end: number): Rec | null {
  const first = firstSlot(task);
  if (!first || first.startMin === null) return null;
  const endMin = Math.max(end, first.startMin + MIN_SLOT);
  return { ...(updateTaskSlot(task, first.id, { endMin }) as Rec), estimate: round1((endMin - first.startMin) / 60) };
}

export function estimatePatch(task: Rec, value: number): Rec {
  const first = firstSlot(task);
  if (first && first.startMin !== null && value > 0) {
    const endMin = Math.min(first.startMin + Math.round(value * 60), DAY_END_MIN);
    return { ...(updateTaskSlot(task, first.id, { endMin }) as Rec), estimate: value };
  }
  return { estimate: value };
}

export type RepeatChoice = "none" | "daily" | "weekly";

export function repeatChoiceOf(task: Rec): RepeatChoice {
  if (!isRec(task.repeat)) return "none";
  return task.repeat.freq === "weekly" ? "weekly" : "daily";
}

export function repeatPatch(task: Rec, choice: RepeatChoice, today: string): Rec {
  if (choice === "none") {
    const patch: Rec = { repeat: null };
    // Its date stays: a task left without slots gets the one its date gives.
    const date = dayText(task.date);
    if (date && taskSlots(task).length === 0) Object.assign(patch, slotsFromTimes([{ date, startMin: task.startMin, endMin: task.endMin }]));
    return patch;
  }
  const date = dayText(task.date) ?? today;
  const old = isRec(task.repeat) ? task.repeat : {};
  const present = Array.isArray(old.days) ? old.days.filter((d): d is number => typeof d === "number") : [];
  const days = choice === "weekly" ? (present.length > 0 ? present : [weekdayOfKey(date)]) : [];
  return { repeat: { freq: choice, days, until: dayText(old.until) }, endDate: null, workDays: null, date };
}

/** Toggles a weekday in a list; the last one stays, and a full week is stored as none. */
export function toggleWeekday(list: readonly number[] | null, day: number): number[] | null {
  const all = list ?? [0, 1, 2, 3, 4, 5, 6];
  const next = all.includes(day) ? all.filter((d) => d !== day) : [...all, day].sort((a, b) => a - b);
  if (next.length === 0) return [...all];
  return next.length === 7 ? null : next;
}

export function addSlotPatch(task: Rec, today: string): Rec {
  const list = taskSlots(task);
  const last = list.reduce<SlotRecord | undefined>((a, s) => (!a || (s.endDate ?? s.date) >= (a.endDate ?? a.date) ? s : a), undefined);
  const day = last ? addDayKey(last.endDate ?? last.date, 1) : today;
  return addTaskSlot(task, { date: day, endDate: null, startMin: last?.startMin ?? null, endMin: last?.endMin ?? null }) as Rec;
}

export function slotDatePatch(task: Rec, slot: SlotRecord, day: string): Rec {
  const endDate = slot.endDate ? addDayKey(day, daysBetween(slot.date, slot.endDate)) : null;
  return updateTaskSlot(task, slot.id, { date: day, endDate }) as Rec;
}

export function slotStartPatch(task: Rec, slot: SlotRecord, start: number | null): Rec {
  if (start === null) return updateTaskSlot(task, slot.id, { startMin: null, endMin: null }) as Rec;
  const length = slot.startMin !== null && slot.endMin !== null ? slot.endMin - slot.startMin : 60;
  return updateTaskSlot(task, slot.id, { startMin: start, endMin: Math.min(start + length, DAY_END_MIN) }) as Rec;
}

export function slotEndPatch(task: Rec, slot: SlotRecord, end: number): Rec {
  const start = slot.startMin ?? Math.max(0, end - 60);
  return updateTaskSlot(task, slot.id, { startMin: start, endMin: Math.max(end, start + MIN_SLOT) }) as Rec;
}

export const dropSlotPatch = (task: Rec, slot: SlotRecord): Rec => removeTaskSlot(task, slot.id) as Rec;

/** Minutes as "2 ч 5 мин", "2 ч" or "5 мин". */
export function durationText(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = Math.round(minutes - h * 60);
  if (h !== 0 && m !== 0) return t("today.hm", { v0: h, v1: m });
  if (h !== 0) return t("today.h", { v0: h });
  return t("time.min_short", { v0: m });
}

export interface FocusFigures {
  fact: number;
  plan: string;
  percent: number;
  over: boolean;
}

export function focusFigures(task: Rec): FocusFigures {
  const estimate = num(task.estimate) ?? 0;
  const logged = Array.isArray(task.log) ? task.log.reduce((s: number, e) => s + (isRec(e) ? (num(e.h) ?? 0) : 0), 0) : 0;
  const fact = Math.round((num(task.spentMinutes) ?? 0) + 60 * logged);
  const date = dayText(task.date);
  const end = dayText(task.endDate);
  let plan: string;
  if (date && end && end > date) {
    const days = daysBetween(date, end) + 1;
    plan = t("task.plan_total", { v0: estimate, v1: round1(estimate * days), v2: days });
  } else plan = durationText(estimate * 60);
  const planMin = estimate * 60;
  return {
    fact,
    plan,
    percent: planMin > 0 ? Math.min(100, Math.round((100 * fact) / planMin)) : 0,
    over: planMin > 0 && fact > 1.2 * planMin,
  };
}
