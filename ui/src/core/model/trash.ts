// The document trash: entries for deleted document pages, notes subtrees and
// review sessions, newest first, and putting them back.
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

export interface TrashRestore {
  ok: boolean;
  why: string | null;
  data: KestrixDocument;
}

export function removeFromTrash(doc: KestrixDocument, id: string): KestrixDocument {
  return doc.trash.some((e) => e.id === id) ? { ...doc, trash: doc.trash.filter((e) => e.id !== id) } : doc;
}

const OWNER_LISTS: Record<string, "tasks" | "notes" | "projects" | "units"> = { task: "tasks", note: "notes", project: "projects", unit: "units" };
const HOST_LISTS: Record<string, "notes" | "spaces" | "units"> = { note: "notes", space: "spaces", unit: "units" };
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRec) : []);

function restoreNotePages(doc: KestrixDocument, entry: TrashEntry): TrashRestore {
  const known = new Set(doc.pages.map((p) => p.id));
  const ownerList = entry.ownerKind ? OWNER_LISTS[entry.ownerKind] : undefined;
  const ownerGone = ownerList !== undefined && entry.ownerId !== null && !doc[ownerList].some((r) => r.id === entry.ownerId);
  const back = (recs(entry.pages) as unknown as PageRecord[])
    .filter((p) => !known.has(p.id))
    .map((p) => (ownerGone && p.ownerKind === entry.ownerKind && p.ownerId === entry.ownerId ? { ...p, ownerKind: null, ownerId: null } : p));
  const data = removeFromTrash({ ...doc, pages: [...doc.pages, ...back] }, entry.id);
  return { ok: true, why: ownerGone ? t("trash.owner_gone") : null, data };
}

function restoreReview(doc: KestrixDocument, entry: TrashEntry): TrashRestore {
  const ses = isRec(entry.ses) ? entry.ses : null;
  const present = ses !== null && doc.reviews.some((r) => r.id === ses.id);
  const reviews = ses && !present ? [ses, ...doc.reviews] : doc.reviews;
  return { ok: true, why: null, data: removeFromTrash({ ...doc, reviews }, entry.id) };
}

function restoreTabPage(doc: KestrixDocument, entry: TrashEntry): TrashRestore {
  const key = HOST_LISTS[entry.ownerKind ?? ""] ?? "tasks";
  const list = doc[key] as Rec[];
  const host = list.find((r) => r.id === entry.ownerId);
  if (!host) return { ok: false, why: translate("trash.host_gone", { v0: entry.ownerTitle }), data: doc };
  const page = isRec(entry.page) ? entry.page : null;
  const tabs = recs(host.tabs);
  if (!page || tabs.some((p) => p.id === page.id)) return { ok: true, why: null, data: removeFromTrash(doc, entry.id) };
  const at = typeof entry.index === "number" && Number.isFinite(entry.index) ? Math.min(Math.max(0, Math.trunc(entry.index)), tabs.length) : tabs.length;
  const nextHost = { ...host, tabs: [...tabs.slice(0, at), page, ...tabs.slice(at)] };
  const data = { ...doc, [key]: list.map((r) => (r === host ? nextHost : r)) } as KestrixDocument;
  return { ok: true, why: null, data: removeFromTrash(data, entry.id) };
}

/** Puts a trash entry back where it came from; `why` says what went differently or why nothing happened. */
export function restoreFromTrash(doc: KestrixDocument, id: string): TrashRestore {
  const entry = doc.trash.find((e) => e.id === id);
  if (!entry) return { ok: false, why: t("trash.not_found"), data: doc };
  if (entry.kind === "notePage") return restoreNotePages(doc, entry);
  if (entry.kind === "review") return restoreReview(doc, entry);
  if (entry.kind !== "canvasPage" && entry.kind !== "editPage") return { ok: false, why: t("trash.kind_unsupported"), data: doc };
  return restoreTabPage(doc, entry);
}
