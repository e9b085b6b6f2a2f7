// Clip commands of an edit page that need the user or outside work besides
// the edit itself: the time remap whose conversion is only approximate asks
// first, and turning reverse on asks for a reversed copy of the stretch.
import { confirmDialog, toast } from "../frame";
import { requestReversedCopy } from "./sources/userJobs";
import { freezeAtPlayhead, timeRemapOn, toggleReverse, type OpResult, type RemapResult, type WorkingTimeline } from "../montage";
import { editText } from "../montage/texts";
import type { EditorPage } from "./editorPages";

/** Commits an edit of `from` after its toast; false when it changed nothing or was refused. */
export function commitEdit(page: EditorPage, from: WorkingTimeline, out: OpResult): boolean {
  if (out.toast) toast(out.toast);
  return out.tl !== from && page.session.commit(out.tl);
}

/** An approximate conversion into remap keys goes ahead only when the user agrees. */
export async function commitRemap(page: EditorPage, edit: (tl: WorkingTimeline) => RemapResult): Promise<boolean> {
  const before = page.session.project();
  const from = page.session.timeline();
  const out = edit(from);
  if (out.inexact && out.tl !== from) {
    const ok = await confirmDialog({ title: editText("remap_inexact_title"), message: editText("remap_inexact"), confirmLabel: editText("remap_inexact_ok"), tone: "accent" });
    // The project may have changed while the question was open; then nothing is converted.
    if (!ok || page.session.project() !== before) return false;
  }
  return commitEdit(page, from, out);
}

export function timeRemapClip(page: EditorPage, id: string): Promise<boolean> {
  return commitRemap(page, (tl) => timeRemapOn(tl, id));
}

export function freezeClipAtPlayhead(page: EditorPage, id: string): Promise<boolean> {
  return commitRemap(page, (tl) => freezeAtPlayhead(tl, id, page.time));
}

/** Toggles reverse; a copy asked for lands in the clip when it is ready, without an undo step of its own. */
export async function reverseClip(page: EditorPage, id: string): Promise<boolean> {
  const from = page.session.timeline();
  const out = toggleReverse(from, id);
  if (!commitEdit(page, from, out)) return false;
  if (out.needsCopy) void requestReversedCopy(page, id);
  return true;
}
