// Copy, cut and paste of an editor page through the clip buffer that every
// edit page shares, with the system clipboard's sequence number telling
// whether the user copied something else outside since.
import { machineApi } from "../core/native/shell";
import { kindOf } from "../core/media/kinds";
import { toast } from "../frame";
import { clipBuffer, copyFromProject, cutSelection, pasteIntoProject, setClipBuffer } from "../montage";
import type { EditorPage } from "./editorPages";
import type { ClipBuffer } from "../montage";
import { bringOutsideFiles, pageObject, projectIdOf } from "./comps/compMenu";
import { rowForProject } from "./comps/otherFiles";
import { importPaths } from "./sources/importer";
import { editText } from "../montage/texts";
import { setCopiedEffects } from "./timeline/effectsBuffer";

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
  // The paste pastes what was copied last.
  setCopiedEffects(null);
  copiedSeq = await seqNow();
  return true;
}

export async function cutClips(page: EditorPage, from: CopySource): Promise<boolean> {
  const buf = copyFromProject(page.session.project(), page.selection, from);
  const out = cutSelection(page.session.timeline(), page.selection, from);
  if (!buf || !page.session.commit(out.tl)) return false;
  setClipBuffer(buf);
  setCopiedEffects(null);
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

/** The buffer's media rows as this object's: files from another object come through "Файлы из другой задачи". */
async function bufferHere(page: EditorPage, buf: ClipBuffer | null): Promise<ClipBuffer | null | undefined> {
  const object = pageObject(page);
  const projectId = projectIdOf(object);
  if (!buf || buf.projectId === projectId) return buf;
  const ids = buf.sources.map((s) => s.mediaId).filter((m): m is string => !!m);
  const imported = await bringOutsideFiles(object, buf.projectId, buf.name, ids);
  if (!imported) return undefined;
  const rowFor = (m: string) => imported.get(m) ?? rowForProject(object, m);
  return { ...buf, sources: buf.sources.map((s) => (s.mediaId ? { ...s, mediaId: rowFor(s.mediaId) } : s)) };
}

/** Ctrl+V: the buffer at the playhead; the pasted clips become the selection. */
export async function pasteIntoPage(page: EditorPage, timecode?: (t: number) => string): Promise<boolean> {
  if (page.readOnly) return page.session.commit(page.session.timeline());
  const files = await pastedFilePaths();
  if (files.length && pageObject(page)) {
    await importPaths(page, files);
    toast(editText("clipboard_files", files.length));
    return true;
  }
  const buf = await bufferHere(page, clipBuffer());
  if (buf === undefined) return false;
  const out = pasteIntoProject(page.session.project(), buf, page.time, timecode);
  if (out.toast) toast(out.toast);
  if (!out.ids.length || !page.session.commitProject(out.project)) return false;
  page.selection = out.ids;
  return true;
}
