// The page callbacks bound to the store and the active tab: what the root
// hands to every area component. Each one writes through `persist`.
import type { KestrixDocument, OwnerKind, PageRecord, WorkspaceTab } from "../../core/model/types";
import type { ProjectArea } from "../../core/native/projects";
import { isAutomation } from "../../core/bridge";
import { recordStructuralChange } from "../../core/store/structuralUndo";
import { t } from "../../core/texts";
import { linkAppenderOf } from "../../core/pageOperations";
import * as pages from "./pageCallbacks";
import { openTab } from "./tabs";
import { addUnitArea } from "./unitAreas";

export interface PageStore {
  getState(): {
    data: KestrixDocument | null;
    persist(doc: KestrixDocument): void;
  };
}

export interface PageCallbacks {
  /** Null shows no page: the overview tab's start page. */
  select(pageId: string | null): void;
  saveContent(pageId: string, content: unknown): void;
  rename(pageId: string, name: string): void;
  addPage(type: string, base: string): string | null;
  deletePage(pageId: string, type: string): void;
  ensureBoardPage(kind: "task" | "note", id: string): string | null;
  /** Opens a task's or note's canvas page as a tab of the canvas area. */
  openBoardTab(kind: "task" | "note", id: string, pageId: string): void;
  saveBoard(spaceId: string, content: unknown): void;
  /** Stores a task's or note's canvas page edited on a space. */
  saveBoardPage(kind: "task" | "note", id: string, pageId: string, content: unknown): void;
  renameBoard(spaceId: string, name: string): void;
  saveNotesPage(pageId: string, fields: Partial<PageRecord>): void;
  renameNotesPage(pageId: string, title: string): void;
  createChild(parentId: string): string | null;
  createRoot(kind: OwnerKind | null, ownerId: string | null): string;
  createFree(title?: string, content?: string): string;
  deleteNotesPage(pageId: string): void;
  attach(pageId: string, kind: OwnerKind, ownerId: string): void;
  /** Filled in by the attachment upload of the media subsystem. */
  upload(pageId: string, files: readonly File[]): Promise<void>;
  openObject(kind: "task" | "note", objectId: string): void;
  reveal(kind: "page" | "task" | "note", id: string): void;
  addArea(unitId: string, area: ProjectArea): Promise<boolean>;
}

export interface CallbackHost {
  /** Shows a notes page in the tab (the notes area's opened pages). */
  showPage?: (pageId: string) => void;
  forgetPage?: (pageId: string) => void;
  switchToManage?: () => void;
  leaveCompact?: () => void;
}

type Upload = (pageId: string, files: readonly File[]) => Promise<void>;
let uploadHook: Upload = async () => undefined;

/** The media subsystem registers the attachment upload of notes pages here. */
export function setPageUpload(fn: Upload): void {
  uploadHook = fn;
}

export function pageCallbacks(store: PageStore, tab: WorkspaceTab | null, host: CallbackHost = {}): PageCallbacks {
  const doc = () => store.getState().data;
  const put = (next: KestrixDocument | null | undefined) => {
    const current = doc();
    if (next && next !== current) store.getState().persist(next);
  };
  const onTab = (make: (d: KestrixDocument, tab: WorkspaceTab) => KestrixDocument) => {
    const d = doc();
    if (d && tab) put(make(d, tab));
  };
  // A notes page made: shown in the tab and the notes area's structural step, which Mod+Z undoes and Mod+Shift+Z redoes.
  const created = (made: { doc: KestrixDocument; pageId: string } | null): string | null => {
    if (!made) return null;
    const before = doc();
    put(made.doc);
    if (before) recordStructuralChange(t("page.creating"), before, made.doc);
    host.showPage?.(made.pageId);
    return made.pageId;
  };
  const openObject = (kind: "task" | "note", objectId: string) => {
    window.dispatchEvent(new CustomEvent("qn-open-object", { detail: { kind, objectId } }));
    host.switchToManage?.();
  };
  return {
    select: (pageId) => onTab((d, x) => pages.selectPage(d, x, pageId)),
    saveContent: (pageId, content) => onTab((d, x) => pages.savePageContent(d, x, pageId, content)),
    rename: (pageId, name) => onTab((d, x) => pages.renamePage(d, x, pageId, name)),
    addPage: (type, base) => {
      const d = doc();
      if (!d || !tab) return null;
      const out = pages.addPage(d, tab, type, base);
      put(out.doc);
      return out.pageId;
    },
    deletePage: (pageId, type) => onTab((d, x) => pages.deletePage(d, x, pageId, type)),
    ensureBoardPage: (kind, id) => {
      const d = doc();
      const out = d ? pages.ensureBoardPage(d, kind, id) : null;
      put(out?.doc);
      return out?.pageId ?? null;
    },
    openBoardTab: (kind, id, pageId) => put(doc() && openTab(doc()!, kind, id, pageId)),
    saveBoard: (spaceId, content) => put(doc() && pages.saveBoard(doc()!, spaceId, content)),
    saveBoardPage: (kind, id, pageId, content) => put(doc() && pages.saveBoardPage(doc()!, kind, id, pageId, content)),
    renameBoard: (spaceId, name) => put(doc() && pages.renameBoard(doc()!, spaceId, name)),
    saveNotesPage: (pageId, fields) => put(doc() && pages.saveNotesPage(doc()!, pageId, fields)),
    renameNotesPage: (pageId, title) => put(doc() && pages.saveNotesPage(doc()!, pageId, { title })),
    createChild: (parentId) => {
      // A parent open in an editor places the link itself.
      const appender = linkAppenderOf(parentId);
      const id = created(doc() ? pages.createChildPage(doc()!, parentId, appender !== undefined) : null);
      if (id && appender) appender(id);
      return id;
    },
    createRoot: (kind, ownerId) => created(pages.createRootNotesPage(doc()!, kind, ownerId, tab?.pageTabId ?? null))!,
    createFree: (title, content) => created(pages.createFreePage(doc()!, title, content))!,
    deleteNotesPage: (pageId) => {
      put(doc() && pages.deleteNotesPage(doc()!, pageId));
      host.forgetPage?.(pageId);
    },
    attach: (pageId, kind, ownerId) => put(doc() && pages.attachPage(doc()!, pageId, kind, ownerId)),
    upload: (pageId, files) => uploadHook(pageId, files),
    openObject,
    reveal: (kind, id) => {
      host.leaveCompact?.();
      if (kind === "page") window.dispatchEvent(new CustomEvent("qn-open-page", { detail: { pageId: id } }));
      else openObject(kind, id);
    },
    addArea: (unitId, area) =>
      addUnitArea(unitId, area, tab?.id ?? null, { getDoc: doc, persist: (d) => store.getState().persist(d) }),
  };
}

/** End-to-end tests drive a tab's callbacks on the real store, as the area content gets them (automation mode only). */
export function exposePageCallbacksForTests(store: PageStore): void {
  if (!isAutomation() || !window.__qnTest) return;
  (window.__qnTest as unknown as Record<string, unknown>).pageCallbacks = (tab: WorkspaceTab | null) => pageCallbacks(store, tab);
}
