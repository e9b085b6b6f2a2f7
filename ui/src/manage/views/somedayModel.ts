// What the someday list shows: the undated tasks, open ones first and the
// finished ones folded away, and how a captured line becomes a task.
import type { Rec } from "../../core/model/types";

export interface SomedayItems {
  open: Rec[];
  done: Rec[];
}

export function somedayItems(tasks: readonly Rec[]): SomedayItems {
  const open: Rec[] = [];
  const done: Rec[] = [];
  for (const task of tasks) {
    if (typeof task.date === "string" && task.date !== "") continue;
    (task.done === true ? done : open).push(task);
  }
  return { open, done };
}

/** The fields of a captured line; nothing for a blank one. */
export function capturedTask(text: string, projectId: string | null): Rec | null {
  const title = text.trim();
  return title ? { title, projectId, noPlan: true, estimate: 0.5 } : null;
}

/** A deadline is shown late only on an open task. */
export const deadlineLate = (task: Rec, today: string): boolean =>
  task.done !== true && typeof task.deadline === "string" && task.deadline !== "" && task.deadline < today;
