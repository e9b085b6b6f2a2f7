// What the user can do with one result of a node: put it on the board, copy
// the picture, show its file or save a copy outside the project. Each action
// tells its outcome in a notice; none of them throws.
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

export type ResultAction = "put" | "copy" | "saveOut" | "reveal";

const why = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The menu of a result; `input` marks an input picture shown where the node has no result yet. */
export function resultActions(r: GenResult, { input = false, readOnly = false } = {}): ResultAction[] {
  const put: ResultAction[] = readOnly || input ? [] : ["put"];
  if (r.kind === "video" || r.kind === "audio") return [...put, "saveOut", "reveal"];
  return [...put, "copy", "reveal"];
}

export function putResult(editor: BoardEditor, node: CanvasItem, r: GenResult): void {
  try {
    const doc = editor.doc();
    const item = resultItem(node, r, doc.items, editor.newId(), cvText("run.generated"));
    if (!editor.board.commit({ ...doc, items: [...doc.items, item] })) throw new Error(cvText("res.refused"));
    toast(t("gen.added_to_canvas"));
  } catch (e) {
    toast(t("common.add_failed_c") + why(e));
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
  const path = text(r.path);
  if (!path) return toast(t("cv.no_file_on_disk"));
  try {
    await openerApi.revealItemInDir(path);
  } catch (e) {
    toast(t("common.reveal_failed_of", { v0: why(e) }));
  }
}

async function saveOutside(r: GenResult): Promise<void> {
  const path = text(r.path);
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
  else if (action === "reveal") void revealResult(r);
  else void saveOutside(r);
}
