// Edits of a task's slots. Each returns a task patch with the new slot list
// and the summary fields it gives, so a caller merges it in one write; a
// repeating task keeps its own date fields.
import { addDayKey, dayMonthText, daysBetween } from "../days";
import { slotsFromTimes, type SlotRecord, type SlotSummary, type SlotTimes } from "./slots";
import { isRec, type Rec } from "./types";
import { uid } from "./uid";

export type SlotPatch = SlotSummary | { slots: SlotRecord[] };
export interface SlotRange {
  s: number;
  e: number;
}

const DATE_FIELDS = ["date", "endDate", "startMin", "endMin"] as const;
const SLOT_DAYS_MAX = 120;

const pad = (n: number) => String(n).padStart(2, "0");
export const clockText = (m: number): string => `${pad(Math.floor(m / 60))}:${pad(m % 60)}`;

const repeats = (task: Rec): boolean => isRec(task.repeat);

export function taskSlots(task: Rec): SlotRecord[] {
  return Array.isArray(task.slots) ? (task.slots.filter(isRec) as unknown as SlotRecord[]) : [];
}

export const taskHasSlots = (task: Rec): boolean => taskSlots(task).length > 0;

/** The normalised, sorted list with the task fields it gives. */
export const normaliseSlots = (list: readonly SlotTimes[]): SlotSummary => slotsFromTimes(list);

const lastDayOf = (slot: SlotRecord): string => slot.endDate ?? slot.date;

export const slotCovers = (slot: SlotRecord, day: string): boolean => slot.date <= day && day <= lastDayOf(slot);

export const slotsCoveringDay = (task: Rec, day: string): SlotRecord[] => taskSlots(task).filter((s) => slotCovers(s, day));

export function slotTime(slot: SlotRecord): SlotRange | null {
  return typeof slot.startMin === "number" && typeof slot.endMin === "number" ? { s: slot.startMin, e: slot.endMin } : null;
}

const slotLength = (slot: SlotRecord): number => daysBetween(slot.date, lastDayOf(slot)) + 1;

// A repeating task keeps its date fields: only the list changes.
function patchOf(task: Rec, list: readonly SlotTimes[]): SlotPatch {
  const summary = slotsFromTimes(list);
  return repeats(task) ? { slots: summary.slots } : summary;
}

export const addTaskSlot = (task: Rec, fields: SlotTimes): SlotPatch => patchOf(task, [...taskSlots(task), fields]);

export const updateTaskSlot = (task: Rec, slotId: string, fields: SlotTimes): SlotPatch =>
  patchOf(
    task,
    taskSlots(task).map((s) => (s.id === slotId ? { ...s, ...fields, id: s.id } : s)),
  );

export const updateSlot = updateTaskSlot;

export const removeTaskSlot = (task: Rec, slotId: string): SlotPatch =>
  patchOf(
    task,
    taskSlots(task).filter((s) => s.id !== slotId),
  );

/** The 1-based place of a slot among two or more. */
export function slotPlace(task: Rec, slotId: string): { n: number; of: number } | null {
  const list = taskSlots(task);
  const at = list.findIndex((s) => s.id === slotId);
  return list.length >= 2 && at >= 0 ? { n: at + 1, of: list.length } : null;
}

export function slotsTotalMinutes(task: Rec): number {
  return taskSlots(task).reduce((sum, s) => {
    const range = slotTime(s);
    return range ? sum + (range.e - range.s) * slotLength(s) : sum;
  }, 0);
}

export function slotLabels(task: Rec): string[] {
  return taskSlots(task).map((s) => {
    let text = dayMonthText(s.date);
    if (s.endDate) text += ` — ${dayMonthText(s.endDate)}`;
    const range = slotTime(s);
    if (range) text += `, ${clockText(range.s)}–${clockText(range.e)}`;
    return text;
  });
}

/** Every day the slots cover, at most 120 per slot, each once. */
export function slotDays(task: Rec): string[] {
  const days = new Set<string>();
  for (const s of taskSlots(task)) {
    const n = Math.min(slotLength(s), SLOT_DAYS_MAX);
    for (let i = 0; i < n; i += 1) days.add(addDayKey(s.date, i));
  }
  return [...days];
}

/** The slot over `fromDay` (else the first) moves to `toDay` keeping its length. */
export function moveTaskSlot(task: Rec, fromDay: string | null, toDay: string): SlotPatch | { date: string } {
  const list = taskSlots(task);
  const slot = (fromDay !== null ? list.find((s) => slotCovers(s, fromDay)) : undefined) ?? list[0];
  if (!slot) return { date: toDay };
  const endDate = slot.endDate ? addDayKey(toDay, slotLength(slot) - 1) : null;
  return updateTaskSlot(task, slot.id, { date: toDay, endDate });
}

/** Splits a slot at a day (multi-day) or a minute (timed single day); null when the cut is not strictly inside. */
export function cutSlot(task: Rec, slotId: string, minute: number, day: string): SlotPatch | null {
  const list = taskSlots(task);
  const slot = list.find((s) => s.id === slotId);
  if (!slot) return null;
  let head: SlotTimes;
  let tail: SlotTimes;
  if (slot.endDate) {
    if (!(slot.date < day && day <= slot.endDate)) return null;
    const before = addDayKey(day, -1);
    head = { ...slot, endDate: before === slot.date ? null : before };
    tail = { ...slot, id: uid(), date: day, endDate: day === slot.endDate ? null : slot.endDate };
  } else {
    const range = slotTime(slot);
    if (!range || !(range.s < minute && minute < range.e)) return null;
    head = { ...slot, endMin: minute };
    tail = { ...slot, id: uid(), startMin: minute };
  }
  return patchOf(task, [...list.filter((s) => s !== slot), head, tail]);
}

/** A single-day copy of a slot on a day; from `start` it keeps the source's length. */
export function copySlotTo(task: Rec, slotId: string, day: string, start: number | null): SlotPatch | null {
  const slot = taskSlots(task).find((s) => s.id === slotId);
  if (!slot) return null;
  const range = slotTime(slot);
  const times =
    range && start !== null ? { startMin: start, endMin: start + (range.e - range.s) } : { startMin: slot.startMin, endMin: slot.endMin };
  return addTaskSlot(task, { id: uid(), date: day, endDate: null, ...times });
}

/** The single-slot rule: a date edit of a task that does not repeat replaces its slots by one. */
export function syncSlotsPatch(task: Rec, patch: Rec): Rec {
  if (!DATE_FIELDS.some((k) => Object.hasOwn(patch, k))) return patch;
  // A slot edit brings its own list and the summary it gives.
  if (Array.isArray(patch.slots)) return patch;
  if (repeats(task) || isRec(patch.repeat)) return patch;
  const merged = { ...task, ...patch };
  const { date, endDate, startMin, endMin } = merged;
  return { ...patch, ...slotsFromTimes([{ date, endDate, startMin, endMin }]) };
}
