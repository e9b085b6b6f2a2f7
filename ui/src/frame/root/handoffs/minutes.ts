// Review minutes booked to a task as a time-log entry.
import { todayKey } from "../../../core/days";
import type { Rec } from "../../../core/model/types";
import { uid } from "../../../core/model/uid";
import { translate, t } from "../../../core/texts";
import type { AnchorRect } from "../../menus/Popover";

/** Whole minutes, never below 0. */
export const bookableMinutes = (minutes: number): number => (Number.isFinite(minutes) ? Math.max(0, Math.round(minutes)) : 0);

/** Hours to a hundredth. */
export const minutesToHours = (minutes: number): number => Math.round((minutes / 60) * 100) / 100;

/** The task with the entry appended. */
export function bookedTask(task: Rec, minutes: number, title: string | null | undefined, today: string = todayKey()): Rec {
  const clean = (title ?? "").trim();
  const note = clean ? translate("review.note_of", { v0: clean }) : t("review.note_fb");
  const entry = { id: uid(), d: today, h: minutesToHours(minutes), ch: null, note };
  return { ...task, log: [...(Array.isArray(task.log) ? task.log : []), entry] };
}

/** The picker's place: 340 px wide, centred, 120 px above the window's bottom edge. */
export function pickerRect(width: number, height: number): AnchorRect {
  const top = Math.max(0, height - 120);
  return { left: Math.max(0, Math.round((width - 340) / 2)), top, bottom: top, width: 340 };
}
