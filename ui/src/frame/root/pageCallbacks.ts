// The page callbacks the root hands to the area components: every change of
// an object's page tabs and of the notes pages goes through here and is
// written through the store. Each operation is a pure step on the document.
import { addToTrash, trashCanvasEntry, trashNotesEntry } from "../../core/model/trash";
import { isRec, type KestrixDocument, type OwnerKind, type PageRecord, type Rec, type TabKind, type WorkspaceTab } from "../../core/model/types";
import { nowIso, uid } from "../../core/model/uid";
import { createPage, createRootPage, descendantsOf, findPage, movePageTree, patchPage, removePageTree, rootPageOf } from "../../core/pages";
import { t, translate } from "../../core/texts";
import { childPageStep } from "../../core/pageOperations";
import { findObject } from "./tabs";

const LIST_OF: Partial<Record<TabKind, "tasks" | "notes" | "units" | "spaces">> = {
  task: "tasks",
  note: "notes",
  unit: "units",
  space: "spaces",
};

export const EMPTY_BOARD = JSON.stringify({ v: 2, items: [] });
const EDIT_DEFAULTS = { fps: 25, w: 1920, h: 1080, dur: 60 };

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const pageTabsOf = (record: Rec | undefined): Rec[] => (Array.isArray(record?.tabs) ? (record!.tabs as unknown[]).filter(isRec) : []);

/** An empty montage from a unit's edit defaults (25 fps, 1920 × 1080, 60 s where not given). */
export function emptyMontage(defaults: unknown): string {
  const d = isRec(defaults) ? defaults : {};
  const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : fallback);
  return JSON.stringify({
    fps: num(d.fps, EDIT_DEFAULTS.fps),
    w: num(d.w, EDIT_DEFAULTS.w),
    h: num(d.h, EDIT_DEFAULTS.h),
    dur: num(d.dur, EDIT_DEFAULTS.dur),
    tracks: [],
  });
}

/** The object's record changed; a unit is stamped `editedAt` and a note `updatedAt`. */
export function patchObject(doc: KestrixDocument, kind: TabKind, id: string, change: (record: Rec) => Rec): KestrixDocument {
  const key = LIST_OF[kind];
  if (!key) return doc;
  const list = doc[key];
  const record = list.find((r) => r.id === id);
  if (!record) return doc;
  const next = change(record);
  if (next === record) return doc;
  if (kind === "unit") next.editedAt = nowIso();
  if (kind === "note") next.updatedAt = nowIso();
  return { ...doc, [key]: list.map((r) => (r === record ? next : r)) };
}

const withPageTabs = (record: Rec, tabs: Rec[]): Rec => ({ ...record, tabs });

function showPage(doc: KestrixDocument, tabId: string, pageId: string | null): KestrixDocument {
  const docs = doc.workspaces.docs;
  if (!docs.tabs.some((x) => x.id === tabId && x.pageTabId !== pageId)) return doc;
  return { ...doc, workspaces: { ...doc.workspaces, docs: { ...docs, tabs: docs.tabs.map((x) => (x.id === tabId ? { ...x, pageTabId: pageId } : x)) } } };
}

export const selectPage = (doc: KestrixDocument, tab: WorkspaceTab, pageId: string | null): KestrixDocument => showPage(doc, tab.id, pageId);

function patchPageTab(doc: KestrixDocument, tab: WorkspaceTab, pageId: string, fields: Rec): KestrixDocument {
  return patchPageOf(doc, tab.kind, tab.objectId, pageId, fields);
}

// An object or page that is gone stays gone: nothing is made for the fields.
function patchPageOf(doc: KestrixDocument, kind: TabKind, id: string, pageId: string, fields: Rec): KestrixDocument {
  return patchObject(doc, kind, id, (record) => {
    const tabs = pageTabsOf(record);
    if (!tabs.some((p) => p.id === pageId)) return record;
    return withPageTabs(record, tabs.map((p) => (p.id === pageId ? { ...p, ...fields } : p)));
  });
}

export const savePageContent = (doc: KestrixDocument, tab: WorkspaceTab, pageId: string, content: unknown): KestrixDocument =>
  patchPageTab(doc, tab, pageId, { content });

/** A canvas page's board saved from a live board of a space. */
export const saveBoardPage = (doc: KestrixDocument, kind: "task" | "note", id: string, pageId: string, content: unknown): KestrixDocument =>
  patchPageOf(doc, kind, id, pageId, { content });

export const renamePage = (doc: KestrixDocument, tab: WorkspaceTab, pageId: string, name: string): KestrixDocument =>
  patchPageTab(doc, tab, pageId, { name });

/** The content a new page of this type starts with in this object. */
function startingContent(kind: TabKind, record: Rec, type: string): unknown {
  if (kind !== "unit") return "";
  if (type === "edit") return emptyMontage(record.editDefaults);
  if (type === "canvas") return EMPTY_BOARD;
  return "";
}

/** Appends "{base} {n}" (n = 1 + the pages of that type) and shows it. */
export function addPage(doc: KestrixDocument, tab: WorkspaceTab, type: string, base: string): { doc: KestrixDocument; pageId: string | null } {
  const record = findObject(doc, tab.kind, tab.objectId);
  if (!record) return { doc, pageId: null };
  const tabs = pageTabsOf(record);
  const page: Rec = {
    id: uid(),
    name: `${base} ${1 + tabs.filter((p) => p.type === type).length}`,
    type,
    content: startingContent(tab.kind, record, type),
  };
  const next = patchObject(doc, tab.kind, tab.objectId, (r) => withPageTabs(r, [...tabs, page]));
  return { doc: showPage(next, tab.id, String(page.id)), pageId: String(page.id) };
}

/** The page goes to the trash and the tab shows the next of its type; the last of a type stays. */
export function deletePage(doc: KestrixDocument, tab: WorkspaceTab, pageId: string, type: string): KestrixDocument {
  const record = findObject(doc, tab.kind, tab.objectId);
  const tabs = pageTabsOf(record);
  const index = tabs.findIndex((p) => p.id === pageId);
  if (!record || index < 0) return doc;
  const rest = tabs.filter((p) => p.id !== pageId);
  const sameType = rest.filter((p) => p.type === type);
  if (sameType.length === 0) return doc;
  let next = patchObject(doc, tab.kind, tab.objectId, (r) => withPageTabs(r, rest));
  next = addToTrash(next, trashCanvasEntry(tab.kind, record, tabs[index]!, index));
  const shown = doc.workspaces.docs.tabs.find((x) => x.id === tab.id)?.pageTabId;
  return shown === pageId || shown === null ? showPage(next, tab.id, String(sameType[0]!.id)) : next;
}

/** A board page for a space board's task or note; answers its id, or null when the object is gone. */
export function ensureBoardPage(doc: KestrixDocument, kind: "task" | "note", id: string): { doc: KestrixDocument; pageId: string } | null {
  const record = findObject(doc, kind, id);
  if (!record) return null;
  const tabs = pageTabsOf(record);
  const page: Rec = { id: uid(), name: translate("canvas.numbered", { v0: tabs.filter((p) => p.type === "canvas").length + 1 }), type: "canvas", content: "" };
  return { doc: patchObject(doc, kind, id, (r) => withPageTabs(r, [...tabs, page])), pageId: String(page.id) };
}

export function saveBoard(doc: KestrixDocument, spaceId: string, content: unknown): KestrixDocument {
  return { ...doc, spaces: doc.spaces.map((s) => (s.id === spaceId ? { ...s, content } : s)) };
}

export function renameBoard(doc: KestrixDocument, spaceId: string, name: string): KestrixDocument {
  return { ...doc, spaces: doc.spaces.map((s) => (s.id === spaceId ? { ...s, name } : s)) };
}

// ---- Notes pages ------------------------------------------------------------

export const saveNotesPage = (doc: KestrixDocument, pageId: string, fields: Partial<PageRecord>): KestrixDocument => patchPage(doc, pageId, fields);

/** A new page under a parent, with the parent's owner, linked at the end of a block parent. */
export function createChildPage(doc: KestrixDocument, parentId: string, editorLinks = false): { doc: KestrixDocument; pageId: string } | null {
  const made = childPageStep(doc, parentId, { editorLinks });
  return made ? { doc: made.data, pageId: made.pageId } : null;
}

/** In a page view: a task or note without a root page gets its first one; otherwise a new page of the object. */
export function createRootNotesPage(doc: KestrixDocument, kind: OwnerKind | null, ownerId: string | null, tabId: string | null = null): { doc: KestrixDocument; pageId: string } {
  if ((kind === "task" || kind === "note") && ownerId && !rootPageOf(doc.pages, kind, ownerId)) {
    const made = createRootPage(doc, kind, ownerId, tabId, { title: t("page.new") });
    if (made) return { doc: made.data, pageId: made.pageId };
  }
  const page = createPage({ title: t("page.new"), ownerKind: kind, ownerId });
  return { doc: { ...doc, pages: [...doc.pages, page] }, pageId: page.id };
}

export function createFreePage(doc: KestrixDocument, title?: string, content?: string): { doc: KestrixDocument; pageId: string } {
  const page = createPage({ title: text(title) || t("page.new"), content: content ?? "" });
  return { doc: { ...doc, pages: [...doc.pages, page] }, pageId: page.id };
}

function ownerTitleOf(doc: KestrixDocument, page: PageRecord): string {
  if (!page.ownerKind || !page.ownerId) return t("common.no_project");
  const list = page.ownerKind === "project" ? doc.projects : findList(doc, page.ownerKind);
  const owner = list.find((r) => r.id === page.ownerId);
  if (!owner) return t("obj.deleted_lc");
  return text(owner.title) || text(owner.name) || t("common.untitled");
}

const findList = (doc: KestrixDocument, kind: OwnerKind): Rec[] =>
  kind === "task" ? doc.tasks : kind === "note" ? doc.notes : kind === "unit" ? doc.units : doc.projects;

/** The page and its descendants go to the trash as one entry. */
export function deleteNotesPage(doc: KestrixDocument, pageId: string): KestrixDocument {
  const page = findPage(doc.pages, pageId);
  if (!page) return doc;
  const pages = [page, ...descendantsOf(doc.pages, pageId)];
  return addToTrash(removePageTree(doc, pageId), trashNotesEntry(page, pages, ownerTitleOf(doc, page)));
}

/** The page and its descendants get the new owner, under its root page when it has one. */
export function attachPage(doc: KestrixDocument, pageId: string, kind: OwnerKind, ownerId: string): KestrixDocument {
  const root = rootPageOf(doc.pages, kind, ownerId);
  return movePageTree(doc, pageId, kind, ownerId, root && root.id !== pageId ? root.id : null);
}
