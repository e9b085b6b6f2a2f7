// The slot rule: a task is planned by its slots ("отрезки"), and its own
// date, endDate, startMin and endMin mirror the first and last of them.
import { uid } from "./uid";
import { isRec, type Rec } from "./types";

export interface SlotRecord {
  id: string;
  date: string;
  endDate: string | null;
  startMin: number | null;
  endMin: number | null;
}

export interface SlotTimes {
  id?: unknown;
  date?: unknown;
  endDate?: unknown;
  startMin?: unknown;
  endMin?: unknown;
}

export interface SlotSummary {
  slots: SlotRecord[];
  date: string | null;
  endDate: string | null;
  startMin: number | null;
  endMin: number | null;
}

const dayText = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const minute = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? Math.round(v) : null);

/** One valid slot, or null when it has no date. */
function cleanSlot(times: SlotTimes): SlotRecord | null {
  const date = dayText(times.date);
  if (date === null) return null;
  const end = dayText(times.endDate);
  let startMin = minute(times.startMin);
  let endMin = minute(times.endMin);
  if (startMin === null || endMin === null || endMin <= startMin) startMin = endMin = null;
  return {
    id: typeof times.id === "string" && times.id !== "" ? times.id : uid(),
    date,
    endDate: end !== null && end > date ? end : null,
    startMin,
    endMin,
  };
}

// By date, then by start with a missing start first.
function bySlotOrder(a: SlotRecord, b: SlotRecord): number {
  if (a.date !== b.date) return a.date < b.date ? -1 : 1;
  return (a.startMin ?? -1) - (b.startMin ?? -1);
}

/** The valid slots of `times`, sorted, with the task fields they give. */
export function slotsFromTimes(times: readonly SlotTimes[]): SlotSummary {
  const slots = times.map(cleanSlot).filter((s): s is SlotRecord => s !== null).sort(bySlotOrder);
  const first = slots[0];
  if (!first) return { slots, date: null, endDate: null, startMin: null, endMin: null };
  const lastDay = slots.reduce((day, s) => {
    const end = s.endDate ?? s.date;
    return end > day ? end : day;
  }, first.date);
  return {
    slots,
    date: first.date,
    endDate: lastDay > first.date ? lastDay : null,
    startMin: first.startMin,
    endMin: first.endMin,
  };
}

const repeats = (task: Rec): boolean => isRec(task.repeat);

/** The task with its slots normalised and, unless it repeats, its own times taken from them. */
export function normalizeTaskSlots(task: Rec): Rec {
  const list = Array.isArray(task.slots) ? task.slots.filter(isRec) : [];
  if (list.length > 0) {
    const summary = slotsFromTimes(list);
    if (repeats(task)) return { ...task, slots: summary.slots };
    return { ...task, ...summary };
  }
  if (repeats(task) || dayText(task.date) === null) return { ...task, slots: [] };
  // An older task planned by its own fields gets the one slot they describe.
  const { date, endDate, startMin, endMin } = task;
  return { ...task, ...slotsFromTimes([{ date, endDate, startMin, endMin }]) };
}
