// End-to-end tests drive the shown editor page (automation mode only).
import { isAutomation } from "../core/bridge";
import { toast } from "../frame/notices/toast";
import * as montage from "./montage";
import { setSelection, setTime, type EditorPage } from "./editorPages";
import { importPaths } from "./sources/importer";
import { interpretSource, resetSource, reverseClip } from "./sources/userJobs";
import { jobCards, subscribeJobCards } from "./sources/jobs";
import { copyCompOf, pasteCompInto } from "./comps/compMenu";

const seenCards = new Set<string>();
let watching = false;

type Op = (tl: montage.WorkingTimeline, ...args: unknown[]) => { tl: montage.WorkingTimeline; toast?: string };
type ProjectOp = (project: montage.MontageProject, ...args: unknown[]) => { project: montage.MontageProject; toast?: string };

// The operations that change the project beyond the working timeline.
const PROJECT_OPS = new Set(["precompose", "decompose", "createComposition", "renameComposition", "deleteComposition", "openComposition", "closeCompTab"]);

export function exposeEditorForTests(page: EditorPage): void {
  if (!isAutomation() || !window.__qnTest) return;
  if (!watching) {
    watching = true;
    subscribeJobCards((cards) => cards.forEach((c) => seenCards.add(c.name)));
  }
  (window.__qnTest as unknown as Record<string, unknown>).editor = {
    project: () => page.session.project(),
    timeline: () => page.session.timeline(),
    /** The import of the editor as if the file dialog had answered these paths. */
    importPaths: (paths: string[]) => importPaths(page, paths),
    interpret: (sourceId: string, fps: number | null) => interpretSource(page, sourceId, { fps, alpha: "straight", loops: 1 }),
    resetSource: (sourceId: string) => resetSource(page, sourceId),
    reverseClip: (clipId: string) => reverseClip(page, clipId),
    copyComp: (id: string) => copyCompOf(page, id),
    pasteComp: () => pasteCompInto(page),
    /** Names of every job card shown since the program started. */
    seenJobCards: () => [...seenCards],
    jobCards: () => jobCards().map((c) => ({ key: c.key, name: c.name, progress: c.progress, error: c.error })),
    /** Runs an edit of the montage entry on the working timeline and commits it. */
    run: (name: string, ...args: unknown[]) => {
      const op = (montage as unknown as Record<string, unknown>)[name];
      if (typeof op !== "function") return { ok: false, error: `unknown operation ${name}` };
      if (PROJECT_OPS.has(name)) {
        const before = page.session.project();
        const made = (op as ProjectOp)(before, ...args);
        const next = "project" in made ? made : { project: made as unknown as montage.MontageProject };
        if (next.toast) toast(next.toast);
        return { ok: next.project !== before ? page.session.commitProject(next.project) : false, toast: next.toast ?? null };
      }
      const out = (op as Op)(page.session.timeline(), ...args);
      if (out.toast) toast(out.toast);
      const ok = out.tl !== page.session.timeline() ? page.session.commit(out.tl) : false;
      return { ok, toast: out.toast ?? null };
    },
    undo: () => page.session.undo(),
    redo: () => page.session.redo(),
    select: (ids: string[]) => setSelection(page, ids),
    selection: () => page.selection,
    time: () => page.time,
    setTime: (t: number) => setTime(page, t),
  };
}
