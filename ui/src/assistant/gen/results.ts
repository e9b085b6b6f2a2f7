// Finished results kept in the user's project: a picture, sound or video as
// an attachment of the project listed in its "Генерации" media folder, a
// transcript as a notes page. The file is named by the program (model and
// time), never by anything the provider answered.
import { mediaIdFromRef, getMediaPath, isManagedRef, noteLibraryRow } from "../../core/media/refs";
import type { KestrixDocument, OwnerKind, Rec } from "../../core/model/types";
import { nowIso, uid } from "../../core/model/uid";
import { filesApi } from "../../core/native/storage";
import { appendText, findPage, newPage, textToParagraphs } from "../../core/pages";
import { appStore } from "../../core/store";
import { t } from "../../core/texts";
import { extOf, stampText, storedName } from "./progress";

/** The document as these operations read and save it; the application store unless a test gives its own. */
export interface ResultStore {
  doc(): KestrixDocument | null;
  save(change: (doc: KestrixDocument) => KestrixDocument): void;
}

const appResultStore: ResultStore = {
  doc: () => appStore.getState().data,
  save: (change) => void appStore.getState().quickSave(change),
};

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The project an object's results go to: the project itself, a unit, or the project the object belongs to. */
export function projectOfObject(doc: KestrixDocument, obj: Rec | null | undefined): string {
  const id = text(obj?.id);
  if (id !== "" && (doc.projects.some((p) => p.id === id) || doc.units.some((u) => u.id === id))) return id;
  return text(obj?.projectId);
}

function ownerKindOf(doc: KestrixDocument, id: string): OwnerKind {
  if (doc.tasks.some((r) => r.id === id)) return "task";
  if (doc.notes.some((r) => r.id === id)) return "note";
  if (doc.projects.some((r) => r.id === id)) return "project";
  return "unit";
}

/** The project's folder and those of its parents exist on disk before a file is copied in. */
async function readyProjectFolder(doc: KestrixDocument, projectId: string): Promise<void> {
  const chain: Rec[] = [];
  const seen = new Set<string>();
  for (let id = projectId; id !== "" && !seen.has(id); ) {
    seen.add(id);
    const p = doc.projects.find((x) => x.id === id);
    if (!p) break;
    chain.unshift(p);
    id = text(p.parentId);
  }
  for (const p of chain) await filesApi.ensureFolder(text(p.id), text(p.name), text(p.parentId) || null);
  if (chain.length === 0) {
    const unit = doc.units.find((u) => u.id === projectId);
    await filesApi.ensureFolder(projectId, text(unit?.name) || text(unit?.title) || projectId, null);
  }
}

/** The project's top media folder of that name, found or made, with the document that holds it. */
export function projectMediaFolder(doc: KestrixDocument, projectId: string, name: string): { folder: Rec; doc: KestrixDocument } {
  const found = (doc.mediaFolders as Rec[]).find((f) => f.projectId === projectId && f.name === name && !f.parentId);
  if (found) return { folder: found, doc };
  const folder: Rec = { id: uid(), name, projectId, parentId: null, at: nowIso() };
  return { folder, doc: { ...doc, mediaFolders: [...doc.mediaFolders, folder] } };
}

/** The document's folders with the given one, unless another save added it meanwhile. */
const withFolder = (d: KestrixDocument, folder: Rec): KestrixDocument["mediaFolders"] =>
  (d.mediaFolders as Rec[]).some((f) => f.id === folder.id) ? d.mediaFolders : [...d.mediaFolders, folder];

/** Files a library item into its project's top folder of the given name (made when missing); false when the item is not in the library. */
export function fileIntoFolder(mediaId: string, name: string, store: ResultStore = appResultStore): boolean {
  const doc = store.doc();
  const row = doc?.media.find((r) => r.id === mediaId && r.gone !== true);
  const projectId = text(row?.projectId);
  if (!doc || !row || !projectId) return false;
  const made = projectMediaFolder(doc, projectId, name);
  const folder = made.folder;
  if (row.folderId === folder.id) return true;
  const folderNew = made.doc !== doc;
  store.save((d) => ({
    ...d,
    mediaFolders: folderNew ? withFolder(d, folder) : d.mediaFolders,
    media: d.media.map((r) => (r.id === mediaId ? { ...r, folderId: folder.id } : r)),
  }));
  return true;
}

export type StoredKind = "audio" | "video" | "image";

function typeOf(kind: StoredKind, name: string): string {
  const ext = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  if (kind === "video") return ext === "webm" ? "video/webm" : "video/mp4";
  if (kind === "audio") return ext === "wav" ? "audio/wav" : "audio/mpeg";
  return ext === "jpg" || ext === "jpeg" ? "image/jpeg" : ext === "webp" ? "image/webp" : "image/png";
}

/** A reference to the local file it stands for: a library item, a media-store file, or a path as is. */
async function localPath(ref: string): Promise<string | null> {
  if (isManagedRef(ref)) return getMediaPath(ref).catch(() => null);
  return /^(\/|[A-Za-z]:[\\/])/.test(ref) ? ref : null;
}

export interface StoreGeneratedArgs {
  object: Rec | null | undefined;
  ref: string;
  model: string;
  at?: Date;
  kind: StoredKind;
  store?: ResultStore;
}

/** Keeps a finished result in the object's project; null when there is no project or no file to keep. */
export async function storeGenerated(a: StoreGeneratedArgs): Promise<{ row: Rec; fresh: boolean } | null> {
  const store = a.store ?? appResultStore;
  const doc = store.doc();
  if (!doc || !a.ref || !a.object || text(a.object.id) === "") return null;
  const projectId = projectOfObject(doc, a.object);
  if (projectId === "") return null;
  const id = mediaIdFromRef(a.ref);
  const listed = id === null ? undefined : doc.media.find((r) => r.id === id);
  if (listed) return { row: listed, fresh: false };
  const path = await localPath(a.ref);
  if (!path) return null;
  await readyProjectFolder(doc, projectId);
  const name = storedName(a.model, a.kind, a.at ?? new Date(), extOf(a.ref) ? a.ref : path);
  const entry = await filesApi.importAttachment(projectId, name, path, false);
  // The document may have moved on while the file was copied.
  const now = store.doc() ?? doc;
  const same = entry.hash ? now.media.find((r) => r.projectId === projectId && r.gone !== true && r.hash === entry.hash) : undefined;
  if (same) {
    // The copy just made only names content the library already has: its name goes, the content stays.
    if (text(same.name) !== entry.name) await filesApi.deleteAttachment(projectId, entry.name).catch(() => undefined);
    return { row: same, fresh: false };
  }
  const { folder, doc: madeFolder } = projectMediaFolder(now, projectId, t("gen.store.folder"));
  const objectId = text(a.object.id);
  const row: Rec = {
    id: uid(),
    projectId,
    ownerId: projectId,
    homeId: objectId || projectId,
    folderId: folder.id,
    name: entry.name,
    type: typeOf(a.kind, entry.name),
    size: entry.size,
    hash: entry.hash || null,
    at: nowIso(),
    thumb: null,
  };
  const folderNew = madeFolder !== now;
  store.save((d) => ({
    ...d,
    mediaFolders: folderNew ? withFolder(d, folder) : d.mediaFolders,
    media: [...d.media, row],
  }));
  noteLibraryRow(row);
  return { row, fresh: true };
}

export interface StoreTranscriptArgs {
  object: Rec | null | undefined;
  text: string;
  pageId?: string | null;
  at?: Date;
  store?: ResultStore;
}

/** Appends the transcript to the given page, or files it as a new notes page of the object. */
export function storeTranscript(a: StoreTranscriptArgs): { pageId: string; fresh: boolean } | null {
  const store = a.store ?? appResultStore;
  const doc = store.doc();
  const objectId = text(a.object?.id);
  if (!doc || a.text.trim() === "" || objectId === "") return null;
  if (a.pageId && findPage(doc.pages, a.pageId)) {
    const pageId = a.pageId;
    store.save((d) => appendText(d, pageId, a.text));
    return { pageId, fresh: false };
  }
  const page = newPage({
    ownerKind: ownerKindOf(doc, objectId),
    ownerId: objectId,
    title: `${t("gen.store.transcript")} ${stampText(a.at ?? new Date())}`,
    content: JSON.stringify(textToParagraphs(a.text)),
  });
  store.save((d) => ({ ...d, pages: [...d.pages, page] }));
  return { pageId: page.id, fresh: true };
}
