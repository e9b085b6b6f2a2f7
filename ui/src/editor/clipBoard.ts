// Copy, cut and paste of an editor page through the clip buffer that every
// edit page shares, with the system clipboard's sequence number telling
// whether the user copied something else outside since.
import type { Rec } from "../core/model/types";
import { machineApi } from "../core/native/shell";
import { appFilesStore, saveRows, type FilesStore } from "../files/filesStore";
import { rowProjectOf } from "../files/importPlan";
import { kindOf } from "../files/kinds";
import { mediaRowForProject } from "../files/mediaRowForProject";
import { toast } from "../frame/notices/toast";
import { clipBuffer, copyFromProject, cutSelection, pasteIntoProject, setClipBuffer, type ClipBuffer } from "./montage";
import type { EditorPage } from "./editorPages";
import { editText } from "./montage/texts";

let copiedSeq: number | null = null;

const seqNow = async (): Promise<number | null> => {
  try {
    return await machineApi.clipboardSeq();
  } catch {
    // An error counts as "not changed".
    return copiedSeq;
  }
};

export interface CopySource {
  projectId: string | null;
  name: string;
}

export async function copyClips(page: EditorPage, from: CopySource): Promise<boolean> {
  const buf = copyFromProject(page.session.project(), page.selection, from);
  if (!buf) return false;
  setClipBuffer(buf);
  copiedSeq = await seqNow();
  return true;
}

export async function cutClips(page: EditorPage, from: CopySource): Promise<boolean> {
  const buf = copyFromProject(page.session.project(), page.selection, from);
  const out = cutSelection(page.session.timeline(), page.selection, from);
  if (!buf || !page.session.commit(out.tl)) return false;
  setClipBuffer(buf);
  copiedSeq = await seqNow();
  return true;
}

const SOURCE_KINDS = new Set(["video", "image", "audio"]);

/** Paths of media files copied outside since the editor's last copy. */
export async function pastedFilePaths(): Promise<string[]> {
  const seq = await seqNow();
  if (seq === copiedSeq) return [];
  try {
    return (await machineApi.readClipboardFilePaths()).filter((p) => SOURCE_KINDS.has(kindOf(p)));
  } catch {
    return [];
  }
}

/**
 * Imports files from the system clipboard as sources and answers how many
 * were added. The import belongs to the editor's sources part; until it is
 * there none are taken and the paste goes on with the clip buffer.
 */
async function importPastedFiles(_page: EditorPage, _paths: readonly string[]): Promise<number> {
  return 0;
}

/** The object a page belongs to, and the document store its media rows live in. */
export interface PasteTarget {
  obj: Rec;
  store?: FilesStore;
}

/**
 * How files of another project come into this one. The dialog "Файлы из
 * другой задачи" that offers copying or linking belongs to the composition
 * settings; until it is there they are linked: the rows made for this project
 * point at the same files.
 */
async function foreignFilesChoice(_buf: ClipBuffer, _target: PasteTarget): Promise<"link" | "copy" | null> {
  return "link";
}

/**
 * A buffer copied in another project with its media rows mapped into the
 * target's project; rows made fresh for it are added to the document's media.
 * Null when the user turned the files down.
 */
export async function mapForeignMedia(buf: ClipBuffer | null, target: PasteTarget): Promise<ClipBuffer | null> {
  const store = target.store ?? appFilesStore;
  const doc = store.doc();
  if (!buf || !doc || buf.projectId === rowProjectOf(doc, target.obj)) return buf;
  if (!buf.sources.some((s) => s.mediaId)) return buf;
  if ((await foreignFilesChoice(buf, target)) === null) return null;
  const fresh: Rec[] = [];
  const ids = new Map<string, string>();
  for (const s of buf.sources) {
    if (!s.mediaId || ids.has(s.mediaId)) continue;
    const found = mediaRowForProject(doc, target.obj, s.mediaId);
    if (!found) continue;
    ids.set(s.mediaId, String(found.row.id));
    if (found.fresh) fresh.push(found.row);
  }
  saveRows(store, fresh);
  return { ...buf, sources: buf.sources.map((s) => (s.mediaId && ids.has(s.mediaId) ? { ...s, mediaId: ids.get(s.mediaId)! } : s)) };
}

/** Ctrl+V: the buffer at the playhead; the pasted clips become the selection. */
export async function pasteIntoPage(page: EditorPage, timecode?: (t: number) => string, target?: PasteTarget): Promise<boolean> {
  if (page.readOnly) return page.session.commit(page.session.timeline());
  const files = await pastedFilePaths();
  const imported = files.length ? await importPastedFiles(page, files) : 0;
  if (imported > 0) {
    toast(editText("clipboard_files", imported));
    return true;
  }
  const buf = target ? await mapForeignMedia(clipBuffer(), target) : clipBuffer();
  if (target && buf === null && clipBuffer() !== null) return false;
  const out = pasteIntoProject(page.session.project(), buf, page.time, timecode);
  if (out.toast) toast(out.toast);
  if (!out.ids.length || !page.session.commitProject(out.project)) return false;
  page.selection = out.ids;
  return true;
}
