// Which composition settings dialog is open (one at a time), and what its
// "ОК" does to the page: apply to the active composition or create one.
import { notify } from "../../frame";
import { translate } from "../../core/texts";
import { addMaterial, workingTimeline, writeBack } from "../../montage";
import type { EditorPage } from "../editorPages";
import { applyCompSettings, createFromSettings } from "./apply";
import { fromSource, workingCopyOf, type WorkingCopy } from "./settings";

export interface CompDialogState {
  page: EditorPage;
  mode: "edit" | "create";
  /** The media item the dialog was opened from ("Новая композиция из клипа…"). */
  sourceId: string | null;
  start: WorkingCopy;
}

type Listener = (state: CompDialogState | null) => void;
let open: CompDialogState | null = null;
const listeners = new Set<Listener>();

export const compDialogState = (): CompDialogState | null => open;
export function subscribeCompDialog(fn: Listener): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}
function publish(next: CompDialogState | null): void {
  open = next;
  for (const fn of [...listeners]) fn(next);
}

export function openCompDialog(page: EditorPage, mode: "edit" | "create", sourceId: string | null = null): void {
  const project = page.session.project();
  const active = project.timelines.find((c) => c.id === project.activeId) ?? null;
  if (mode === "edit" && !active) return;
  let start = mode === "edit" ? workingCopyOf(active) : workingCopyOf(active, "");
  const src = sourceId ? project.sources.find((s) => s.id === sourceId) : undefined;
  if (src) start = fromSource(start, src);
  publish({ page, mode, sourceId: src?.id ?? null, start });
}

export const closeCompDialog = (): void => publish(null);

/** The dialog's "ОК": nothing reaches the project before this. */
export function confirmCompDialog(state: CompDialogState, wc: WorkingCopy): boolean {
  const { page } = state;
  const project = page.session.project();
  publish(null);
  if (state.mode === "edit") {
    const id = project.activeId;
    if (!id) return false;
    const out = applyCompSettings(project, id, wc);
    if (!page.session.commitProject(out.project)) return false;
    const after = page.session.project();
    if (out.notice)
      notify(out.notice, "ok", {
        label: translate("editor.comp.undo"),
        fade: true,
        // Only while nothing was edited since.
        run: () => void (page.session.project() === after && page.session.undo()),
      });
    return true;
  }
  const made = createFromSettings(project, wc);
  let next = made.project;
  const src = state.sourceId ? next.sources.find((s) => s.id === state.sourceId) : undefined;
  if (src) {
    const tl = workingTimeline(next);
    const kind = src.hasVideo || src.kind === "still" || src.kind === "seq" ? "video" : "audio";
    const track = tl.tracks.find((t) => t.kind === kind);
    if (track) next = writeBack(next, addMaterial(tl, src.id, track.id, 0).tl);
  }
  if (!page.session.commitProject(next)) return false;
  page.selection = [];
  page.time = 0;
  return true;
}
