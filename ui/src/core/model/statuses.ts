// The shared status table: the document keeps it in settings.statuses and
// the manage area hands it here on every render.
import { t } from "../texts";
import { defaultStatuses } from "./defaults";
import type { Rec, StatusEntry } from "./types";

let table: StatusEntry[] = defaultStatuses();
// The list the table was read from: handed the same list again, the table stays the same object,
// so what is worked out from it stays valid.
let appliedFrom: unknown = null;

/** Replaces the shared table; an empty or missing list is ignored. */
export function applyStatuses(list: unknown): void {
  if (!Array.isArray(list) || list.length === 0 || list === appliedFrom) return;
  appliedFrom = list;
  table = list.filter((s): s is StatusEntry => typeof s === "object" && s !== null && typeof s.id === "string");
}

export const statusTable = (): readonly StatusEntry[] => table;

export function taskStatusOf(task: Rec): string {
  if (task.done === true) return "done";
  return typeof task.status === "string" && task.status !== "" && task.status !== "done" ? task.status : "todo";
}

export interface StatusInfo {
  id: string;
  label: string;
  color: string;
}

/** The entry of the id, the first entry for an unknown id. */
export function statusInfo(id: string): StatusInfo {
  const entry = table.find((s) => s.id === id) ?? table[0] ?? defaultStatuses()[0]!;
  return { id: entry.id, label: t(entry.label), color: entry.color };
}

/** The visible statuses in order, then the current one when it is hidden. */
export function statusMenu(current: string): StatusInfo[] {
  const shown = table.filter((s) => !s.hidden);
  const out = shown.map((s) => statusInfo(s.id));
  if (!shown.some((s) => s.id === current) && table.some((s) => s.id === current)) out.push(statusInfo(current));
  return out;
}
