// Edits of the graph board's nodes (tasks, notes and their instances).
import { isRec, type KestrixDocument, type Rec } from "../core/model/types";
import { nowIso, uid } from "../core/model/uid";
import { createPage, dropPagesOfOwners } from "../core/pages";
import { t } from "../core/texts";
import { duplicateTaskIn, newTask, removeTasks } from "../core/model/taskEdits";
import { syncSlotsPatch } from "../core/model/slotEdits";

export type NoteTabType = "text" | "canvas" | "files";
export interface NodePlace {
  gx: number | null;
  gy: number | null;
}
export interface LayoutChange {
  tasks?: Record<string, Rec>;
  notes?: Record<string, Rec>;
  frames?: Rec[];
  ghosts?: Rec[];
}

const NOTE_NAME: Record<NoteTabType, string> = { text: "kind.note", canvas: "area.canvas", files: "proj.materials" };
const depsOf = (r: Rec): string[] => (Array.isArray(r.deps) ? r.deps.map(String) : []);
const withoutDeps = (list: Rec[], gone: Set<string>): Rec[] =>
  list.map((r) => (depsOf(r).some((d) => gone.has(d)) ? { ...r, deps: depsOf(r).filter((d) => !gone.has(d)) } : r));

/** One write for a whole arrangement. */
export function applyLayoutIn(doc: KestrixDocument, change: LayoutChange): KestrixDocument {
  const tasks = doc.tasks.map((x) => {
    const patch = change.tasks?.[String(x.id)];
    return patch ? { ...x, ...syncSlotsPatch(x, patch) } : x;
  });
  const notes = doc.notes.map((n) => {
    const patch = change.notes?.[String(n.id)];
    return patch ? { ...n, ...patch } : n;
  });
  return { ...doc, tasks, notes, frames: change.frames ?? doc.frames, ghosts: change.ghosts ?? doc.ghosts };
}

/** A note with one tab of the type; a text note's tab points at a new page of its own. */
export function createNoteIn(
  doc: KestrixDocument,
  type: NoteTabType,
  fields: { title?: string; projectId: string | null; deps?: string[] } & NodePlace,
): { data: KestrixDocument; id: string } {
  const id = uid();
  const pages = doc.pages.slice();
  let tab: Rec;
  if (type === "text") {
    const page = createPage({ title: t("kind.note"), ownerKind: "note", ownerId: id });
    pages.push(page);
    tab = { id: uid(), name: t("kind.note"), type: "text", pageId: page.id };
  } else {
    tab = { id: uid(), name: t(NOTE_NAME[type]), type, content: type === "files" ? "[]" : "" };
  }
  const note: Rec = {
    id,
    title: fields.title ?? "",
    tabs: [tab],
    projectId: fields.projectId,
    updatedAt: nowIso(),
    gx: fields.gx,
    gy: fields.gy,
    deps: fields.deps ?? [],
    routes: {},
    chat: [],
  };
  return { data: { ...doc, notes: [...doc.notes, note], pages }, id };
}

/** A new stage (task) or note at a place, made an input of the target node. */
export function createInputIn(
  doc: KestrixDocument,
  targetId: string,
  kind: "task" | NoteTabType,
  place: NodePlace,
  projectId: string | null,
): { data: KestrixDocument; id: string; created: "task" | "note" } {
  let made: { data: KestrixDocument; id: string };
  if (kind === "task") {
    const task = newTask({ title: t("proj.new_stage"), projectId, gx: place.gx, gy: place.gy });
    made = { data: { ...doc, tasks: [...doc.tasks, task] }, id: String(task.id) };
  } else {
    made = createNoteIn(doc, kind, { title: t(NOTE_NAME[kind]), projectId, ...place });
  }
  const link = (list: Rec[]) => list.map((r) => (r.id === targetId ? { ...r, deps: [...depsOf(r), made.id] } : r));
  const d = made.data;
  return { data: { ...d, tasks: link(d.tasks), notes: link(d.notes), ghosts: link(d.ghosts) }, id: made.id, created: kind === "task" ? "task" : "note" };
}

/** The nodes go with their pages and their instances, and leave every deps list. */
export function deleteNodesIn(doc: KestrixDocument, ids: readonly string[]): KestrixDocument {
  const gone = new Set(ids);
  const noteIds = doc.notes.filter((n) => gone.has(String(n.id))).map((n) => String(n.id));
  const base = removeTasks(doc, ids);
  return {
    ...base,
    tasks: withoutDeps(base.tasks, gone),
    notes: withoutDeps(
      base.notes.filter((n) => !gone.has(String(n.id))),
      gone,
    ),
    ghosts: withoutDeps(
      base.ghosts.filter((g) => !gone.has(String(g.refId ?? "")) && !gone.has(String(g.id))),
      gone,
    ),
    pages: dropPagesOfOwners(base.pages, "note", noteIds),
  };
}

export function duplicateNodeIn(doc: KestrixDocument, id: string): { data: KestrixDocument; id: string } | null {
  if (doc.tasks.some((x) => x.id === id)) return duplicateTaskIn(doc, id);
  const note = doc.notes.find((n) => n.id === id);
  if (!note) return null;
  const copy: Rec = {
    ...note,
    id: uid(),
    gx: null,
    gy: null,
    deps: [],
    title: `${String(note.title || t("kind.note"))}${t("common.copy_suffix")}`,
    tabs: (Array.isArray(note.tabs) ? note.tabs : []).map((tab) => (isRec(tab) ? { ...tab, id: uid() } : tab)),
    updatedAt: nowIso(),
  };
  return { data: { ...doc, notes: [...doc.notes, copy] }, id: String(copy.id) };
}
