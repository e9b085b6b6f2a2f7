// Nested compositions rendered first, each into a carrier file in the export
// folder that the parent then uses like any media file.
import { exportsApi } from "../../core/native/exports";
import { startExport, type ExportResult, type JobProgress } from "../../core/native/jobs";
import type { MontageProject, WorkingTimeline } from "../../montage";
import { buildExport, prepShare, prepUnits } from "../../montage/export/flatten";
import type { ExportIo } from "../../montage/export/io";
import { safeId, type ExportAdjust, type ExportClip } from "../../montage/export/records";
import { compLength, exportSpec, nestedSpecOpts, withFix, type ExportSpec } from "../../montage/export/spec";

/** Runs one native export: the landed job wrapper by default. */
export type Exporter = (args: { spec: ExportSpec; clips: ExportClip[]; adjust: ExportAdjust[] }, onProgress: JobProgress) => { job: string; promise: Promise<ExportResult> };

export const nativeExporter: Exporter = (args, onProgress) =>
  startExport({ spec: args.spec as unknown as Record<string, unknown>, clips: args.clips as unknown as Record<string, unknown>[], adjust: args.adjust as unknown as Record<string, unknown>[] }, onProgress);

export const nestedName = (id: string): string => `_nested-${safeId(id)}.mkv`;

/** The composition with the project's sources and bins, or null. */
export function compView(project: Pick<MontageProject, "timelines" | "sources" | "bins">, id: string): WorkingTimeline | null {
  const comp = project.timelines.find((c) => c.id === id);
  return comp ? { ...comp, sources: project.sources, bins: project.bins } : null;
}

/** Compositions the root uses through nested sources, each after the ones it uses; cycles are not entered. */
export function nestedOrder(project: Pick<MontageProject, "timelines" | "sources">, rootId: string): { order: string[]; cycles: string[] } {
  const order: string[] = [];
  const cycles: string[] = [];
  const open = new Set<string>();
  const done = new Set<string>();
  const visit = (id: string, root: boolean) => {
    if (open.has(id)) {
      if (!cycles.includes(id)) cycles.push(id);
      return;
    }
    if (done.has(id)) return;
    const comp = project.timelines.find((c) => c.id === id);
    if (!comp) return;
    open.add(id);
    for (const clip of comp.clips) {
      const src = project.sources.find((s) => s.id === clip.sourceId);
      if (src?.kind === "comp" && src.compId) visit(src.compId, false);
    }
    open.delete(id);
    done.add(id);
    if (!root) order.push(id);
  };
  visit(rootId, true);
  return { order, cycles };
}

/** Removes carriers (or other temporary files) from the export folder; a failure is ignored. */
export async function cleanNested(names: readonly string[]): Promise<void> {
  if (!names.length) return;
  try {
    await exportsApi.deleteTemp([...names]);
  } catch {
    // a carrier left behind is overwritten by the next run
  }
}

export interface NestedOptions {
  onProgress?: (ratio: number) => void;
  onJob?: (job: string | null) => void;
  made?: (name: string) => void;
  cancelled?: () => boolean;
  fix?: boolean;
  io?: ExportIo;
  run?: Exporter;
}

const weightOf = (view: WorkingTimeline) => Math.max(0.5, compLength(view) || 0.5);

export async function renderNested(project: MontageProject, rootId: string, o: NestedOptions = {}): Promise<{ paths: Record<string, string>; cycles: string[]; order: string[] }> {
  const { order, cycles } = nestedOrder(project, rootId);
  const views = order.map((id) => ({ id, view: compView(project, id) })).filter((v): v is { id: string; view: WorkingTimeline } => !!v.view);
  const W = views.reduce((s, v) => s + weightOf(v.view), 0) || 1;
  const paths: Record<string, string> = {};
  let U = 0;
  try {
    for (const { id, view: full } of views) {
      if (o.cancelled?.()) throw new Error("cancelled");
      const view = { ...full, range: null };
      const w = weightOf(view);
      const share = prepShare(prepUnits(view), w * (view.fps > 0 ? view.fps : 25));
      const built = await buildExport(view, { nested: paths, onProgress: (r) => o.onProgress?.((U + w * share * r) / W), ...(o.cancelled ? { cancelled: o.cancelled } : {}), ...(o.fix ? { fix: true } : {}), ...(o.io ? { io: o.io } : {}) });
      if (built.clips.length > 0) {
        const name = nestedName(id);
        o.made?.(name);
        const spec = withFix(exportSpec(view, nestedSpecOpts(name)), o.fix === true);
        const job = (o.run ?? nativeExporter)({ spec, clips: built.clips, adjust: built.adjust }, (r) => o.onProgress?.((U + w * (share + (1 - share) * r)) / W));
        o.onJob?.(job.job);
        paths[id] = (await job.promise).path;
      }
      U += w;
      o.onProgress?.(U / W);
    }
  } finally {
    o.onJob?.(null);
  }
  return { paths, cycles, order };
}
