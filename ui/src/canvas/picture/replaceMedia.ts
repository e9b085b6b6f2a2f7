// Replacing the file behind a video, sound or document on the board, and a
// sound handed to the editor through the project's media library. A picture
// goes through the picture section's own replacement.
import { extensionsOf, kindOf, type FileKind } from "../../core/media/kinds";
import { getMediaPath, isLibraryRef, resolveLibraryRef, resolveLocalMedia, isLocalMediaRef, saveMediaFromPath } from "../../core/media/refs";
import { fileDialogApi } from "../../core/native/projects";
import { errorText } from "../../core/native/errors";
import type { BoardEditor } from "../board/editor";
import { itemBox } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { PLAYER_BAR, pageDeps } from "./placeMedia";
import { replacePictureFromFile } from "./PictureControls";

const KIND_OF_ITEM: Record<string, FileKind> = { localvideo: "video", audio: "audio", doc: "document" };

/** The file kind an item's replacement must be, or null for items that hold no replaceable file. */
export const replacementKind = (item: CanvasItem): FileKind | null => KIND_OF_ITEM[item.type] ?? null;

/** A file of `name` fits an item of `kind`: a document takes anything that is not a picture, video or sound. */
export function fitsKind(kind: FileKind, name: string): boolean {
  const got = kindOf(name);
  return kind === "document" ? !["image", "video", "audio"].includes(got) : got === kind;
}

const baseName = (path: string): string => path.split(/[\\/]/).pop() ?? path;

/**
 * The item with its new file: the name follows the file; a video keeps its
 * width and centre and takes the new picture's aspect above its player bar.
 */
export function withMedia(item: CanvasItem, src: string, name: string, video: { w: number; h: number } | null): CanvasItem {
  const next: CanvasItem = { ...item, src, name };
  if (item.type !== "localvideo" || !video || !(video.w > 0) || !(video.h > 0)) return next;
  const b = itemBox(item);
  const h = Math.round((b.w * video.h) / video.w) + PLAYER_BAR;
  return { ...next, y: Math.round(b.y + b.h / 2 - h / 2), h };
}

export interface ReplaceDeps {
  pick(kind: FileKind): Promise<string | null>;
  store(path: string): Promise<string>;
  videoSize(ref: string): Promise<{ w: number; h: number } | null>;
}

const resolveRef = (ref: string): Promise<string> => (isLocalMediaRef(ref) ? resolveLocalMedia(ref) : resolveLibraryRef(ref));

export const pageReplaceDeps: ReplaceDeps = {
  pick: (kind) =>
    fileDialogApi.pickOpenFile(kind === "document" ? [] : [{ name: cvText(`replace.filter_${kind}`), extensions: [...extensionsOf(kind)] }]),
  store: saveMediaFromPath,
  videoSize: async (ref) => pageDeps.videoSize(await resolveRef(ref)),
};

/** Asks for a file of the item's kind, stores it and puts it in the item's place as one step. */
export async function replaceMedia(ed: BoardEditor, id: string, deps: ReplaceDeps = pageReplaceDeps): Promise<void> {
  const item = ed.doc().items.find((i) => i.id === id);
  if (!item) return;
  if (ed.readOnly()) return ed.warnReadOnly();
  if (item.type === "img") return replacePictureFromFile(ed);
  const kind = replacementKind(item);
  if (!kind) return;
  let path: string | null;
  try {
    path = await deps.pick(kind);
  } catch (e) {
    return ed.warn(errorText(e));
  }
  if (!path) return;
  const name = baseName(path);
  if (!fitsKind(kind, name)) return ed.warn(cvText("replace.wrong_kind", name));
  let src: string;
  try {
    src = await deps.store(path);
  } catch (e) {
    return ed.warn(cvText("drop.save_failed", name, errorText(e)));
  }
  const video = kind === "video" ? await deps.videoSize(src).catch(() => null) : null;
  const doc = ed.doc();
  if (!doc.items.some((i) => i.id === id)) return;
  ed.board.commit({ ...doc, items: doc.items.map((i) => (i.id === id ? withMedia(i, src, name, video) : i)) });
}

/** A sound of the board joins the project's media library, where the editor picks it up. */
export async function soundToMontage(ed: BoardEditor, id: string): Promise<void> {
  const item = ed.doc().items.find((i) => i.id === id);
  const src = item?.src;
  if (!item || item.type !== "audio" || typeof src !== "string") return;
  if (isLibraryRef(src)) return ed.warn(cvText("replace.sound_in_library"));
  const toLibrary = ed.imports.path;
  if (!toLibrary) return;
  try {
    await toLibrary(await getMediaPath(src));
    ed.warn(cvText("replace.sound_added"));
  } catch (e) {
    ed.warn(cvText("replace.sound_failed", errorText(e)));
  }
}
