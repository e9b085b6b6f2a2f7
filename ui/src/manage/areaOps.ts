// The manage root's handlers over the store: every change reads the current
// document, pushes its undo entry, persists, and tells the user.
import { logAction } from "../core/actionlog";
import type { KestrixDocument, Rec } from "../core/model/types";
import type { AppStore } from "../core/store/appStore";
import { t } from "../core/texts";
import { restoreKeepingUnits } from "../core/units/homes";
import { importFilesInto } from "../files";
import { calendarAction, type CalendarAction } from "./calendarLink";
import { nowIso } from "../core/model/uid";
import { dropPagesOfOwners } from "../core/pages";
import { withPomoDefaults } from "./pomodoro";
import { addTaskSlot, moveTaskSlot } from "../core/model/slotEdits";
import { createProjectIn, deleteProjectIn, makeProjectFolders, type ProjectFields } from "./projectEdits";
import type { CapacityOf } from "../core/model/schedule";
import { withDayHours } from "./dayMenus";
import {
  attachRowsIn,
  createTaskIn,
  duplicateTaskIn,
  findTask,
  logTimeIn,
  removeTasks,
  setStatusIn,
  skipDayIn,
  toggleDoneIn,
  updateTaskIn,
  type Reward,
} from "../core/model/taskEdits";

export interface AreaSignals {
  toast(text: string, big?: boolean): void;
  /** A reward moment: the burst and the success sound; the text is shown big when given. */
  reward(kind: Reward): void;
  capacityOf(): CapacityOf;
}

export type ImportRows = (task: Rec, files: readonly File[]) => Promise<Rec[]>;

export function createAreaOps(store: AppStore, signals: AreaSignals, importRows: ImportRows = (task, files) => importFilesInto(task, files)) {
  const doc = (): KestrixDocument | null => store.getState().data;
  const persist = (next: KestrixDocument | null) => {
    if (next) store.getState().persist(next);
    return next !== null;
  };
  /** The undo entry of a change the user can take back. */
  const before = (label: string) => {
    const current = doc();
    if (!current) return;
    logAction("manage", "cmd", "manage.change", { label });
    store.getState().pushUndo(label, current);
  };

  const ops = {
    createTask(fields: Rec = {}): string | null {
      const current = doc();
      if (!current) return null;
      const made = createTaskIn(current, fields);
      persist(made.data);
      store.getState().pushCreated(t("undo.create_task"), [made.id]);
      return made.id;
    },
    duplicateTask(id: string): string | null {
      const current = doc();
      const made = current && duplicateTaskIn(current, id);
      if (!made) return null;
      persist(made.data);
      store.getState().pushCreated(t("undo.create_task"), [made.id]);
      signals.toast(t("task.duplicated"));
      return made.id;
    },
    /** Deletes after the caller's confirmation. */
    deleteTask(id: string): void {
      const current = doc();
      const task = current && findTask(current, id);
      if (!current || !task) return;
      before(t("danger.delete_task"));
      store.getState().deleteGcalEventIfLinked(task);
      persist(removeTasks(current, [id]));
      signals.toast(t("task.deleted"));
    },
    toggleDone(id: string, day: string | null = null): void {
      const current = doc();
      const edit = current && toggleDoneIn(current, id, day, signals.capacityOf());
      if (!edit) return;
      persist(edit.data);
      if (edit.reward !== "none") signals.reward(edit.reward);
    },
    setStatus(id: string, status: string): void {
      const current = doc();
      const edit = current && setStatusIn(current, id, status);
      if (!edit) return;
      persist(edit.data);
      if (edit.reward !== "none") signals.reward(edit.reward);
    },
    updateTask(id: string, patch: Rec): void {
      const current = doc();
      if (current) persist(updateTaskIn(current, id, patch));
    },
    /** A field edit the user can take back (table cells, the plan switch); false when nothing changed. */
    editTask(id: string, patch: Rec, label: string): boolean {
      const current = doc();
      if (!current || Object.keys(patch).length === 0 || !findTask(current, id)) return false;
      before(label);
      persist(updateTaskIn(current, id, patch));
      return true;
    },
    editSlots(id: string, patch: Rec, label: string = t("slot.undo_edit")): void {
      if (ops.editTask(id, patch, label) && Array.isArray(patch.slots) && patch.slots.length === 0) signals.toast(t("slot.none_left"));
    },
    /** Reschedules a task to a day by the single-slot rule. */
    scheduleTask(id: string, day: string): void {
      ops.editSlots(id, { date: day }, t("slot.undo_move"));
    },
    /** The slot over the source day (else the first) moves to the target day, keeping its length. */
    moveSlot(id: string, toDay: string, fromDay: string | null): void {
      const task = doc() && findTask(doc()!, id);
      if (task) ops.editSlots(id, moveTaskSlot(task, fromDay, toDay) as Rec, t("slot.undo_move"));
    },
    /** A dragged time range: a new task there, or one more slot of a picked task. */
    createTimed(day: string, startMin: number, endMin: number, projectId: string | null): string | null {
      const estimate = Math.round(((endMin - startMin) / 60) * 10) / 10;
      return ops.createTask({ date: day, startMin, endMin, estimate, projectId });
    },
    addSlotTo(id: string, day: string, startMin: number, endMin: number): void {
      const task = doc() && findTask(doc()!, id);
      if (task) ops.editSlots(id, addTaskSlot(task, { date: day, startMin, endMin }) as Rec, t("slot.undo_add"));
    },
    /** A day's capacity in hours; 0 makes it a day off, null returns it to the default. */
    setDayHours(day: string, hours: number | null): void {
      const current = doc();
      if (current) persist(withDayHours(current, day, hours));
    },
    skipDay(id: string, day: string): void {
      const current = doc();
      if (current) persist(skipDayIn(current, id, day));
    },
    logTime(id: string, hours: string, comment: string): boolean {
      const current = doc();
      const saved = current !== null && persist(logTimeIn(current, id, hours, comment));
      if (saved) signals.toast(t("time.logged"));
      return saved;
    },
    async attachFiles(id: string, files: readonly File[]): Promise<void> {
      const task = doc() && findTask(doc()!, id);
      if (!task || files.length === 0) return;
      if (!task.projectId) {
        signals.toast(t("task.no_project_files"));
        return;
      }
      const rows = await importRows(task, files);
      const current = doc();
      // The import wrote its rows into the document; the tab's references go on top of that.
      if (!current || !persist(attachRowsIn(current, id, rows))) return;
      signals.toast(t("files.attached_to", { v0: String(task.title ?? ""), v1: rows.length }));
    },
    async calendar(id: string, action: CalendarAction): Promise<void> {
      const current = doc();
      const task = current && findTask(current, id);
      if (!current || !task) return;
      const outcome = await calendarAction(task, action, current.settings.gcalClientId);
      if (!outcome) return;
      const now = doc();
      if (outcome.patch && now) persist(updateTaskIn(now, id, outcome.patch));
      signals.toast(outcome.message);
    },
    createProject(fields: ProjectFields): string | null {
      const current = doc();
      if (!current) return null;
      const made = createProjectIn(current, fields);
      persist(made.data);
      void makeProjectFolders(made.data, made.id);
      return made.id;
    },
    updateProject(id: string, patch: Rec): void {
      const current = doc();
      if (!current || !current.projects.some((p) => p.id === id)) return;
      persist({ ...current, projects: current.projects.map((p) => (p.id === id ? { ...p, ...patch } : p)) });
    },
    deleteProject(id: string, withTasks: boolean, fromDialog = true): void {
      const current = doc();
      if (!current || !current.projects.some((p) => p.id === id)) return;
      before(t("danger.delete_project"));
      persist(deleteProjectIn(current, id, withTasks));
      if (fromDialog) signals.toast(t(withTasks ? "proj.deleted_with_tasks" : "proj.deleted_kept_tasks"));
    },
    /** Switches a view on for good in the stored view list. */
    showView(view: string): void {
      const current = doc();
      if (!current) return;
      const views = current.settings.views.map((v) => (v.id === view ? { ...v, visible: true } : v));
      persist({ ...current, settings: { ...current.settings, views } });
    },
    updateNote(id: string, patch: Rec): void {
      const current = doc();
      if (!current || !current.notes.some((n) => n.id === id)) return;
      persist({ ...current, notes: current.notes.map((n) => (n.id === id ? { ...n, ...patch, updatedAt: nowIso() } : n)) });
    },
    /** Deletes a note with its pages after the caller's confirmation; Mod+Z brings both back. */
    deleteNote(id: string): void {
      const current = doc();
      if (!current || !current.notes.some((n) => n.id === id)) return;
      before(t("undo.delete_note"));
      persist({ ...current, notes: current.notes.filter((n) => n.id !== id), pages: dropPagesOfOwners(current.pages, "note", [id]) });
      signals.toast(t("note.deleted"));
    },
    /** The minutes of a start from the task window become the defaults of later starts. */
    setPomoDefaults(work: number, brk: number): void {
      const current = doc();
      if (current) persist(withPomoDefaults(current, work, brk));
    },
    /** Takes back the last change; nothing with an empty stack. */
    undo(): void {
      const state = store.getState();
      const current = state.data;
      if (!current) return;
      const entry = state.popUndo();
      if (!entry) return;
      logAction("manage", "undo", "manage.undo", { label: entry.label });
      persist("data" in entry ? restoreKeepingUnits(entry.data, current) : state.applyRecorded(current, entry));
      signals.toast(t("common.undone", { v0: entry.label }));
    },
  };
  return ops;
}

export type AreaOps = ReturnType<typeof createAreaOps>;
