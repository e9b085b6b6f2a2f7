// End-to-end tests drive the shown editor page (automation mode only).
import { isAutomation } from "../core/bridge";
import { toast } from "../frame";
import * as montage from "../montage";
import { askPrecompose } from "./PrecomposeDialog";
import { freezeClipAtPlayhead, reverseClip, timeRemapClip } from "./clipCommands";
import { setSelection, setTime, type EditorPage } from "./editorPages";
import { importPaths } from "./sources/importer";
import { interpretSource, resetSource } from "./sources/userJobs";
import { jobCards, subscribeJobCards } from "./sources/jobs";
import { copyCompOf, pasteCompInto } from "./comps/compMenu";
import { generatorImage, titleLayout } from "../montage/effects";
import { exportFrame } from "./export/frame";
import { buildExport } from "../montage/export/flatten";
import { compView } from "./export/nested";
import { DEFAULT_EXPORT_OPTIONS, exportLength, exportSpec, specOptsOf } from "../montage/export/spec";
import { viewerTestHook } from "./viewer/viewerState";
import { pendingFormatAsk } from "./formatQuestion";
import { getUiPrefs } from "../core/settings/ui";

const seenCards = new Set<string>();
let watching = false;

type Op = (tl: montage.WorkingTimeline, ...args: unknown[]) => { tl: montage.WorkingTimeline; toast?: string };
type ProjectOp = (project: montage.MontageProject, ...args: unknown[]) => { project: montage.MontageProject; toast?: string };

// The operations that change the project beyond the working timeline.
const PROJECT_OPS = new Set(["precompose", "decompose", "createComposition", "renameComposition", "deleteComposition", "openComposition", "closeCompTab"]);

// Edits that ask the user or start outside work go through the page's commands.
const ASKED: Record<string, (page: EditorPage, id: string) => Promise<boolean>> = {
  timeRemapOn: timeRemapClip,
  freezeAtPlayhead: freezeClipAtPlayhead,
  toggleReverse: reverseClip,
};

export function exposeEditorForTests(page: EditorPage): void {
  if (!isAutomation() || !window.__qnTest) return;
  if (!watching) {
    watching = true;
    subscribeJobCards((cards) => cards.forEach((c) => seenCards.add(c.name)));
  }
  (window.__qnTest as unknown as Record<string, unknown>).editor = {
    project: () => page.session.project(),
    viewer: viewerTestHook(page.key),
    timeline: () => page.session.timeline(),
    /** The stored dock state of both modes. */
    dockPrefs: () => ({ cut: getUiPrefs().editDock, fx: getUiPrefs().editDockAe }),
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
      const asked = ASKED[name];
      if (asked) return asked(page, String(args[0])).then((ok) => ({ ok, toast: null }));
      // One snapshot: each call of timeline() makes a fresh working timeline.
      const from = page.session.timeline();
      const out = (op as Op)(from, ...args);
      if (out.toast) toast(out.toast);
      const ok = out.tl !== from ? page.session.commit(out.tl) : false;
      return { ok, toast: out.toast ?? null };
    },
    /** Commits a whole project as one edit. */
    commitProject: (project: montage.MontageProject) => page.session.commitProject(project),
    exportFrame: (setting?: Record<string, unknown>) => exportFrame(page, setting),
    /** A composition flattened with the default settings, and how long the flattening took. */
    flatten: async (compId: string, name: string, nested?: Record<string, string>) => {
      const view = compView(page.session.project(), compId);
      if (!view) return null;
      const t0 = performance.now();
      const built = await buildExport(view, nested ? { nested } : {});
      const ms = performance.now() - t0;
      const spec = exportSpec(view, specOptsOf(DEFAULT_EXPORT_OPTIONS, view, { hw: null, total: exportLength(view), name }));
      return { ms, spec, clips: built.clips, adjust: built.adjust, dropped: built.dropped, skipped: built.skipped };
    },
    /** Whether an edit just made asks about the composition's format (asked as the edit commits, shown a render later). */
    formatAsked: () => pendingFormatAsk() !== null,
    undo: () => page.session.undo(),
    redo: () => page.session.redo(),
    select: (ids: string[]) => setSelection(page, ids),
    /** Opens the dialog "Новая композиция" for the selection. */
    askPrecompose: () => askPrecompose(page),
    selection: () => page.selection,
    time: () => page.time,
    setTime: (t: number) => setTime(page, t),
    /** A title drawn as the viewer gets it, with the line widths its layout measured. */
    titleImage: (gen: Record<string, unknown>, w: number, h: number) => {
      const ctx = document.createElement("canvas").getContext("2d")!;
      const layout = titleLayout(ctx, gen, String(gen.text ?? ""));
      return { url: generatorImage(gen, w, h), widths: layout.widths, font: layout.font };
    },
  };
}
