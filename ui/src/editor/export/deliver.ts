// The export dialog's state: which page it is open for, the options kept for
// the run of the application, the run in progress and its outcome.
import { ffmpegApi, mediaApi, type FfmpegStatus } from "../../core/native/media";
import { appStore } from "../../core/store/appStore";
import type { EditorPage } from "../editorPages";
import { translate } from "../../core/texts";
import { toast } from "../../frame";
import { engineFlag } from "../../core/model/defaults";
import { cacheFits, candidates, CODECS, type CodecDef, type EncoderTestCache } from "../../montage/export/codecs";
import { GPU_ONLY_CODECS } from "../../media/plan/gpuRoute";
import { mayReplace } from "./replace";
import { progressPacer } from "../../core/native/progressStep";
import { runExport, type RunHandle, type RunResult } from "./run";
import { DEFAULT_EXPORT_OPTIONS, type ExportOptions } from "../../montage/export/spec";

export type DeliverRun =
  | { phase: "idle" }
  | { phase: "running"; ratio: number; handle: RunHandle }
  | { phase: "done"; result: RunResult }
  | { phase: "failed"; error: string }
  | { phase: "cancelled" };

export interface DeliverState {
  page: EditorPage;
  compId: string;
  options: ExportOptions;
  /** Export the work area (when the composition has one) or the whole composition. */
  workArea: boolean;
  name: string;
  run: DeliverRun;
  status: FfmpegStatus | null;
  /** The hardware encoders that passed the encoder test, or null before one. */
  tested: string[] | null;
  testing: boolean;
  /** Waiting for the user to say whether an earlier file may be replaced. */
  asking?: boolean;
  /** Closing the dialog while it runs only hides it: the export goes on. */
  shown: boolean;
}

let kept: ExportOptions = { ...DEFAULT_EXPORT_OPTIONS };
let testCache: EncoderTestCache | null = null;
let state: DeliverState | null = null;
const listeners = new Set<(s: DeliverState | null) => void>();

export const deliverState = (): DeliverState | null => state;
/** The options the dialog keeps, which a composition added to the render queue takes. */
export const keptDeliverOptions = (): ExportOptions => kept;
/** The hardware encoders that passed the last encoder test, or null before one. */
export const testedEncoders = (): readonly string[] | null => testCache?.ok ?? null;
export function subscribeDeliver(fn: (s: DeliverState | null) => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}
function publish(next: DeliverState | null): void {
  state = next;
  for (const fn of [...listeners]) fn(next);
}
const patch = (p: Partial<DeliverState>) => state && publish({ ...state, ...p });

/** The formats offered: the engine export's own formats only while that export is on. */
export function offeredFormats(): CodecDef[] {
  const gpu = engineFlag(appStore.getState().data?.settings, "export");
  return CODECS.filter((c) => !c.internal || (gpu && GPU_ONLY_CODECS.includes(c.id)));
}

/** Opens the dialog on the page's active composition. */
export function openDeliver(page: EditorPage): boolean {
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId);
  if (!comp) return false;
  if (state?.run.phase === "running") return patch({ shown: true }), true;
  publish({ page, compId: comp.id, options: kept, workArea: !!comp.range, name: comp.name || "export", run: { phase: "idle" }, status: null, tested: null, testing: false, shown: true });
  void ffmpegApi.status().then(
    (status) => state?.page === page && patch({ status }),
    () => state?.page === page && patch({ status: { available: false, ffmpeg: null, ffprobe: null, version: null, origin: null, encoders: [], sw: [], error: null } }),
  );
  return true;
}

export function closeDeliver(): void {
  if (state?.run.phase === "running") patch({ shown: false });
  else publish(null);
}

/** A run that ended while the dialog was hidden says so in a toast. */
function tellHidden(run: DeliverRun): void {
  if (!state || state.shown) return;
  if (run.phase === "done") toast(translate("deliver.done" as never, { v0: run.result.path }));
  else if (run.phase === "failed") toast(translate("deliver.failed" as never, { v0: run.error }));
  publish(null);
}

export function setDeliverOptions(options: ExportOptions): void {
  kept = options;
  patch({ options });
}

export const setDeliverField = (p: Partial<Pick<DeliverState, "workArea" | "name">>): void => void patch(p);

/** Runs the encoder test once per program version, tool and list of encoders. */
export async function testEncoders(version: string): Promise<void> {
  const s = state;
  if (!s?.status) return;
  const asked = candidates(s.status.encoders);
  if (testCache && cacheFits(testCache, version, s.status.ffmpeg, asked)) return void patch({ tested: [...testCache.ok] });
  patch({ testing: true });
  const ok: string[] = [];
  for (const name of asked) if (await mediaApi.testEncoder(name).catch(() => false)) ok.push(name);
  testCache = { version, ffmpeg: s.status.ffmpeg, asked, ok };
  patch({ tested: ok, testing: false });
}

/** Starts the export with the dialog's settings, once an earlier file of its name may be replaced. */
export async function startDeliver(hw: string | null): Promise<void> {
  if (!state || state.run.phase === "running" || state.asking) return;
  patch({ asking: true });
  const go = await mayReplace(state.name, state.options.codec);
  patch({ asking: false });
  const s = state;
  if (!go || !s || s.run.phase === "running") return;
  const pace = progressPacer();
  const handle = runExport(s.page.session.project(), s.compId, {
    options: s.options,
    hw,
    name: s.name,
    view: (v) => (s.workArea ? v : { ...v, range: null }),
    settings: appStore.getState().data?.settings,
    onProgress: (ratio) => {
      const run = state?.run;
      const shown = pace(ratio);
      if (shown !== null && run?.phase === "running") patch({ run: { ...run, ratio: Math.max(0, shown) } });
    },
  });
  patch({ run: { phase: "running", ratio: 0, handle } });
  const end = (run: DeliverRun) => {
    patch({ run });
    tellHidden(run);
  };
  handle.promise.then(
    (result) => end({ phase: "done", result }),
    (e: unknown) => {
      const error = e instanceof Error ? e.message : String(e);
      end(error === "cancelled" ? { phase: "cancelled" } : { phase: "failed", error });
    },
  );
}

export function cancelDeliver(): void {
  if (state?.run.phase === "running") state.run.handle.cancel();
}
