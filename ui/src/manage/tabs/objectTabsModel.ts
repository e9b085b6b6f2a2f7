// The tabs of a task or note as document steps: labels, new and duplicated
// tabs, text tabs bound to their pages, renaming and deleting into the trash.
import { addToTrash, trashCanvasEntry, trashNotesEntry } from "../../core/model/trash";
import { isRec, type KestrixDocument, type PageRecord, type Rec } from "../../core/model/types";
import { nowIso, uid } from "../../core/model/uid";
import { appendText, createPage, descendants, ensureOwnerPage, findPage, firstRootPage, ownerPages, removePageTree, updatePage } from "../../core/pages";
import { t } from "../../core/texts";
import { parseEntries } from "../../files";

export type TabOwnerKind = "task" | "note";

const str = (v: unknown): string => (typeof v === "string" ? v : "");
export const isTextTab = (tab: Rec | null | undefined): boolean => !!tab && (tab.type ?? "text") === "text";
export const tabsOf = (owner: Rec | null | undefined): Rec[] => (Array.isArray(owner?.tabs) ? (owner!.tabs as unknown[]).filter(isRec) : []);

/** The first text tab: the object's notes tab. */
export const notesTabId = (tabs: readonly Rec[]): string | null => {
  const tab = tabs.find(isTextTab);
  return tab ? String(tab.id) : null;
};

export function ownerOf(doc: KestrixDocument, id: string): { kind: TabOwnerKind; owner: Rec } | null {
  const task = doc.tasks.find((r) => r.id === id);
  if (task) return { kind: "task", owner: task };
  const note = doc.notes.find((r) => r.id === id);
  return note ? { kind: "note", owner: note } : null;
}

/** The page a text tab shows: its own bound page, else (the notes tab) the object's first root page. */
export function tabPage(pages: readonly PageRecord[], kind: TabOwnerKind, ownerId: string, tabs: readonly Rec[], tab: Rec): PageRecord | undefined {
  const bound = findPage(pages, str(tab.pageId));
  if (bound && bound.ownerKind === kind && bound.ownerId === ownerId) return bound;
  if (notesTabId(tabs) !== tab.id) return undefined;
  const root = firstRootPage(pages, kind, ownerId);
  const claimed = root && tabs.some((x) => x !== tab && isTextTab(x) && x.pageId === root.id);
  return claimed ? undefined : root;
}

export interface LabelFacts {
  pages: readonly PageRecord[];
  kind: TabOwnerKind;
  ownerId: string;
  tabs: readonly Rec[];
}

export function tabLabel(tab: Rec, f: LabelFacts): string {
  if (isTextTab(tab)) {
    if (notesTabId(f.tabs) === tab.id) {
      const n = ownerPages(f.pages, f.kind, f.ownerId).length;
      return n > 1 ? t("task.tab.notes_n", { v0: n }) : t("area.notes");
    }
    const page = tabPage(f.pages, f.kind, f.ownerId, f.tabs, tab);
    return page?.title.trim() || str(tab.name).trim() || t("area.notes");
  }
  if (tab.type === "files") {
    const name = str(tab.name) === t("proj.materials") || str(tab.name) === "" ? t("task.tab.files") : str(tab.name);
    const n = parseEntries(tab.content).length;
    return n > 0 ? `${name} · ${n}` : name;
  }
  return str(tab.name);
}

export const newCanvasTab = (tabs: readonly Rec[]): Rec => ({
  id: uid(),
  name: t("canvas.numbered", { v0: tabs.filter((x) => x.type === "canvas").length + 1 }),
  type: "canvas",
  content: "",
});

export const newFilesTab = (): Rec => ({ id: uid(), name: t("task.tab.new_files"), type: "files", content: "[]" });

/** A copy of a non-text tab with a new id and " (2)" after its name; null for a text tab. */
export function duplicateTab(tab: Rec): Rec | null {
  if (isTextTab(tab)) return null;
  return { ...structuredClone(tab), id: uid(), name: `${str(tab.name)} (2)` };
}

/** Reorders by moving the tab `from` to stand before `to` (or last). */
export function moveTab(tabs: readonly Rec[], fromId: string, toId: string | null): Rec[] | null {
  const from = tabs.findIndex((x) => x.id === fromId);
  if (from < 0 || fromId === toId) return null;
  const rest = tabs.filter((_, i) => i !== from);
  const at = toId === null ? rest.length : rest.findIndex((x) => x.id === toId);
  if (at < 0) return null;
  const next = [...rest.slice(0, at), tabs[from]!, ...rest.slice(at)];
  return next.every((x, i) => x === tabs[i]) ? null : next;
}

function withTabs(doc: KestrixDocument, kind: TabOwnerKind, ownerId: string, tabs: Rec[]): KestrixDocument {
  const key = kind === "task" ? "tasks" : "notes";
  const stamp = kind === "note" ? { updatedAt: nowIso() } : {};
  return { ...doc, [key]: doc[key].map((r) => (r.id === ownerId ? { ...r, tabs, ...stamp } : r)) };
}

/**
 * Keeps the text tab bound to its page: a tab that has a page is rewritten to
 * point at it; one without a page but with inline content gets a page made of
 * that content under the reserved id. Null when nothing changes.
 */
export function bindTabStep(doc: KestrixDocument, ownerId: string, tabId: string, reservedId: string): KestrixDocument | null {
  const found = ownerOf(doc, ownerId);
  if (!found) return null;
  const tabs = tabsOf(found.owner);
  const tab = tabs.find((x) => x.id === tabId);
  if (!tab || !isTextTab(tab)) return null;
  const page = tabPage(doc.pages, found.kind, ownerId, tabs, tab);
  if (page) {
    if (tab.type === "text" && tab.pageId === page.id) return null;
    return withTabs(doc, found.kind, ownerId, tabs.map((x) => (x === tab ? { id: tab.id, type: "text", pageId: page.id } : x)));
  }
  const inline = str(tab.content);
  if (inline.trim() === "" || findPage(doc.pages, reservedId)) return null;
  return makeTabPage(doc, found.kind, ownerId, tab, reservedId, { content: inline });
}

/** Makes the page of a text tab under the reserved id and binds the tab to it. */
export function makeTabPage(doc: KestrixDocument, kind: TabOwnerKind, ownerId: string, tab: Rec, reservedId: string, fields: { title?: string; content?: string }): KestrixDocument {
  const page = createPage({ title: fields.title ?? t("area.notes2"), content: fields.content ?? "", ownerKind: kind, ownerId });
  page.id = reservedId;
  const owner = ownerOf(doc, ownerId)!.owner;
  const tabs = tabsOf(owner).map((x) => (x.id === tab.id ? { id: tab.id, type: "text", pageId: reservedId } : x));
  return withTabs({ ...doc, pages: [...doc.pages, page] }, kind, ownerId, tabs);
}

/** The empty page that stands in for a text tab until its first save. */
export const standInPage = (kind: TabOwnerKind, ownerId: string, reservedId: string): PageRecord => ({
  ...createPage({ title: t("area.notes2"), ownerKind: kind, ownerId }),
  id: reservedId,
});

/** A non-text tab changes its name; a text tab its page's title (made when missing). Null for the notes tab or a blank name. */
export function renameTabStep(doc: KestrixDocument, ownerId: string, tabId: string, name: string, reservedId: string): KestrixDocument | null {
  const found = ownerOf(doc, ownerId);
  const title = name.trim();
  if (!found || title === "") return null;
  const tabs = tabsOf(found.owner);
  const tab = tabs.find((x) => x.id === tabId);
  if (!tab || notesTabId(tabs) === tabId) return null;
  if (!isTextTab(tab)) return withTabs(doc, found.kind, ownerId, tabs.map((x) => (x === tab ? { ...x, name: title } : x)));
  const page = tabPage(doc.pages, found.kind, ownerId, tabs, tab);
  if (page) return updatePage(doc, page.id, { title });
  return makeTabPage(doc, found.kind, ownerId, tab, reservedId, { title, content: str(tab.content) });
}

const ownerTitle = (owner: Rec): string => str(owner.title).trim() || str(owner.name).trim() || t("common.untitled");

/**
 * Takes the tab out of the object: a canvas or edit tab goes to the trash as
 * a tab entry, a text tab's page with its descendants as one page entry.
 * Null when the tab is missing or the last one.
 */
export function deleteTabStep(doc: KestrixDocument, ownerId: string, tabId: string): KestrixDocument | null {
  const found = ownerOf(doc, ownerId);
  if (!found) return null;
  const tabs = tabsOf(found.owner);
  const index = tabs.findIndex((x) => x.id === tabId);
  if (index < 0 || tabs.length <= 1) return null;
  const tab = tabs[index]!;
  let next = doc;
  if (tab.type === "canvas" || tab.type === "edit") {
    next = addToTrash(next, trashCanvasEntry(found.kind, found.owner, tab, index));
  } else if (isTextTab(tab)) {
    const page = tabPage(doc.pages, found.kind, ownerId, tabs, tab);
    if (page) {
      const tree = [page, ...descendants(doc.pages, page.id)];
      next = addToTrash(removePageTree(next, page.id), trashNotesEntry(page, tree, ownerTitle(found.owner)));
    }
  }
  return withTabs(next, found.kind, ownerId, tabs.filter((x) => x !== tab));
}

/** The content height, the canvas height and the editor height of the window. */
export function tabSizes(windowHeight: number, minusHeight: number, full: boolean): { content: number; editor: number } {
  const content = Math.max(460, windowHeight - minusHeight);
  return { content, editor: full ? content : Math.max(300, content - 36) };
}

/**
 * An assistant answer put into the page of the active tab, one paragraph a
 * line. A task first gets a text tab with its own page when it has none; a
 * note takes it only into an active tab that already has a page.
 */
export function insertIntoTabPage(doc: KestrixDocument, ownerId: string, tabId: string | null, text: string): { data: KestrixDocument; pageId: string } | null {
  const found = ownerOf(doc, ownerId);
  if (!found || text.trim() === "") return null;
  const tabs = tabsOf(found.owner);
  const tab = tabs.find((x) => x.id === tabId) ?? tabs[0];
  const page = tab && isTextTab(tab) ? tabPage(doc.pages, found.kind, ownerId, tabs, tab) : undefined;
  if (page) return { data: appendText(doc, page.id, text), pageId: page.id };
  if (found.kind === "note") return null;
  const made = ensureOwnerPage(doc, "task", ownerId, tab && isTextTab(tab) ? String(tab.id) : null);
  return made ? { data: appendText(made.data, made.pageId, text), pageId: made.pageId } : null;
}

/** Asks an open editor of the page to load it again after a change made around it. */
export const PAGE_RELOAD = "qn-page-reload";
