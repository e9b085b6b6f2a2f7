// Copy, cut and paste of an editor page through the clip buffer that every
// edit page shares, with the system clipboard's sequence number telling
// whether the user copied something else outside since.
import { machineApi } from "../core/native/shell";
import { toast } from "../frame/notices/toast";
import { clipBuffer, copyFromProject, cutSelection, pasteIntoProject, setClipBuffer } from "./montage";
import type { EditorPage } from "./editorPages";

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

/** File paths copied outside since the editor's last copy; importing them belongs to the sources part. */
export async function pastedFilePaths(): Promise<string[]> {
  const seq = await seqNow();
  if (seq === copiedSeq) return [];
  try {
    return await machineApi.readClipboardFilePaths();
  } catch {
    return [];
  }
}

/** Ctrl+V: the buffer at the playhead; the pasted clips become the selection. */
export async function pasteIntoPage(page: EditorPage, timecode?: (t: number) => string): Promise<boolean> {
  if (page.readOnly) return page.session.commit(page.session.timeline());
  const out = pasteIntoProject(page.session.project(), clipBuffer(), page.time, timecode);
  if (out.toast) toast(out.toast);
  if (!out.ids.length || !page.session.commitProject(out.project)) return false;
  page.selection = out.ids;
  return true;
}
