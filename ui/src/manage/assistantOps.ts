// What the manage area lets the assistant do while it is loaded: add a
// task or a project and change a task, through the area's own operations,
// so that undo, saving and the area's messages work as for the user's edits.
import type { ManageOps } from "../assistant";
import type { Rec } from "../core/model/types";
import { findTask } from "../core/model/taskEdits";
import type { AppStore } from "../core/store/appStore";
import type { AreaOps } from "./areaOps";
import { preselectedColor } from "./ProjectDialog";

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

export function assistantManageOps(store: AppStore, ops: AreaOps): ManageOps {
  return {
    addTask: (fields) => ops.createTask(fields),
    addProject(fields: Rec) {
      const doc = store.getState().data;
      const name = text(fields.name);
      if (!doc || name === "") return null;
      const used = doc.projects.map((p) => p.color).filter((c): c is string => typeof c === "string");
      return ops.createProject({
        name,
        color: preselectedColor(fields, used),
        deadline: text(fields.deadline) || null,
        parentId: text(fields.parentId) || null,
      });
    },
    patchTask(id, fields) {
      const doc = store.getState().data;
      if (!doc || !findTask(doc, id)) return false;
      ops.updateTask(id, fields);
      return true;
    },
  };
}
