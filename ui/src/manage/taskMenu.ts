// The context menu of a task in a view, built from the task, the day and
// the slot the view hands over.
import { slotPlace } from "../core/model/slotEdits";
import { taskStatusOf } from "../core/model/statuses";
import type { Rec } from "../core/model/types";
import { t } from "../core/texts";
import type { MenuItem } from "./AreaMenu";
import type { AreaOps } from "./areaOps";
import { isRepeating, isTaskDoneOn } from "../core/model/schedule";
import { SOMEDAY_PATCH } from "../core/model/taskEdits";
import { removeTaskSlot } from "../core/model/slotEdits";

export interface TaskMenuActions {
  open(id: string): void;
  askDelete(id: string): void;
}

export function taskMenuItems(task: Rec, day: string | null, slotId: string | null, ops: AreaOps, actions: TaskMenuActions): MenuItem[] {
  const id = String(task.id);
  const items: MenuItem[] = [
    { label: t("common.open"), act: () => actions.open(id) },
    { kind: "timelog", save: (hours, comment) => ops.logTime(id, hours, comment) },
  ];
  const multiDay = !isRepeating(task) && typeof task.endDate === "string" && task.endDate !== "";
  if (day && (isRepeating(task) || multiDay)) {
    items.push({ label: t(isTaskDoneOn(task, day) ? "task.reopen_day" : "task.close_day"), act: () => ops.toggleDone(id, day) });
    if (isRepeating(task)) items.push({ label: t("task.delete_day"), act: () => ops.skipDay(id, day) });
    else items.push({ label: t(task.done === true ? "task.reopen_all" : "task.close_all"), act: () => ops.toggleDone(id) });
  } else {
    items.push({ label: t(task.done === true ? "task.reopen" : "task.close"), act: () => ops.toggleDone(id) });
  }
  items.push({ kind: "sep" }, { kind: "statuses", current: taskStatusOf(task), act: (status) => ops.setStatus(id, status) });
  items.push({ kind: "sep" }, { label: t("common.duplicate"), act: () => void ops.duplicateTask(id) });
  items.push({ kind: "colors", current: typeof task.color === "string" ? task.color : null, act: (color) => ops.updateTask(id, { color }) });
  if (slotId) {
    const place = slotPlace(task, slotId);
    const label = place ? t("slot.drop_n", { v0: place.n, v1: place.of }) : t("slot.drop");
    items.push({ label, act: () => ops.editSlots(id, removeTaskSlot(task, slotId) as unknown as Rec, t("slot.undo_drop")) });
  }
  if (!isRepeating(task) && typeof task.date === "string" && task.date !== "") {
    items.push({ label: t("task.to_someday"), act: () => ops.editSlots(id, { ...SOMEDAY_PATCH }, t("task.to_someday")) });
  }
  items.push({ kind: "sep" }, { label: t(isRepeating(task) ? "task.delete_repeating" : "common.delete"), danger: true, act: () => actions.askDelete(id) });
  return items;
}
