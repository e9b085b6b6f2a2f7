// Pictures becoming elements of a set. A library picture is taken as it is;
// files, a project file and board items go into the library first, filed in
// the set's own folder under "Элементы". A board item that is not a plain
// library picture is drawn, since the set keeps a picture, not the item.
import { elementsDrop, projectMediaFolder, setById, type ElementAdd, type ElementsNode } from "../../assistant";
import { base64ToBytes } from "../../core/media/base64";
import { isLibraryRef, mediaIdFromRef } from "../../core/media/refs";
import { uid, nowIso } from "../../core/model/uid";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { displayName, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { readsAsFile } from "../runs/references";
import { ELEMENTS_FOLDER } from "./elementSteps";

/** Where the pictures come from. */
export type AddSource =
  | { kind: "media"; ids: readonly string[] }
  | { kind: "files"; files: readonly File[] }
  | { kind: "path"; path: string }
  | { kind: "item"; item: CanvasItem; items: readonly CanvasItem[] };

export interface AddPorts {
  /** Files into the library: one media id per file, in order; rejects with the reason when one fails. */
  library?: ((files: readonly File[]) => Promise<string[]>) | undefined;
  path?: ((path: string) => Promise<string>) | undefined;
  isPicture(mediaId: string): boolean;
  /** The item drawn from the board, as a PNG data address. */
  draw(item: CanvasItem, items: readonly CanvasItem[]): Promise<string>;
  isPictureFile(name: string, type: string): boolean;
}

interface Gathered {
  adds: ElementAdd[];
  /** Media ids put into the library by this add, to be filed in the set's folder. */
  imported: string[];
  /** Something that is not a picture was left out. */
  skipped: boolean;
}

const REASON_CUT = 90;

/** A board item's picture file name: its name with ".png", without the characters a path cannot hold. */
export const drawnName = (item: CanvasItem): string => `${displayName(item).replace(/[\\/:*?"<>|]+/g, "_").trim() || "Element"}.png`;

function pngFile(dataUrl: string, name: string): File {
  const comma = dataUrl.indexOf(",");
  return new File([base64ToBytes(dataUrl.slice(comma + 1))], name, { type: "image/png" });
}

async function importFiles(files: readonly File[], ports: AddPorts): Promise<Gathered> {
  if (!ports.library) throw new Error(t("el.no_project"));
  const ids = await ports.library(files);
  return { adds: ids.map((mediaId, i) => ({ mediaId, fileName: files[i]?.name ?? "" })), imported: ids, skipped: false };
}

/** The library pictures the source gives; import failures reject. */
async function gather(src: AddSource, ports: AddPorts): Promise<Gathered> {
  if (src.kind === "media") {
    const pics = src.ids.filter((id) => ports.isPicture(id));
    return { adds: pics.map((mediaId) => ({ mediaId })), imported: [], skipped: pics.length < src.ids.length };
  }
  if (src.kind === "files") {
    const pics = src.files.filter((f) => ports.isPictureFile(f.name, f.type));
    const skipped = pics.length < src.files.length;
    return pics.length ? { ...(await importFiles(pics, ports)), skipped } : { adds: [], imported: [], skipped };
  }
  if (src.kind === "path") {
    const name = src.path.split(/[\\/]/).pop() ?? src.path;
    if (!ports.path || !ports.isPictureFile(name, "")) return { adds: [], imported: [], skipped: true };
    const mediaId = await ports.path(src.path);
    return { adds: [{ mediaId, fileName: name }], imported: [mediaId], skipped: false };
  }
  const { item, items } = src;
  const own = item.type === "img" && readsAsFile(item) && isLibraryRef(item.src) ? mediaIdFromRef(item.src) : null;
  if (own && ports.isPicture(own)) return { adds: [{ mediaId: own }], imported: [], skipped: false };
  const name = drawnName(item);
  return importFiles([pngFile(await ports.draw(item, items), name)], ports);
}

/** The document with the set's folder inside the project's "Элементы" (both made when missing) holding the media. */
export function fileIntoSetFolder(doc: KestrixDocument, projectId: string, setName: string, mediaIds: readonly string[]): KestrixDocument {
  if (!mediaIds.length) return doc;
  const top = projectMediaFolder(doc, projectId, ELEMENTS_FOLDER);
  const folders = top.doc.mediaFolders as Rec[];
  const found = folders.find((f) => f.parentId === top.folder.id && f.name === setName);
  const folder: Rec = found ?? { id: uid(), name: setName, projectId, parentId: top.folder.id, at: nowIso() };
  const ids = new Set(mediaIds);
  return {
    ...top.doc,
    mediaFolders: found ? top.doc.mediaFolders : [...top.doc.mediaFolders, folder],
    media: top.doc.media.map((r) => (ids.has(text(r.id)) ? { ...r, folderId: folder.id } : r)),
  };
}

export interface AddHost {
  projectId: string | null;
  node: ElementsNode;
  doc(): KestrixDocument | null;
  /** A document change outside the board's undo: the filing of imported pictures. */
  put(doc: KestrixDocument): void;
  /** The change of the sets (with the node's tabs) as one board step; the refusal's key, or null. */
  step(next: KestrixDocument, tabs?: { sets: string[]; active: string }): string | null;
  ports: AddPorts;
}

/** The note an add ends with: what was added, or why nothing was. It never rejects. */
export async function addElements(host: AddHost, src: AddSource): Promise<string> {
  if (host.projectId === null) return t("el.no_project");
  try {
    return await addGathered(host, host.projectId, await gather(src, host.ports));
  } catch (e) {
    const reason = (e instanceof Error ? e.message : String(e)) || "?";
    return t("el.import_failed", { v0: reason.length > REASON_CUT ? `${reason.slice(0, REASON_CUT)}…` : reason });
  }
}

function addGathered(host: AddHost, projectId: string, got: Gathered): string {
  if (!got.adds.length) return t("el.only_images");
  const start = host.doc();
  if (!start) return t("el.no_project");
  // The set is known before the filing, so the pictures go into its folder.
  const dry = elementsDrop(start, projectId, host.node, got.adds);
  const setName = setById(dry.data, dry.setId)?.name ?? "";
  const filed = fileIntoSetFolder(start, projectId, setName, got.imported);
  if (filed !== start) host.put(filed);
  const r = elementsDrop(filed, projectId, host.node, got.adds);
  const name = setById(r.data, r.setId)?.name ?? "";
  if (r.added === 0) return t("el.already", { v0: name });
  const refused = host.step(r.data, r.tabs ?? undefined);
  if (refused) return t(refused);
  const added = t("el.drop.added", { v0: name, v1: r.added });
  return got.skipped ? `${added}. ${t("el.only_images")}` : added;
}
