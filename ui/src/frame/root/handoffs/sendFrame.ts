// A board frame sent to the editor, as one step on the document: the edit
// page (the first one, or a new "Монтаж 1"), the frame's pictures brought in
// as media rows and sources, the composition, and the frame's link. Both
// pages change together or not at all.
import { boardText, compNameOf, frameContent, frameToComposition, itemKind, itemsByOverlap, loadBoard, pictureSourceOf, unsupportedFeatures, type CanvasItem } from "../../../canvas";
import { mediaIdFromRef } from "../../../core/media/refs";
import { isRec, type KestrixDocument, type Rec, type WorkspaceTab } from "../../../core/model/types";
import { nowIso, uid } from "../../../core/model/uid";
import { t } from "../../../core/texts";
import { loadProject, openComposition, projectText } from "../../../montage/project";
import type { MediaSource, MontageProject } from "../../../montage/types";
import { patchObject } from "../pageCallbacks";
import { findObject } from "../tabs";
import { emptyTally, type SendTally } from "./report";

export interface PictureDeps {
  /** Brings a picture's file into the owner's attachments and answers its media row (without adding it), or null when it cannot. */
  importPicture(owner: Rec, item: CanvasItem, src: string): Promise<Rec | null>;
  /** The montage source of a media row, or null when it cannot be one. */
  sourceOf(row: Rec, montage: MontageProject, item: CanvasItem): Promise<MediaSource | null>;
}

export type SendResult =
  | { kind: "blocked"; notice: "bridge.no_object" | "docguard.newer_blocked" }
  | { kind: "shown"; doc: KestrixDocument; editPageId: string; compId: string }
  | { kind: "sent"; doc: KestrixDocument; editPageId: string; compId: string; compName: string; tally: SendTally };

const pagesOf = (obj: Rec): Rec[] => (Array.isArray(obj.tabs) ? obj.tabs.filter(isRec) : []);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** The frame link: both ids set. */
export function frameLink(frame: CanvasItem): { pageId: string; compId: string } | null {
  const link = frame.editComp;
  if (!isRec(link) || !text(link.pageId) || !text(link.compId)) return null;
  return { pageId: text(link.pageId), compId: text(link.compId) };
}

function withPages(doc: KestrixDocument, tab: WorkspaceTab, change: (pages: Rec[]) => Rec[]): KestrixDocument {
  return patchObject(doc, tab.kind, tab.objectId, (obj) => ({ ...obj, tabs: change(pagesOf(obj)) }));
}

const putContent = (pages: Rec[], id: string, content: string): Rec[] => pages.map((p) => (p.id === id ? { ...p, content } : p));

/** A frame already linked to a composition that still exists: that composition made active. */
function showLinked(doc: KestrixDocument, tab: WorkspaceTab, obj: Rec, frame: CanvasItem): SendResult | null {
  const link = frameLink(frame);
  const page = link && pagesOf(obj).find((p) => p.id === link.pageId && p.type === "edit");
  if (!link || !page) return null;
  const loaded = loadProject(page.content);
  if (!loaded.project.timelines.some((c) => c.id === link.compId)) return null;
  if (loaded.readOnly) return { kind: "shown", doc, editPageId: link.pageId, compId: link.compId };
  const next = projectText(openComposition(loaded.project, link.compId));
  return { kind: "shown", doc: withPages(doc, tab, (pages) => putContent(pages, link.pageId, next)), editPageId: link.pageId, compId: link.compId };
}

interface Pictures {
  rows: Rec[];
  fresh: Rec[];
  sources: MediaSource[];
  srcOf: Map<string, MediaSource>;
}

/** The frame's pictures as rows and sources; failures and kept rows are counted. */
async function bringPictures(doc: KestrixDocument, owner: Rec, items: readonly CanvasItem[], montage: MontageProject, deps: PictureDeps, tally: SendTally): Promise<Pictures> {
  const out: Pictures = { rows: [], fresh: [], sources: [], srcOf: new Map() };
  const imported = new Map<string, Rec>();
  for (const item of items) {
    if (itemKind(item) !== "picture") continue;
    const src = pictureSourceOf(item);
    if (!src) continue;
    const id = mediaIdFromRef(src);
    // A file already brought in by this send is used again, not copied twice.
    let row = (id && doc.media.find((r) => r.id === id && r.gone !== true)) || imported.get(src) || null;
    let fresh = false;
    if (!row) {
      row = await deps.importPicture(owner, item, src).catch(() => null);
      fresh = row !== null;
      if (row) imported.set(src, row);
    }
    const source = row ? (montage.sources.find((s) => s.mediaId === row!.id) ?? out.sources.find((s) => s.mediaId === row!.id) ?? (await deps.sourceOf(row, montage, item).catch(() => null))) : null;
    if (!row || !source) {
      tally.failedPictures++;
      continue;
    }
    if (!out.rows.includes(row) && !out.fresh.includes(row)) (fresh ? out.fresh : out.rows).push(row);
    if (!montage.sources.includes(source) && !out.sources.includes(source)) out.sources.push(source);
    out.srcOf.set(item.id, source);
  }
  return out;
}

/** Rows go into the composition's media folder, except those already in one. */
function fileRows(doc: KestrixDocument, owner: Rec, pics: Pictures, name: string, tally: SendTally): KestrixDocument {
  const all = [...pics.rows, ...pics.fresh];
  if (!all.length) return doc;
  const projectId = text(owner.projectId) || text(owner.id);
  const folder = { id: uid(), name, projectId, parentId: null, at: nowIso() };
  const place = (r: Rec): Rec => {
    if (text(r.folderId)) {
      tally.keptRows++;
      return r;
    }
    return { ...r, folderId: folder.id };
  };
  const placed = new Map(all.map((r) => [r, place(r)]));
  const media = [...doc.media.map((r) => placed.get(r) ?? r), ...pics.fresh.map((r) => placed.get(r)!)];
  const used = [...placed.values()].some((r) => r.folderId === folder.id);
  return { ...doc, media, mediaFolders: used ? [...doc.mediaFolders, folder] : doc.mediaFolders };
}

function newEditPage(): Rec {
  return { id: uid(), type: "edit", name: t("doc.edit_1"), content: "" };
}

/** The whole send up to the write; nothing of it is kept unless it all succeeds. */
export async function planFrameSend(doc: KestrixDocument, tab: WorkspaceTab, canvasPageId: string, frameId: string, deps: PictureDeps): Promise<SendResult> {
  const obj = findObject(doc, tab.kind, tab.objectId);
  const canvasPage = obj && pagesOf(obj).find((p) => p.id === canvasPageId);
  if (!obj || !canvasPage) return { kind: "blocked", notice: "bridge.no_object" };
  const board = loadBoard(canvasPage.content);
  if (board.readOnly) return { kind: "blocked", notice: "docguard.newer_blocked" };
  const items = board.doc.items;
  const frame = items.find((i) => i.id === frameId && i.type === "frame");
  if (!frame) return { kind: "blocked", notice: "bridge.no_object" };
  const linked = showLinked(doc, tab, obj, frame);
  if (linked) return linked;

  const existing = pagesOf(obj).find((p) => p.type === "edit");
  const editPage = existing ?? newEditPage();
  const loaded = loadProject(editPage.content);
  if (loaded.readOnly) return { kind: "blocked", notice: "docguard.newer_blocked" };

  const tally = emptyTally();
  const content = frameContent(items, frameId);
  const overlap = itemsByOverlap(items, frameId).filter((i) => !content.items.includes(i));
  tally.byOverlap = overlap.length;
  tally.nested = content.nested.length;
  const carried = [...content.items, ...overlap];
  const features = new Map<string, number>();
  for (const item of carried) for (const key of unsupportedFeatures(item)) features.set(key, (features.get(key) ?? 0) + 1);
  tally.features = features;

  const name = compNameOf(frame);
  const pics = await bringPictures(doc, obj, carried, loaded.project, deps, tally);
  const built = frameToComposition(loaded.project, frame, items, { pageId: canvasPageId, sources: pics.sources, srcFor: (i) => pics.srcOf.get(i.id) ?? null, extra: overlap });
  const linkedItems = items.map((i) => (i.id === frameId ? { ...i, editComp: { pageId: String(editPage.id), compId: built.compId } } : i));
  const boardOut = boardText({ ...board.doc, items: linkedItems });
  const montageOut = projectText(built.doc);

  let next = fileRows(doc, obj, pics, name, tally);
  next = withPages(next, tab, (pages) => {
    const withBoard = putContent(pages, canvasPageId, boardOut);
    return existing ? putContent(withBoard, String(editPage.id), montageOut) : [...withBoard, { ...editPage, content: montageOut }];
  });
  return { kind: "sent", doc: next, editPageId: String(editPage.id), compId: built.compId, compName: name, tally };
}
