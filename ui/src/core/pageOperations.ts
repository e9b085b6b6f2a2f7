// Creating, renaming and moving notes pages. Each operation is a pure step on
// the document (tested on its own) and a thin store-bound form that the trees,
// the page view and the editor call.
import type { KestrixDocument, OwnerKind, PageRecord } from "./model/types";
import { nowIso } from "./model/uid";
import {
  appendPageLink,
  createPage,
  dropTarget,
  findPage,
  movePage as applyPageMove,
  moveTarget,
  parseBlocks,
  type DropWhere,
  type MoveDirection,
  type MovePlace,
} from "./pages";
import { appStore, notifyPagesRestored, recordStructuralChange } from "./store";
import { t } from "./texts";

export interface Made {
  data: KestrixDocument;
  pageId: string;
}

// ---- Link appenders ---------------------------------------------------------

type LinkAppender = (childId: string) => void;
const appenders = new Map<string, LinkAppender>();

/** An open editor places links to new children itself; the returned function unregisters. */
export function registerLinkAppender(pageId: string | null | undefined, fn: LinkAppender): () => void {
  if (!pageId) return () => undefined;
  appenders.set(pageId, fn);
  return () => {
    if (appenders.get(pageId) === fn) appenders.delete(pageId);
  };
}

export const linkAppenderOf = (pageId: string): LinkAppender | undefined => appenders.get(pageId);

// ---- Pure steps -------------------------------------------------------------

export interface ChildOptions {
  title?: string;
  link?: boolean;
  /** An open editor of the parent will place the link; the stored content stays. */
  editorLinks?: boolean;
}

export function childPageStep(doc: KestrixDocument, parentId: string, opts: ChildOptions = {}): Made | null {
  const parent = findPage(doc.pages, parentId);
  if (!parent) return null;
  const page = createPage({
    title: opts.title ?? t("page.new"),
    parentId: parent.id,
    ownerKind: parent.ownerKind,
    ownerId: parent.ownerId,
  });
  const link = opts.link ?? true;
  let pages = doc.pages;
  if (link && !opts.editorLinks) {
    const blocks = parent.content.trim() === "" ? [] : parseBlocks(parent.content);
    // An older HTML page keeps its text; the child is listed after the linked ones.
    if (blocks) {
      const content = JSON.stringify(appendPageLink(blocks, page.id));
      const updatedAt = nowIso();
      pages = pages.map((p) => (p.id === parent.id ? { ...p, content, updatedAt } : p));
    }
  }
  return { data: { ...doc, pages: [...pages, page] }, pageId: page.id };
}

export function ownerRootPageStep(doc: KestrixDocument, kind: OwnerKind | null, ownerId: string | null): Made {
  const page = createPage({ title: t("page.new"), ownerKind: kind, ownerId: kind ? ownerId : null });
  return { data: { ...doc, pages: [...doc.pages, page] }, pageId: page.id };
}

/** Null when nothing changes: a missing page or the same title. */
export function renameStep(doc: KestrixDocument, id: string, text: string): KestrixDocument | null {
  const page = findPage(doc.pages, id);
  const title = text.trim();
  if (!page || title === page.title) return null;
  const updatedAt = nowIso();
  return { ...doc, pages: doc.pages.map((p) => (p.id === id ? { ...p, title, updatedAt } : p)) };
}

export interface Moved {
  data: KestrixDocument;
  /** The new content of every page whose content the move rewrote. */
  contents: Map<string, string>;
}

export function moveStep(doc: KestrixDocument, id: string, target: MovePlace | null): Moved | null {
  if (!target) return null;
  const data = applyPageMove(doc, id, target);
  if (!data) return null;
  const before = new Map(doc.pages.map((p) => [p.id, p.content]));
  const contents = new Map<string, string>();
  for (const p of data.pages) if (before.has(p.id) && before.get(p.id) !== p.content) contents.set(p.id, p.content);
  return { data, contents };
}

/** The menu's up, down and out items are enabled only for a move that changes something. */
export const canMoveStep = (doc: KestrixDocument, id: string, dir: MoveDirection): boolean =>
  moveStep(doc, id, moveTarget(doc.pages, id, dir)) !== null;

// ---- Store-bound ------------------------------------------------------------

export interface PageOpsStore {
  getState(): {
    data: KestrixDocument | null;
    persist(doc: KestrixDocument): void;
    runBeforeFlush(): void;
  };
}

let store: PageOpsStore = appStore;

/** Tests bind the operations to a store of their own. */
export function bindPageStore(next: PageOpsStore): void {
  store = next;
}

const current = (): KestrixDocument | null => store.getState().data;

function created(before: KestrixDocument, made: Made | null): string | null {
  if (!made) return null;
  store.getState().persist(made.data);
  recordStructuralChange(t("page.creating"), before, made.data);
  return made.pageId;
}

export function createChildPage(parent: PageRecord | null | undefined, opts: { title?: string; link?: boolean } = {}): string | null {
  const doc = current();
  if (!doc || !parent) return null;
  const appender = (opts.link ?? true) ? linkAppenderOf(parent.id) : undefined;
  const id = created(doc, childPageStep(doc, parent.id, { ...opts, editorLinks: appender !== undefined }));
  if (id && appender) appender(id);
  return id;
}

export function createOwnerRootPage(kind: OwnerKind | null, ownerId: string | null): string | null {
  const doc = current();
  return doc ? created(doc, ownerRootPageStep(doc, kind, ownerId)) : null;
}

export function renamePage(id: string, text: string): void {
  const doc = current();
  const next = doc ? renameStep(doc, id, text) : null;
  if (next) store.getState().persist(next);
}

export function movePage(id: string, target: MovePlace | null): boolean {
  if (!target) return false;
  // Open editors hand over what they show first, so rewritten parents keep it.
  store.getState().runBeforeFlush();
  const doc = current();
  const moved = doc ? moveStep(doc, id, target) : null;
  if (!moved) return false;
  store.getState().persist(moved.data);
  recordStructuralChange(t("page.moving"), doc!, moved.data);
  notifyPagesRestored(moved.contents);
  return true;
}

export const movePageStep = (id: string, dir: MoveDirection): boolean => {
  const doc = current();
  return doc ? movePage(id, moveTarget(doc.pages, id, dir)) : false;
};

export const dropPage = (draggedId: string, targetId: string, where: DropWhere): boolean => {
  const doc = current();
  return doc ? movePage(draggedId, dropTarget(doc.pages, targetId, where, draggedId)) : false;
};

export const movePageToTop = (id: string): boolean => movePage(id, { parentId: null, beforeId: null });

/** Sets the star, or removes the field: an unstarred page stores nothing. */
export function starStep(doc: KestrixDocument, id: string): KestrixDocument | null {
  const page = findPage(doc.pages, id);
  if (!page) return null;
  const { starred, ...rest } = page;
  const next: PageRecord = starred === true ? rest : { ...rest, starred: true };
  return { ...doc, pages: doc.pages.map((p) => (p.id === id ? next : p)) };
}

export function togglePageStar(id: string): void {
  const doc = current();
  const next = doc ? starStep(doc, id) : null;
  if (next) store.getState().persist(next);
}
