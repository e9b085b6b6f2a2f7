// Archiving in the manage area: projects get a flag, old finished tasks
// leave `tasks` for compact records in `archive`. Pure.
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";

export const ARCHIVE_AGE_MS = 60 * 86_400_000;

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function loggedMinutes(task: Rec): number {
  const stored = num(task.logMinutes);
  if (stored !== null) return stored;
  const log = Array.isArray(task.log) ? task.log : [];
  const hours = log.reduce<number>((sum, e) => sum + (isRec(e) ? (num(e.h) ?? 0) : 0), 0);
  return Math.round(60 * hours);
}

export function archiveRecord(task: Rec): Rec {
  return {
    id: task.id,
    title: task.title,
    projectId: task.projectId ?? null,
    doneAt: task.doneAt,
    spentMinutes: num(task.spentMinutes) ?? 0,
    logMinutes: loggedMinutes(task),
    estimate: num(Number(task.estimate)) ?? 0,
  };
}

export function isOldDone(task: Rec, now: number): boolean {
  if (task.done !== true || typeof task.doneAt !== "string" || task.doneAt === "") return false;
  const at = Date.parse(task.doneAt);
  return Number.isFinite(at) && now - at > ARCHIVE_AGE_MS;
}

export const oldDoneTasks = (doc: KestrixDocument, now: number): Rec[] => doc.tasks.filter((x) => isOldDone(x, now));

/** The document with the old finished tasks moved to the archive, and how many moved. */
export function archiveOldTasks(doc: KestrixDocument, now: number): { doc: KestrixDocument; count: number } {
  const old = oldDoneTasks(doc, now);
  if (old.length === 0) return { doc, count: 0 };
  const gone = new Set(old.map((x) => x.id));
  const archive = Array.isArray(doc.archive) ? doc.archive : [];
  return {
    doc: { ...doc, tasks: doc.tasks.filter((x) => !gone.has(x.id)), archive: [...archive, ...old.map(archiveRecord)] },
    count: old.length,
  };
}

export const clearArchive = (doc: KestrixDocument): KestrixDocument => ({ ...doc, archive: [] });
export const archiveCount = (doc: KestrixDocument): number => (Array.isArray(doc.archive) ? doc.archive.length : 0);

/** The project and its direct children, the ones an archive switch touches. */
export const projectWithChildren = (doc: KestrixDocument, id: string): string[] => [
  id,
  ...doc.projects.filter((p) => p.parentId === id).map((p) => String(p.id)),
];

export function setProjectArchived(doc: KestrixDocument, id: string, archived: boolean): KestrixDocument {
  const ids = new Set(projectWithChildren(doc, id));
  return { ...doc, projects: doc.projects.map((p) => (ids.has(String(p.id)) ? { ...p, archived } : p)) };
}

/** The filter left after archiving: cleared when it pointed into the archived chain. */
export const filterAfterArchive = (doc: KestrixDocument, id: string, filter: string | null): string | null =>
  filter !== null && projectWithChildren(doc, id).includes(filter) ? null : filter;
