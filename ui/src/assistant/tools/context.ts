// The tools' view of the interface: the document, the area on screen and
// the operations the open areas publish. Read at the moment a tool runs,
// so that an area mounted during the turn is already seen.
import type { KestrixDocument } from "../../core/model/types";
import { appStore } from "../../core/store";
import { current, type ManageOps, type NotesOps } from "../context";

export interface ToolContext {
  getData(): KestrixDocument | null;
  area: string | null;
  notes: NotesOps | null;
  manage: ManageOps | null;
}

export function toolContext(): ToolContext {
  const ctx = current();
  return {
    getData: () => appStore.getState().data,
    area: ctx.area ?? null,
    notes: ctx.notes ?? null,
    manage: ctx.manage ?? null,
  };
}
