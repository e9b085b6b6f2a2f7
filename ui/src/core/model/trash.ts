// The document trash: entries for deleted document pages, notes subtrees and
// review sessions, newest first. Restoring and expiry come with the trash views.
import { t, translate } from "../texts";
import { isRec, type KestrixDocument, type PageRecord, type Rec, type TrashEntry } from "./types";
import { nowIso, uid } from "./uid";

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const AREA_WORD: Record<string, string> = { canvas: "area.canvas", edit: "area.edit" };

export function addToTrash(doc: KestrixDocument, entry: TrashEntry): KestrixDocument {
  return { ...doc, trash: [entry, ...doc.trash] };
}

/** A page of a document area (canvas or montage) taken from its owner at `index`. */
export function trashCanvasEntry(ownerKind: string | null, owner: Rec | null, page: Rec, index: number): TrashEntry {
  const kind = page.type === "edit" ? "editPage" : "canvasPage";
  return {
    id: uid(),
    kind,
    name: text(page.name) || t(AREA_WORD[kind === "editPage" ? "edit" : "canvas"]!),
    ownerKind,
    ownerId: owner && owner.id !== undefined ? String(owner.id) : null,
    ownerTitle: text(owner?.title) || text(owner?.name) || t("common.untitled"),
    index,
    page: structuredClone(page),
    deletedAt: nowIso(),
  };
}

/** A notes page with its descendants. */
export function trashNotesEntry(rootPage: PageRecord, pages: readonly PageRecord[], ownerTitle: string | null): TrashEntry {
  return {
    id: uid(),
    kind: "notePage",
    name: text(rootPage.title) || t("common.untitled"),
    ownerKind: rootPage.ownerKind,
    ownerId: rootPage.ownerId,
    ownerTitle: text(ownerTitle) || t("common.no_project"),
    pages: pages.map((p) => structuredClone(p)),
    deletedAt: nowIso(),
  };
}

export function trashReviewEntry(session: Rec): TrashEntry {
  const versions = Array.isArray(session.versions) ? session.versions.filter(isRec).length : 0;
  return {
    id: uid(),
    kind: "review",
    name: text(session.name) || t("review.session"),
    ownerKind: null,
    ownerId: null,
    ownerTitle: translate("review.versions_n", { v0: versions }),
    ses: structuredClone(session),
    deletedAt: nowIso(),
  };
}

export const trashDocumentPage = trashCanvasEntry;
export const trashNotePages = trashNotesEntry;
