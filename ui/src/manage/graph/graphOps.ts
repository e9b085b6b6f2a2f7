// The root's handlers of the graph board and the project list: each reads
// the current document, writes once and, where the area records it, leaves
// its own undo entry.
import type { KestrixDocument, Rec } from "../../core/model/types";
import type { AppStore } from "../../core/store/appStore";
import { t } from "../../core/texts";
import { applyLayoutIn, createInputIn, createNoteIn, deleteNodesIn, duplicateNodeIn, type LayoutChange, type NodePlace, type NoteTabType } from "../graphEdits";

export function createGraphOps(store: AppStore, toast: (text: string) => void) {
  const doc = (): KestrixDocument | null => store.getState().data;
  const persist = (next: KestrixDocument) => store.getState().persist(next);
  return {
    applyGraph(change: LayoutChange): void {
      const current = doc();
      if (current) persist(applyLayoutIn(current, change));
    },
    setFrames(frames: Rec[]): void {
      const current = doc();
      if (current) persist({ ...current, frames });
    },
    setGhosts(ghosts: Rec[]): void {
      const current = doc();
      if (current) persist({ ...current, ghosts });
    },
    createNote(type: NoteTabType, fields: { title?: string; projectId: string | null; deps?: string[] } & NodePlace): string | null {
      const current = doc();
      if (!current) return null;
      const made = createNoteIn(current, type, fields);
      persist(made.data);
      store.getState().pushCreated(t("undo.create_note"), [made.id]);
      return made.id;
    },
    createAsInput(kind: "task" | NoteTabType, targetId: string, place: NodePlace, projectId: string | null): string | null {
      const current = doc();
      if (!current) return null;
      const made = createInputIn(current, targetId, kind, place, projectId);
      persist(made.data);
      store.getState().pushCreated(t(made.created === "task" ? "undo.create_task" : "undo.create_note"), [made.id]);
      return made.id;
    },
    /** Deletes tasks and notes for good, after the board's confirmation. */
    deleteNodes(ids: readonly string[], many: boolean): void {
      const current = doc();
      if (!current) return;
      const gone = new Set(ids);
      for (const x of current.tasks) if (gone.has(String(x.id))) store.getState().deleteGcalEventIfLinked(x);
      persist(deleteNodesIn(current, ids));
      if (many) toast(t("common.deleted_n", { v0: ids.length }));
    },
    duplicate(id: string): string | null {
      const current = doc();
      const made = current && duplicateNodeIn(current, id);
      if (!made) return null;
      persist(made.data);
      store.getState().pushCreated(t("undo.create_task"), [made.id]);
      return made.id;
    },
  };
}

export type GraphOps = ReturnType<typeof createGraphOps>;
