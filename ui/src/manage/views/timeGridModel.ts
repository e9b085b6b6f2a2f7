// The time grid's geometry and what each gesture hands back: the blocks a
// column shows and their side-by-side layout, the pointer's minute, and the
// task patch a release produces. Pure: the manage area applies the patches.
import { addDayKey } from "../../core/days";
import { copySlotTo, cutSlot, slotsCoveringDay, slotTime, taskSlots, updateSlot, type SlotPatch } from "../../core/model/slotEdits";
import type { SlotRecord } from "../../core/model/slots";
import { isRec, type Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { dayEntry, isRepeating } from "../../core/model/schedule";
import { shiftedPerDay } from "./timelineModel";
import type { DayTask } from "./weekOccurrences";

export const FIRST_MIN = 7 * 60;
export const LAST_MIN = 23 * 60;
export const HOUR_PX = 54;
export const SNAP_MIN = 10;
export const GUTTER_PX = 52;
export const NEW_RANGE_MIN = 30;
export const DOUBLE_CLICK_MS = 400;

const clamp = (x: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, x));
const snap = (minutes: number): number => Math.round(minutes / SNAP_MIN) * SNAP_MIN;
const round1 = (x: number): number => Math.round(x * 10) / 10;

/** The snapped minute under a point `y` px below the grid's top. */
export const pointerMinute = (y: number): number => clamp(snap(FIRST_MIN + (y / HOUR_PX) * 60), FIRST_MIN, LAST_MIN);

export const pointerColumn = (x: number, columnWidth: number): number => clamp(Math.floor((x - GUTTER_PX) / columnWidth), 0, 6);

export const minuteTop = (minute: number): number => ((minute - FIRST_MIN) / 60) * HOUR_PX;

/** The range a press starts and how dragging stretches it: never shorter than the snap. */
export const newRange = (a: number): { a: number; b: number } => ({ a, b: a + NEW_RANGE_MIN });
export const stretchedEnd = (a: number, pointer: number): number => Math.max(a + SNAP_MIN, pointer);

/** Where a grabbed block starts, kept whole inside the grid. */
export const movedBlockStart = (pointer: number, grab: number, duration: number): number =>
  clamp(snap(pointer - grab), FIRST_MIN, LAST_MIN - duration);

export const resizedTop = (b: number, pointer: number): number => Math.min(b - SNAP_MIN, Math.max(FIRST_MIN, pointer));
export const resizedBottom = (a: number, pointer: number): number => Math.max(a + SNAP_MIN, pointer);

/** The height of a block's top and bottom grab zones. */
export const edgeZone = (heightPx: number): number => clamp(heightPx / 3, 4, 11);

export interface GridBlock {
  task: Rec;
  slot: SlotRecord | null;
  s: number;
  e: number;
  col: number;
  cols: number;
}

/** The timed occurrences of a day, from the tasks on it: one block per timed single-day slot, else the task's time that day. */
export function columnBlocks(onDay: readonly DayTask[], day: string): GridBlock[] {
  const out: GridBlock[] = [];
  for (const { task, time } of onDay) {
    const slots = isRepeating(task) ? [] : taskSlots(task);
    if (slots.length > 0) {
      for (const slot of slotsCoveringDay(task, day)) {
        const range = slot.endDate ? null : slotTime(slot);
        if (range) out.push({ task, slot, s: range.s, e: range.e, col: 0, cols: 1 });
      }
      if (slotsCoveringDay(task, day).some((s) => !s.endDate)) continue;
    }
    if (time) out.push({ task, slot: null, s: time.s, e: time.e, col: 0, cols: 1 });
  }
  return layoutBlocks(out);
}

/** Overlapping blocks share the day's width: clusters of overlaps, first free column in each. */
export function layoutBlocks(blocks: GridBlock[]): GridBlock[] {
  blocks.sort((x, y) => x.s - y.s || x.e - y.e);
  let cluster: GridBlock[] = [];
  let ends: number[] = [];
  let reach = -Infinity;
  const close = () => {
    for (const b of cluster) b.cols = ends.length;
  };
  for (const block of blocks) {
    if (block.s >= reach) {
      close();
      cluster = [];
      ends = [];
    }
    reach = block.s >= reach ? block.e : Math.max(reach, block.e);
    let col = ends.findIndex((end) => end <= block.s);
    if (col < 0) col = ends.push(0) - 1;
    ends[col] = block.e;
    block.col = col;
    cluster.push(block);
  }
  close();
  return blocks;
}

export interface SlotEdit {
  patch: SlotPatch;
  label: string;
}

/** The blade at a minute: two pieces of the slot, or nothing unless the minute is strictly inside. */
export function bladeEdit(task: Rec, slotId: string, minute: number, day: string): SlotEdit | null {
  const patch = cutSlot(task, slotId, minute, day);
  return patch ? { patch, label: t("slot.undo_cut") } : null;
}

/** A slot block released after a move: a copy with Alt, else the slot itself moves. */
export function slotMoveEdit(task: Rec, slotId: string, day: string, start: number, duration: number, alt: boolean): SlotEdit | null {
  if (alt) {
    const patch = copySlotTo(task, slotId, day, start);
    return patch ? { patch, label: t("slot.undo_add") } : null;
  }
  return { patch: updateSlot(task, slotId, { date: day, startMin: start, endMin: start + duration }), label: t("slot.undo_move") };
}

/** A slot stretched to a..b; a task of one slot takes the new length as its estimate. */
export function slotResizeEdit(task: Rec, slotId: string, a: number, b: number): SlotEdit {
  const patch: Rec = { ...updateSlot(task, slotId, { startMin: a, endMin: b }) };
  if (taskSlots(task).length === 1) patch.estimate = round1((b - a) / 60);
  return { patch: patch as SlotPatch, label: t("slot.undo_resize") };
}

const hasEnd = (task: Rec): boolean => typeof task.endDate === "string" && task.endDate !== "";
const perDayOf = (task: Rec): Rec => (isRec(task.perDay) ? task.perDay : {});

function withDayTimes(task: Rec, day: string, a: number, b: number): Rec {
  return { perDay: { ...perDayOf(task), [day]: { ...(dayEntry(task, day) ?? {}), startMin: a, endMin: b } } };
}

/** A block without a slot released at `start` on a day `d` days from where it was grabbed. */
export function blockMovePatch(task: Rec, originDay: string, d: number, start: number, duration: number): Rec {
  const end = start + duration;
  const multiDay = hasEnd(task);
  if (d === 0) return isRepeating(task) || multiDay ? withDayTimes(task, originDay, start, end) : { startMin: start, endMin: end };
  if (isRepeating(task)) {
    const target = addDayKey(originDay, d);
    const perDay = { ...perDayOf(task), [originDay]: { ...(dayEntry(task, originDay) ?? {}), skip: true }, [target]: { startMin: start, endMin: end, forced: true } };
    return { perDay };
  }
  const date = addDayKey(String(task.date), d);
  if (!multiDay) return { date, startMin: start, endMin: end };
  const endDate = addDayKey(String(task.endDate), d);
  const perDay = shiftedPerDay(task, d);
  return { date, endDate, deadline: endDate, ...(perDay ? { perDay } : {}) };
}

/** A block without a slot stretched to a..b on its day. */
export function blockResizePatch(task: Rec, day: string, a: number, b: number): Rec {
  if (isRepeating(task) || hasEnd(task)) return withDayTimes(task, day, a, b);
  return { startMin: a, endMin: b, estimate: round1((b - a) / 60) };
}

export interface LastClick {
  taskId: string;
  at: number;
}

/** A click on a block: open at once with one click set, else a second click within 400 ms opens. */
export function blockClick(openClicks: number, last: LastClick | null, taskId: string, now: number): "open" | "select" {
  if (openClicks === 1) return "open";
  return last !== null && last.taskId === taskId && now - last.at <= DOUBLE_CLICK_MS ? "open" : "select";
}
