// A library item's file moved into a folder of the work on disk, with its row
// following it there. Only a file the program keeps is moved: one stored with
// the work, or one already copied under the work's folder. A file the row
// only links to stays where the user keeps it. A generated picture's side
// file, which the program wrote beside it, goes along under the picture's name.
import { libraryPathForRow, noteLibraryRow } from "../core/media/refs";
import type { Rec } from "../core/model/types";
import { projfsApi } from "../core/native/projfs";
import { appFilesStore, patchRow, type FilesStore } from "./filesStore";
import { joinPath, keyUnder, lastPart, parentPath, pathKey } from "./pathKey";
import { workFolder } from "./workObject";

/** Where the file is after the call, and whether it moved; or why nothing was done. */
export type MoveAnswer = { path: string; moved: boolean } | { error: string };

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const why = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The file's place when the program may move it; null for a file the row only links to. */
function ownedSource(row: Rec, root: string): string | null {
  const ext = text(row.extPath);
  if (ext === "") return "";
  if (ext.toLowerCase().endsWith(".qnlink")) return null;
  return keyUnder(pathKey(ext), pathKey(root)) ? ext : null;
}

/**
 * The side file "{picture}.json" follows its picture and takes the name the
 * picture got there. The picture has moved already, so a side file that
 * cannot follow stays where it was, whole.
 */
async function moveSideFile(src: string, placed: string): Promise<void> {
  try {
    const side = `${src}.json`;
    if ((await projfsApi.stamp(side)) === null) return;
    const moved = await projfsApi.moveFile(side, parentPath(placed));
    const name = `${lastPart(placed)}.json`;
    if (lastPart(moved) !== name) await projfsApi.rename(moved, name);
  } catch {
    // Only the note about how the picture was made is out of step.
  }
}

export async function moveMediaInto(obj: Rec, mediaId: string, folder: readonly string[], opts: { store?: FilesStore } = {}): Promise<MoveAnswer> {
  const store = opts.store ?? appFilesStore;
  try {
    const doc = store.doc();
    const row = doc?.media.find((r) => r.id === mediaId && r.gone !== true);
    if (!doc || !row) return { error: "no-row" };
    const root = await workFolder(doc, obj);
    if (!root) return { error: "no-root" };
    const owned = ownedSource(row, root);
    if (owned === null) return { path: text(row.extPath), moved: false };
    const src = owned || (await libraryPathForRow(row));
    const placed = await projfsApi.moveFile(src, folder.reduce(joinPath, root));
    if (pathKey(placed) === pathKey(src)) return { path: src, moved: false };
    // The row follows only when nothing else pointed it elsewhere meanwhile.
    const was = text(row.extPath);
    patchRow(store, mediaId, (r) => (text(r.extPath) === was ? { ...r, extPath: placed } : null));
    const now = store.doc()?.media.find((r) => r.id === mediaId);
    if (now) noteLibraryRow(now);
    if (row.gen) await moveSideFile(src, placed);
    return { path: placed, moved: true };
  } catch (e) {
    return { error: why(e) };
  }
}
