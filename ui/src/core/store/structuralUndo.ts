// The one pending structural undo step of the notes and review areas: the
// records that a page creation, a move or an upload changed, added or
// removed, and the page order. Undo puts the old records back (dropping the
// added ones);
// redo puts the new ones back. Typing in an editor forgets the step, so an
// undo never throws away text written after it.
import { isRec, type KestrixDocument, type Rec } from "../model/types";
import { notifyPagesRemoved, notifyPagesRestored } from "./pageEvents";

const COLLECTIONS = ["media", "mediaFolders", "tasks", "notes", "spaces", "pages", "reviews", "units", "elementSets", "elementTombs"] as const;
type Collection = (typeof COLLECTIONS)[number];

interface RecordChange {
  id: string;
  before: Rec | null;
  after: Rec | null;
}

export interface StructuralStep {
  label: string;
  changes: Partial<Record<Collection, RecordChange[]>>;
  pageOrder: { before: string[]; after: string[] } | null;
}

const listOf = (doc: KestrixDocument, key: Collection): Rec[] => {
  const value = (doc as unknown as Rec)[key];
  return Array.isArray(value) ? value.filter(isRec) : [];
};
const idOf = (r: Rec): string | null => (typeof r.id === "string" ? r.id : null);

export function structuralStep(label: string, before: KestrixDocument, after: KestrixDocument): StructuralStep {
  const changes: StructuralStep["changes"] = {};
  for (const key of COLLECTIONS) {
    const old = new Map<string, Rec>();
    for (const r of listOf(before, key)) if (idOf(r)) old.set(idOf(r)!, r);
    const list: RecordChange[] = [];
    for (const r of listOf(after, key)) {
      const id = idOf(r);
      if (!id) continue;
      const was = old.get(id) ?? null;
      old.delete(id);
      if (was !== r && JSON.stringify(was) !== JSON.stringify(r)) list.push({ id, before: was, after: r });
    }
    // What the change removed comes back on undo.
    for (const [id, was] of old) list.push({ id, before: was, after: null });
    if (list.length) changes[key] = list;
  }
  const order = (doc: KestrixDocument) => listOf(doc, "pages").map(idOf).filter((x): x is string => x !== null);
  const a = order(before);
  const b = order(after);
  const pageOrder = a.length === b.length && a.every((v, i) => v === b[i]) ? null : { before: a, after: b };
  return { label, changes, pageOrder };
}

function reorder(list: Rec[], ids: readonly string[]): Rec[] {
  const rank = new Map(ids.map((id, i) => [id, i]));
  const known = list.filter((r) => rank.has(idOf(r) ?? ""));
  known.sort((x, y) => rank.get(idOf(x)!)! - rank.get(idOf(y)!)!);
  return [...known, ...list.filter((r) => !rank.has(idOf(r) ?? ""))];
}

export interface Applied {
  data: KestrixDocument;
  removedPages: Set<string>;
  restoredContents: Map<string, string>;
}

/** The document with the step's records set to one side of the change. */
export function applyStep(doc: KestrixDocument, step: StructuralStep, side: "before" | "after"): Applied {
  const next = { ...(doc as unknown as Rec) };
  const removedPages = new Set<string>();
  const restoredContents = new Map<string, string>();
  for (const key of COLLECTIONS) {
    const list = step.changes[key];
    if (!list) continue;
    let records = listOf(doc, key);
    for (const change of list) {
      const target = change[side];
      const at = records.findIndex((r) => idOf(r) === change.id);
      if (!target) {
        if (at >= 0) records = records.filter((_, i) => i !== at);
        if (key === "pages") removedPages.add(change.id);
        continue;
      }
      records = at >= 0 ? records.map((r, i) => (i === at ? target : r)) : [...records, target];
      if (key === "pages" && typeof target.content === "string") restoredContents.set(change.id, target.content);
    }
    next[key] = records;
  }
  if (step.pageOrder) next.pages = reorder(listOf(next as unknown as KestrixDocument, "pages"), step.pageOrder[side]);
  return { data: next as unknown as KestrixDocument, removedPages, restoredContents };
}

let pending: StructuralStep | null = null;
let redo: StructuralStep | null = null;

export function recordStructuralChange(label: string, before: KestrixDocument, after: KestrixDocument): void {
  pending = structuralStep(label, before, after);
  redo = null;
}

export function clearStructuralUndo(): void {
  pending = null;
  redo = null;
}

export const hasStructuralUndo = (): boolean => pending !== null;
export const hasStructuralRedo = (): boolean => redo !== null;

function take(doc: KestrixDocument, which: "undo" | "redo"): { data: KestrixDocument; label: string } | null {
  const step = which === "undo" ? pending : redo;
  if (!step) return null;
  const applied = applyStep(doc, step, which === "undo" ? "before" : "after");
  if (which === "undo") {
    pending = null;
    redo = step;
  } else {
    redo = null;
    pending = step;
  }
  notifyPagesRemoved(applied.removedPages);
  notifyPagesRestored(applied.restoredContents);
  return { data: applied.data, label: step.label };
}

/** The document with the pending step undone (it becomes the redo), or null. */
export const takeStructuralUndo = (doc: KestrixDocument): { data: KestrixDocument; label: string } | null => take(doc, "undo");
/** The document with the undone step applied again, or null. */
export const takeRedo = (doc: KestrixDocument): { data: KestrixDocument; label: string } | null => take(doc, "redo");
