// The export driver: nested compositions rendered, the composition
// flattened, its settings made and one native export run, all through one
// queue so that two runs never write or delete each other's files.
import { cancelJob } from "../../core/native/jobs";
import type { MontageProject, WorkingTimeline } from "../montage";
import { buildExport, prepShare, prepUnits } from "./flatten";
import { nativeExportIo, type ExportIo } from "./io";
import { cleanNested, compView, nativeExporter, nestedOrder, renderNested, type Exporter } from "./nested";
import type { DroppedClip } from "./records";
import { compLength, exportLength, exportSpec, specOptsOf, type ExportOptions, type SpecOptions } from "./spec";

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
}

export interface RunResult {
  path: string;
  fell_back: boolean;
  encoder: string;
  smart_note: string;
  skipped: string[];
  dropped: DroppedClip[];
  cycles: string[];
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
    const built = await buildExport(view, { nested: nested.paths, io, onProgress: (r) => mainProgress(share * r), cancelled: () => state.cancelled });
    if (state.cancelled) throw new Error("cancelled");
    if (built.clips.length === 0) throw new Error("empty");
    const total = exportLength(view);
    const specOpts = o.spec ?? specOptsOf(o.options!, view, { hw: o.hw ?? null, total, name: o.name ?? "export" });
    const spec = exportSpec(view, specOpts);
    const job = (o.run ?? nativeExporter)({ spec, clips: built.clips, adjust: built.adjust }, (r) => mainProgress(share + (1 - share) * r));
    onJob(job.job);
    if (state.cancelled) void cancelJob(job.job);
    const answer = await job.promise;
    const skipped = [...built.skipped, ...nested.cycles.map((id) => project.timelines.find((c) => c.id === id)?.name ?? id)];
    return { path: answer.path, fell_back: answer.fell_back, encoder: answer.encoder, smart_note: answer.smart_note, skipped, dropped: built.dropped, cycles: nested.cycles };
  } finally {
    onJob(null);
    await cleanNested([...made, ...names]);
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
