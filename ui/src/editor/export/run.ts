// The export driver: nested compositions rendered, the composition
// flattened, its settings made and one native export run, all through one
// queue so that two runs never write or delete each other's files.
import { engineFlag } from "../../core/model/defaults";
import { cancelJob } from "../../core/native/jobs";
import type { MontageProject, WorkingTimeline } from "../../montage";
import { buildExport, prepShare, prepUnits } from "../../montage/export/flatten";
import { nativeExportIo, type ExportIo } from "../../montage/export/io";
import { cleanNested, compView, nativeExporter, nestedOrder, renderNested, type Exporter } from "./nested";
import type { DroppedClip, ExportAdjust, ExportClip } from "../../montage/export/records";
import { GPU_ONLY_CODECS, keysOf, nativeRefusal, planNative, startNative } from "../../media/plan/gpuRoute";
import { compLength, exportLength, exportSpec, specOptsOf, withFix, type ExportOptions, type ExportSpec, type SpecOptions } from "../../montage/export/spec";

export type RunKind = "user" | "frame" | "cache";

export interface RunOptions {
  kind?: RunKind;
  /** The dialog's options; with them `name` and `hw` make the settings. */
  options?: ExportOptions;
  hw?: string | null;
  name?: string;
  /** Fixed settings instead of the dialog's (frames, view-cache chunks). */
  spec?: SpecOptions;
  /** The composition as exported: the whole of it, a chunk, one frame. */
  view?: (v: WorkingTimeline) => WorkingTimeline;
  onProgress?: (ratio: number) => void;
  onJob?: (job: string | null) => void;
  io?: ExportIo;
  run?: Exporter;
  /** The settings whose `export` engine switch sends the export through the GPU. */
  settings?: unknown;
  /** The GPU export; the native one unless a test gives its own. */
  gpu?: typeof startNative;
}

export interface RunResult {
  path: string;
  fell_back: boolean;
  encoder: string;
  smart_note: string;
  skipped: string[];
  dropped: DroppedClip[];
  cycles: string[];
  /** "gpu" when the GPU export made the file. */
  route: "gpu" | "ffmpeg";
  /** Why a GPU export asked for went through ffmpeg_export instead; empty otherwise. */
  gpu_note: string;
}

export interface RunHandle {
  promise: Promise<RunResult>;
  cancel: () => void;
}

/** Writes through `io` and notes every name, so that the run can remove them afterwards. */
function notingIo(io: ExportIo, names: string[]): ExportIo {
  return {
    ...io,
    save: async (name, url) => {
      const path = await io.save(name, url);
      names.push(name);
      return path;
    },
    link: async (from, to) => {
      const path = await io.link(from, to);
      names.push(to);
      return path;
    },
  };
}

interface Queued {
  kind: RunKind;
  cancel: () => void;
}

let running: Queued | null = null;
let tail: Promise<unknown> = Promise.resolve();

/** The kind of the run in progress, or null. */
export const runningKind = (): RunKind | null => running?.kind ?? null;

async function runOnce(project: MontageProject, compId: string, o: RunOptions, state: { cancelled: boolean; job: string | null }): Promise<RunResult> {
  const names: string[] = [];
  const made: string[] = [];
  const io = notingIo(o.io ?? nativeExportIo, names);
  const onJob = (job: string | null) => {
    state.job = job;
    o.onJob?.(job);
  };
  const full = compView(project, compId);
  if (!full) throw new Error("no composition");
  const view = o.view ? o.view(full) : full;
  const mainWeight = Math.max(0.5, exportLength(view));
  const nestedWeight = nestedOrder(project, compId).order.reduce((sum, id) => {
    const v = compView(project, id);
    return sum + (v ? Math.max(0.5, compLength(v)) : 0);
  }, 0);
  try {
    const nested = await renderNested(project, compId, {
      onProgress: (r) => o.onProgress?.((r * nestedWeight) / (nestedWeight + mainWeight)),
      onJob,
      made: (n) => made.push(n),
      cancelled: () => state.cancelled,
      io,
      ...(o.run ? { run: o.run } : {}),
    });
    if (state.cancelled) throw new Error("cancelled");
    const base = nestedWeight / (nestedWeight + mainWeight);
    const share = prepShare(prepUnits(view), mainWeight * (view.fps > 0 ? view.fps : 25));
    const mainProgress = (r: number) => o.onProgress?.(base + (1 - base) * r);
    const gpu = engineFlag(o.settings, "export");
    const built = await buildExport(view, { nested: nested.paths, io, onProgress: (r) => mainProgress(share * r), cancelled: () => state.cancelled, ...(gpu ? { fix: true, keys: true } : {}) });
    if (state.cancelled) throw new Error("cancelled");
    if (built.clips.length === 0) throw new Error("empty");
    const total = exportLength(view);
    const specOpts = o.spec ?? specOptsOf(o.options!, view, { hw: o.hw ?? null, total, name: o.name ?? "export" });
    const spec = withFix(exportSpec(view, specOpts), gpu);
    const skipped = [...built.skipped, ...nested.cycles.map((id) => project.timelines.find((c) => c.id === id)?.name ?? id)];
    const rest = { skipped, dropped: built.dropped, cycles: nested.cycles };
    const progress = (r: number) => mainProgress(share + (1 - share) * r);
    let gpuNote = "";
    if (gpu && built.doc) {
      const tried = await gpuRun({ ...o, gpu: o.gpu ?? startNative }, built.doc, built, spec, state, onJob, progress);
      if ("path" in tried) return { ...tried, ...rest, route: "gpu", gpu_note: "" };
      gpuNote = tried.reason;
    }
    // Formats only the GPU export writes cannot fall back.
    if (gpu && GPU_ONLY_CODECS.includes(specOpts.codec)) throw new Error(gpuNote || "no GPU export");
    const job = (o.run ?? nativeExporter)({ spec, clips: built.clips, adjust: built.adjust }, progress);
    onJob(job.job);
    if (state.cancelled) void cancelJob(job.job);
    const answer = await job.promise;
    return { path: answer.path, fell_back: answer.fell_back, encoder: answer.encoder, smart_note: answer.smart_note, ...rest, route: "ffmpeg", gpu_note: gpuNote };
  } finally {
    onJob(null);
    await cleanNested([...made, ...names]);
  }
}

type GpuTry = { path: string; fell_back: boolean; encoder: string; smart_note: string } | { reason: string };

/** The GPU route: planned, then run; a refusal of the plan or of the native side answers its reason. */
async function gpuRun(
  o: RunOptions & { gpu: typeof startNative },
  doc: WorkingTimeline,
  built: { clips: ExportClip[]; adjust: ExportAdjust[] },
  spec: ExportSpec,
  state: { cancelled: boolean },
  onJob: (job: string | null) => void,
  progress: (r: number) => void,
): Promise<GpuTry> {
  const keys = keysOf(built.clips);
  const plan = await planNative({ doc, spec, keys, settings: o.settings, cancelled: () => state.cancelled });
  if (!plan.ok) return { reason: plan.reason };
  const run = o.gpu({ prep: { doc, clips: built.clips, adjust: built.adjust, keys }, spec, bits: spec.depth || 8, settings: o.settings, onProgress: progress, cancelled: () => state.cancelled });
  onJob(run.job);
  try {
    const a = await run.promise;
    return { path: a.path, fell_back: a.fell_back, encoder: a.encoder, smart_note: a.note };
  } catch (e) {
    const refusal = nativeRefusal(e);
    if (refusal) return { reason: refusal };
    throw e;
  }
}

/** Queues one export run; a user's export first stops a running view-cache chunk. */
export function runExport(project: MontageProject, compId: string, o: RunOptions = {}): RunHandle {
  const kind = o.kind ?? "user";
  const state = { cancelled: false, job: null as string | null };
  const cancel = () => {
    state.cancelled = true;
    if (state.job) void cancelJob(state.job);
  };
  if (kind !== "cache" && running?.kind === "cache") running.cancel();
  const mine: Queued = { kind, cancel };
  const promise = tail.then(async () => {
    if (state.cancelled) throw new Error("cancelled");
    running = mine;
    try {
      return await runOnce(project, compId, o, state);
    } finally {
      running = null;
    }
  });
  tail = promise.catch(() => undefined);
  return { promise, cancel };
}
