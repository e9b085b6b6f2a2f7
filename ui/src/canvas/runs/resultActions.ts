// What the user can do with one result of a node: put it on the board, copy
// the picture, show its file, save a copy outside the project, or send a
// video or sound to the project's media library, where the editor takes it
// from; and what a transcript can become: a note. Each action tells its
// outcome in a notice; none of them throws.
import { fileIntoFolder, storeGenerated, storeTranscript, type ResultStore } from "../../assistant";
import { mediaPathOf } from "../../core/media/mediaApi";
import { isManagedRef, mediaIdFromRef } from "../../core/media/refs";
import { writeClipboardText } from "../../core/native/clipboard";
import { toast } from "../../core/notices/toast";
import { openerApi } from "../../core/native/opener";
import { projfsApi } from "../../core/native/projfs";
import { storageApi } from "../../core/native/storage";
import { t } from "../../core/texts";
import type { BoardEditor } from "../board/editor";
import { copyItemPicture } from "../commands/pictureCopy";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import type { GenResult } from "../nodes/node";
import { cvText } from "../texts";
import { resultItem } from "./placeResult";

export type ResultAction = "put" | "copy" | "toEdit" | "saveOut" | "reveal";

/** Where a picture put on the board is filed: the project's media folder, and the folder of the work on disk. */
export const PUT_FOLDER = "Картинки";
export const PUT_DISK_FOLDER = ["Исходники", "Картинки"] as const;

const why = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/**
 * The menu of a result; `input` marks an input picture shown where the node has no result yet,
 * `editor` a board whose host hands things over to the video editor.
 */
export function resultActions(r: GenResult, { input = false, readOnly = false, editor = false } = {}): ResultAction[] {
  const put: ResultAction[] = readOnly || input ? [] : ["put"];
  if (r.kind === "video" || r.kind === "audio") return [...put, ...(editor ? (["toEdit"] as const) : []), "saveOut", "reveal"];
  return [...put, "copy", "reveal"];
}

export function putResult(editor: BoardEditor, node: CanvasItem, r: GenResult, store?: ResultStore): void {
  try {
    const doc = editor.doc();
    const item = resultItem(node, r, doc.items, editor.newId(), cvText("run.generated"));
    if (!editor.board.commit({ ...doc, items: [...doc.items, item] })) throw new Error(cvText("res.refused"));
    if (item.type === "img") filePutPicture(editor, r.src, store);
    toast(t("gen.added_to_canvas"));
  } catch (e) {
    toast(t("common.add_failed_c") + why(e));
  }
}

/** A picture that became a layer of the board is a source of the work now, no longer only a generation. */
function filePutPicture(editor: Pick<BoardEditor, "imports">, src: string, store?: ResultStore): void {
  const mediaId = mediaIdFromRef(src);
  if (!mediaId || !fileIntoFolder(mediaId, PUT_FOLDER, store)) return;
  void editor.imports.move?.(mediaId, PUT_DISK_FOLDER).then((a) => {
    // The picture is on the board and in the library either way; only its place on disk stayed.
    if ("error" in a) console.warn(`[gen] the put picture stays where it was: ${a.error}`);
  });
}

/** A result's file where it is now: a library item may have moved since the run. */
async function resultPath(r: GenResult): Promise<string> {
  const mediaId = mediaIdFromRef(r.src);
  if (mediaId) {
    const now = await mediaPathOf(mediaId).catch(() => "");
    if (now) return now;
  }
  return text(r.path);
}

/** Sends a video or sound into the project's media library; a result already there is reported as present. */
export async function sendToEdit(editor: Pick<BoardEditor, "imports">, r: GenResult, store?: ResultStore): Promise<void> {
  const projectId = editor.imports.projectId;
  if (!projectId) return toast(t("aud.to_edit_no_project"));
  try {
    const kind = r.kind === "video" ? "video" : "audio";
    // A library item is found by its address, so its file is not copied in a second time.
    const stored = await storeGenerated({ object: { id: editor.imports.ownerId || projectId, projectId }, ref: isManagedRef(r.src) ? r.src : text(r.path), model: text(r.model), kind, ...(store ? { store } : {}) });
    if (!stored) throw new Error(cvText("no_file_on_disk"));
    toast(stored.fresh ? t("aud.to_edit_done", { v0: text(stored.row.name) }) : t("aud.to_edit_already"));
  } catch (e) {
    toast(t("aud.to_edit_failed", { v0: why(e) }));
  }
}

/** The node's transcript into its note: appended to the page made before, else a new page of the board's owner. */
export function transcriptToNote(editor: Pick<BoardEditor, "imports" | "patchItem">, node: CanvasItem, store?: ResultStore): void {
  const owner = editor.imports.ownerId;
  if (!owner) return toast(t("aud.to_note_nowhere"));
  const made = storeTranscript({ object: { id: owner }, text: text(node.transcript), pageId: text(node.notePageId) || null, ...(store ? { store } : {}) });
  if (!made) return toast(t("aud.to_note_nowhere"));
  if (made.fresh) editor.patchItem(node.id, { notePageId: made.pageId });
  toast(made.fresh ? t("aud.to_note_done") : t("aud.to_note_added"));
}

export async function copyTranscript(node: CanvasItem): Promise<void> {
  try {
    await writeClipboardText(text(node.transcript));
    toast(t("cv.res.text_copied"));
  } catch {
    toast(t("cv.res.copy_refused"));
  }
}

async function copyResult(r: GenResult): Promise<void> {
  try {
    await copyItemPicture({ id: r.id, type: "img", src: r.src });
    toast(t("cv.res.copied"));
  } catch {
    toast(t("cv.res.copy_refused"));
  }
}

async function revealResult(r: GenResult): Promise<void> {
  const path = await resultPath(r);
  if (!path) return toast(t("cv.no_file_on_disk"));
  try {
    await openerApi.revealItemInDir(path);
  } catch (e) {
    toast(t("common.reveal_failed_of", { v0: why(e) }));
  }
}

async function saveOutside(r: GenResult): Promise<void> {
  const path = await resultPath(r);
  if (!path) return toast(t("cv.no_file_out"));
  try {
    const dest = await storageApi.pickDirectory(cvText("res.save_out"));
    if (!dest) return;
    const out = await projfsApi.collect([path], dest);
    if (out.missing.length || !out.copied.length) return toast(t("cv.no_file_out"));
    const sep = out.dir.endsWith("/") ? "" : "/";
    toast(t("cv.save_out_done", { v0: `${out.dir}${sep}${out.copied[0]}` }));
  } catch (e) {
    toast(t("cv.save_out_failed", { v0: why(e) }));
  }
}

export function runResultAction(action: ResultAction, editor: BoardEditor, node: CanvasItem, r: GenResult): void {
  if (action === "put") return putResult(editor, node, r);
  if (action === "copy") void copyResult(r);
  else if (action === "toEdit") void sendToEdit(editor, r);
  else if (action === "reveal") void revealResult(r);
  else void saveOutside(r);
}
