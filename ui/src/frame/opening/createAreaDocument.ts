// What creating a document from an area writes: the standard folders of a
// project with a folder of its own, a page of the area's kind in the target
// (or a new note holding it), the project's media mode, the original-folder
// record and an active tab on the new page.
import type { Area, KestrixDocument, Rec, TabKind } from "../../core/model/types";
import { newNote } from "../../core/model/newNote";
import { nowIso, uid } from "../../core/model/uid";
import { messageOf } from "../../core/native/errors";
import { projfsApi } from "../../core/native/projfs";
import { createPage, rootPageOf } from "../../core/pages";
import { t, translate } from "../../core/texts";
import { notify } from "../../core/notices/notice";
import { lastPart, type ImportMode } from "../../files";
import { EMPTY_BOARD, emptyMontage } from "../root/pageCallbacks";
import { openTab } from "../root/tabs";

export const ORIGINALS_KEEP = 20;

export interface CreateTarget {
  kind: "task" | "note";
  id: string;
}

export interface DocSettings {
  name: string;
  folder?: string | null;
  mediaMode?: ImportMode | null;
}

export interface CreateDeps {
  defaultFolders?: (root: string) => Promise<unknown>;
  tell?: (text: string) => void;
}

const PAGE_TYPE: Partial<Record<Area, string>> = { canvas: "canvas", edit: "edit", three: "three" };
const ORIGINAL_KIND: Partial<Record<Area, string>> = { notes: "notes", canvas: "canvas", edit: "edit" };
const text = (v: unknown): string => (typeof v === "string" ? v : "");

function pageContent(type: string): string {
  if (type === "edit") return emptyMontage(null);
  if (type === "canvas") return EMPTY_BOARD;
  return "";
}

/** The original-folder list with the record first, without another of the same path, at most 20. */
export function withOriginal(list: readonly Rec[], record: Rec): Rec[] {
  return [record, ...list.filter((o) => o.path !== record.path)].slice(0, ORIGINALS_KEEP);
}

/** The creation on the document; answers the new document and what the new tab shows. */
export function createOnDoc(doc: KestrixDocument, area: Area, scope: string | null, target: CreateTarget | null, settings: DocSettings): KestrixDocument {
  const name = settings.name;
  const folder = text(settings.folder);
  const own: Rec = folder !== "" ? { originalPath: folder, mediaMode: settings.mediaMode === "links" ? "links" : "originals" } : {};
  let next = doc;
  let tabKind: TabKind;
  let objectId: string;
  let pageTabId: string | null;
  if (area === "notes") {
    if (target) {
      const root = rootPageOf(doc.pages, target.kind, target.id);
      const page = createPage({ title: name, ownerKind: target.kind, ownerId: target.id, parentId: root?.id ?? null });
      next = { ...doc, pages: [...doc.pages, page] };
      tabKind = target.kind;
      objectId = target.id;
      pageTabId = page.id;
    } else {
      const tabId = uid();
      const note = newNote(name, scope, [], own);
      const page = createPage({ title: name, ownerKind: "note", ownerId: String(note.id) });
      note.tabs = [{ id: tabId, type: "text", pageId: page.id }];
      next = { ...doc, notes: [...doc.notes, note], pages: [...doc.pages, page] };
      tabKind = "note";
      objectId = String(note.id);
      pageTabId = page.id;
    }
  } else {
    const type = PAGE_TYPE[area] ?? area;
    const tab = { id: uid(), name, type, content: pageContent(type) };
    if (target) {
      const key = target.kind === "task" ? "tasks" : "notes";
      next = {
        ...doc,
        [key]: doc[key].map((r) =>
          r.id === target.id ? { ...r, tabs: [...(Array.isArray(r.tabs) ? r.tabs : []), tab], ...(target.kind === "note" ? { updatedAt: nowIso() } : {}) } : r,
        ),
      };
      tabKind = target.kind;
      objectId = target.id;
    } else {
      const note = newNote(name, scope, [tab], own);
      next = { ...doc, notes: [...doc.notes, note] };
      tabKind = "note";
      objectId = String(note.id);
    }
    pageTabId = tab.id;
  }
  const owner = target ? (target.kind === "task" ? next.tasks : next.notes).find((r) => r.id === target.id) : null;
  const projectId = text(owner?.projectId) || scope;
  if (settings.mediaMode && projectId) {
    next = { ...next, projects: next.projects.map((p) => (p.id === projectId ? { ...p, mediaMode: settings.mediaMode } : p)) };
  }
  if (folder !== "" && ORIGINAL_KIND[area]) {
    const record = { id: uid(), name: name || lastPart(folder) || t("view.project"), path: folder, kind: ORIGINAL_KIND[area], at: nowIso() };
    next = { ...next, originals: withOriginal(next.originals, record) };
  }
  return openTab(next, tabKind, objectId, pageTabId);
}

/** The creation with its folders made first; a failure is told in the notice and creates nothing. */
export async function createAreaDocument(
  doc: KestrixDocument,
  area: Area,
  scope: string | null,
  target: CreateTarget | null,
  settings: DocSettings,
  deps: CreateDeps = {},
): Promise<KestrixDocument | null> {
  const folder = text(settings.folder);
  if (folder !== "") {
    try {
      await (deps.defaultFolders ?? projfsApi.defaultFolders)(folder);
    } catch (e) {
      (deps.tell ?? notify)(translate("gate.proj_folders_failed", { v0: messageOf(e) }));
      return null;
    }
  }
  return createOnDoc(doc, area, scope, target, settings);
}
