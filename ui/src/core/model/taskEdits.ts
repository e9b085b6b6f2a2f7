// The document edits behind the manage area's task handlers. Each takes the
// current document and returns the next one (or null when the task is gone),
// so the area can push an undo entry and persist in one place.
import { addDayKey, daysBetween, todayKey } from "../days";
import { newTaskRecord } from "./newTask";
import { normalizeTask } from "./normalize";
import { syncSlotsPatch } from "./slotEdits";
import { isRec, type KestrixDocument, type Rec } from "./types";
import { nowIso, uid } from "./uid";
import { copyOwnerPages, dropPagesOfOwners } from "../pages";
import { t } from "../texts";
import { dayEntry, isRepeating, taskOccursOn, type CapacityOf } from "./schedule";

/** What closing a task earns: nothing, a praise, or the praise of a whole multi-day task. */
export type Reward = "none" | "praise" | "all";
export interface TaskEdit {
  data: KestrixDocument;
  reward: Reward;
}

const WALK_MAX = 120;
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export const findTask = (doc: KestrixDocument, id: string): Rec | undefined => doc.tasks.find((x) => x.id === id);

/** The document with one task replaced by fn(task); null when the task is gone. */
export function withTask(doc: KestrixDocument, id: string, fn: (task: Rec) => Rec): KestrixDocument | null {
  const at = doc.tasks.findIndex((x) => x.id === id);
  if (at < 0) return null;
  const tasks = doc.tasks.slice();
  tasks[at] = fn(tasks[at]!);
  return { ...doc, tasks };
}

export function newTask(fields: Rec = {}): Rec {
  return normalizeTask(newTaskRecord(fields));
}

export function createTaskIn(doc: KestrixDocument, fields: Rec = {}): { data: KestrixDocument; id: string } {
  const task = newTask(fields);
  return { data: { ...doc, tasks: [...doc.tasks, task] }, id: String(task.id) };
}

/** Merges a patch; date edits go through the single-slot rule. */
export const updateTaskIn = (doc: KestrixDocument, id: string, patch: Rec): KestrixDocument | null =>
  withTask(doc, id, (task) => ({ ...task, ...syncSlotsPatch(task, patch) }));

/** A copy with new ids for it, its tabs and its pages; the copy carries no calendar link. */
export function duplicateTaskIn(doc: KestrixDocument, id: string): { data: KestrixDocument; id: string } | null {
  const task = findTask(doc, id);
  if (!task) return null;
  const copyId = uid();
  const { pages, map } = copyOwnerPages(doc, "task", id, copyId);
  const tabs = (Array.isArray(task.tabs) ? task.tabs : []).map((tab) => {
    if (!isRec(tab)) return tab;
    const pageId = text(tab.pageId);
    return { ...tab, id: uid(), ...(pageId && map[pageId] ? { pageId: map[pageId] } : {}) };
  });
  const copy: Rec = {
    ...task,
    id: copyId,
    title: `${String(task.title ?? "")}${t("common.copy_suffix")}`,
    done: false,
    doneAt: null,
    createdAt: nowIso(),
    tabs,
    // Two tasks on one event would delete and overwrite each other's event.
    gcalEventId: null,
    gcalUpdatedAt: null,
    gcalPushHash: null,
    gcalImported: false,
  };
  return { data: { ...doc, tasks: [...doc.tasks, copy], pages: [...doc.pages, ...pages] }, id: copyId };
}

/** The document without the tasks and the pages they own. */
export function removeTasks(doc: KestrixDocument, ids: readonly string[]): KestrixDocument {
  const gone = new Set(ids);
  return { ...doc, tasks: doc.tasks.filter((x) => !gone.has(String(x.id))), pages: dropPagesOfOwners(doc.pages, "task", ids) };
}

function setDayDone(task: Rec, day: string, done: boolean): Rec {
  const perDay = isRec(task.perDay) ? task.perDay : {};
  return { ...perDay, [day]: { ...(dayEntry(task, day) ?? {}), done } };
}

// A multi-day task is done as a whole when none of its days is left open.
function allDaysDone(task: Rec, capacityOf?: CapacityOf): boolean {
  const first = text(task.date);
  const last = text(task.endDate);
  if (!first || !last) return false;
  const steps = Math.min(daysBetween(first, last), WALK_MAX);
  for (let i = 0; i <= steps; i += 1) {
    const day = addDayKey(first, i);
    if (taskOccursOn(task, day, capacityOf) && dayEntry(task, day)?.done !== true) return false;
  }
  return true;
}

/** Closes or reopens a task, or one day of a repeating or multi-day task. */
export function toggleDonePatch(task: Rec, day: string | null, now: string, capacityOf?: CapacityOf): { patch: Rec; reward: Reward } {
  if (day !== null && (isRepeating(task) || text(task.endDate) !== null)) {
    const closing = dayEntry(task, day)?.done !== true;
    const perDay = setDayDone(task, day, closing);
    if (isRepeating(task)) return { patch: { perDay }, reward: closing ? "praise" : "none" };
    const whole = allDaysDone({ ...task, perDay }, capacityOf);
    const patch: Rec = { perDay, done: whole };
    if (whole) patch.doneAt = now;
    return { patch, reward: !closing ? "none" : whole ? "all" : "praise" };
  }
  const closing = task.done !== true;
  return { patch: { done: closing, doneAt: closing ? now : null }, reward: closing ? "praise" : "none" };
}

export function toggleDoneIn(doc: KestrixDocument, id: string, day: string | null, capacityOf?: CapacityOf): TaskEdit | null {
  const task = findTask(doc, id);
  if (!task) return null;
  const { patch, reward } = toggleDonePatch(task, day, nowIso(), capacityOf);
  return { data: withTask(doc, id, (x) => ({ ...x, ...patch }))!, reward };
}

export function setStatusIn(doc: KestrixDocument, id: string, status: string): TaskEdit | null {
  const task = findTask(doc, id);
  if (!task) return null;
  if (status === "done" && task.done !== true) {
    const closed = toggleDoneIn(doc, id, null)!;
    return { data: withTask(closed.data, id, (x) => ({ ...x, status: "done" }))!, reward: closed.reward };
  }
  const patch: Rec = status === "done" ? { status } : { status, done: false, doneAt: null };
  return { data: withTask(doc, id, (x) => ({ ...x, ...patch }))!, reward: "none" };
}

/** Hides one day of a task ("Удалить в этот день"). */
export const skipDayIn = (doc: KestrixDocument, id: string, day: string): KestrixDocument | null =>
  withTask(doc, id, (task) => ({
    ...task,
    perDay: { ...(isRec(task.perDay) ? task.perDay : {}), [day]: { ...(dayEntry(task, day) ?? {}), skip: true } },
  }));

/** Hours typed by the user: the first "," reads as "."; null unless above 0. */
export function parseLoggedHours(value: string): number | null {
  const trimmed = value.trim().replace(",", ".");
  if (trimmed === "") return null;
  const n = Number(trimmed);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function logTimeIn(doc: KestrixDocument, id: string, hoursText: string, comment: string, day: string = todayKey()): KestrixDocument | null {
  const h = parseLoggedHours(hoursText);
  if (h === null) return null;
  const note = comment.trim() || null;
  return withTask(doc, id, (task) => ({
    ...task,
    log: [...(Array.isArray(task.log) ? task.log : []), { id: uid(), d: day, h, ch: null, note }],
  }));
}

/** Someday: no slots, no dates, no day overrides. */
export const SOMEDAY_PATCH: Readonly<Rec> = { slots: [], date: null, endDate: null, startMin: null, endMin: null, perDay: {} };

// The files tab of a task: the first of type "files", or a new one.
function filesTabOf(task: Rec): { tabs: unknown[]; index: number } {
  const tabs = Array.isArray(task.tabs) ? task.tabs.slice() : [];
  const index = tabs.findIndex((tab) => isRec(tab) && tab.type === "files");
  if (index >= 0) return { tabs, index };
  tabs.push({ id: uid(), name: t("proj.materials"), type: "files", content: "[]" });
  return { tabs, index: tabs.length - 1 };
}

function listOf(content: unknown): unknown[] {
  try {
    const parsed: unknown = JSON.parse(typeof content === "string" ? content : "");
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

/** Media rows appended once: by id, and a file linked in place once per project and path. */
export function mergeMediaRecords(media: readonly Rec[], rows: readonly Rec[]): Rec[] {
  const out = media.slice();
  const linked = (r: Rec) => `${String(r.projectId ?? "")}\n${String(r.extPath).toLowerCase()}`;
  for (const row of rows) {
    if (out.some((m) => m.id === row.id)) continue;
    if (typeof row.extPath === "string" && out.some((m) => !m.gone && typeof m.extPath === "string" && linked(m) === linked(row))) continue;
    out.push(row);
  }
  return out;
}

/** The task's files tab with a reference to each imported row, and the rows in the media list. */
export function attachRowsIn(doc: KestrixDocument, id: string, rows: readonly Rec[]): KestrixDocument | null {
  if (rows.length === 0) return null;
  const next = withTask(doc, id, (task) => {
    const { tabs, index } = filesTabOf(task);
    const tab = tabs[index] as Rec;
    const items = [...listOf(tab.content), ...rows.map((r) => ({ id: uid(), kind: "ref", mediaId: r.id }))];
    tabs[index] = { ...tab, content: JSON.stringify(items) };
    return { ...task, tabs };
  });
  return next && { ...next, media: mergeMediaRecords(next.media, rows) };
}
