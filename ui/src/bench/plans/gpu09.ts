// Every golden and composition scene exported twice, through the encoder and
// through the native GPU export, for comparing the outputs; a 4K export both
// ways, a native 4K export cancelled after 3 s, and an effect the native
// route lacks, which must fall back.
import { cancelJob, startJob } from "../../core/native/jobs";
import type { GpuExportFinished } from "../../core/native/gpuExport";
import { uid } from "../../core/model/uid";
import { appStore } from "../../core/store";
import { compView, renderNested } from "../../editor";
import { keysOf, planNative, startNative } from "../../media/plan/gpuRoute";
import { effectDef } from "../../montage/effects/registry";
import { buildExport } from "../../montage/export/flatten";
import { exportSpec, type ExportSpec } from "../../montage/export/spec";
import { loadProject } from "../../montage/project";
import type { WorkingTimeline } from "../../montage/types";
import { errorText, isoNow, sleep } from "../io";
import { mergeFlags, readFlags } from "../flags";
import { baseName, mediaFiles } from "../media";
import { partRunner, type PartReport } from "../parts";
import { listenPageErrors, quietStore } from "../quiet";
import { gpuStat, powerStat } from "../measure/probes";
import { compScenes, goldenMontageScenes, type MontageScene } from "../scenes/golden";
import type { TimelineDoc } from "../scenes/timelines";
import { benchCleanup, goldenMediaRow } from "../scenes/open";
import { allowAsset, specOptions } from "./exports";
import { fourKDoc, registerGolden } from "./golden";

export const GPU09_FILE = "gpu09-report.json";
export const FOURK_NAME = "clip-3840x2160-60s.mp4";

type Rec = Record<string, unknown>;

export interface RunOptions {
  native: boolean;
  name: string;
  codec?: string;
  hw?: string | null;
  cancelAfterMs?: number;
  nested?: Record<string, string>;
}

/** The record of a finished run: the native plan (null on the encoder route) and what the answer said. */
export function runRecord(plan: unknown, ms: number, answer: Partial<GpuExportFinished> & { path?: string }): Rec {
  return { plan, ms, path: answer.path ?? null, encoder: answer.encoder ?? null, fellBack: answer.fell_back ?? null, native: answer.native ?? null, note: answer.note ?? "" };
}

/** The record of an export, timed when its answer has come, not when it was started. */
export async function recordWhenDone(plan: unknown, ms: () => number, answer: Promise<Partial<GpuExportFinished> & { path?: string }>): Promise<Rec> {
  const done = await answer;
  return runRecord(plan, ms(), done);
}

/** Whether the file is the 4K sample: its name must match exactly, letter case too. */
export const isFourK = (path: string): boolean => baseName(path) === FOURK_NAME;

/** The first golden piece with its clip's effects replaced by the choker, which the native route lacks. */
export function fallbackDoc(doc: TimelineDoc): TimelineDoc {
  const copy = structuredClone(doc);
  const tl = copy.timelines[0]!;
  const defaults = effectDef("choker")?.defaults ?? {};
  tl.clips = (tl.clips as Rec[]).map((c) => (c.sourceId ? { ...c, effects: [{ id: "fx_ch", type: "choker", on: true, ...structuredClone(defaults) }] } : c));
  return copy;
}

const settingsNow = (): unknown => appStore.getState().data?.settings;

async function exportRun(view: WorkingTimeline, o: RunOptions): Promise<Rec> {
  const start = performance.now();
  const ms = () => Math.round(performance.now() - start);
  let plan: unknown = null;
  try {
    const built = await buildExport(view, { nested: o.nested ?? {}, ...(o.native ? { keys: true, fix: true } : {}) });
    const spec: ExportSpec = exportSpec(view, { ...specOptions(o.codec ?? "png", o.name), hw: o.hw ?? null });
    let job: string;
    let promise: Promise<Partial<GpuExportFinished> & { path?: string }>;
    if (o.native) {
      const doc = built.doc ?? view;
      const keys = keysOf(built.clips);
      const planned = await planNative({ doc, spec, keys, settings: settingsNow() });
      plan = planned;
      if (!planned.ok) return { plan, ms: ms() };
      let cancelled = false;
      const run = startNative({ job: uid(), prep: { doc, clips: built.clips, adjust: built.adjust, keys }, spec, bits: 8, settings: settingsNow(), cancelled: () => cancelled });
      job = run.job;
      promise = run.promise;
      if (o.cancelAfterMs !== undefined)
        setTimeout(() => {
          cancelled = true;
          void cancelJob(job);
        }, o.cancelAfterMs);
    } else {
      const run = startJob<{ path?: string }>("ffmpeg_export", { spec, clips: built.clips, adjust: built.adjust });
      job = run.job;
      promise = run.promise;
      if (o.cancelAfterMs !== undefined) setTimeout(() => void cancelJob(job), o.cancelAfterMs);
    }
    return await recordWhenDone(plan, ms, promise);
  } catch (error) {
    return { plan, ms: ms(), error: errorText(error) };
  }
}

async function exportPair(scene: MontageScene, prefix: string): Promise<Rec> {
  const { project } = loadProject(JSON.stringify(scene.doc));
  const rec: Rec = { id: scene.id, shots: scene.shots };
  try {
    const nested = (await renderNested(project, scene.doc.activeId)).paths;
    const view = compView(project, scene.doc.activeId);
    if (!view) throw new Error("в документе нет композиции");
    rec.size = { w: view.w, h: view.h };
    rec.old = await exportRun(view, { native: false, name: `${prefix}old-${scene.id}`, nested });
    rec.native = await exportRun(view, { native: true, name: `${prefix}new-${scene.id}`, nested });
  } catch (error) {
    rec.error = errorText(error);
  }
  return rec;
}

async function pairs(scenes: readonly MontageScene[], store: (partial: unknown) => Promise<void>): Promise<Rec[]> {
  const rows: Rec[] = [];
  for (const scene of scenes) {
    rows.push(await exportPair(scene, "gpu09-"));
    await store(rows);
  }
  return rows;
}

function viewOf(doc: TimelineDoc): WorkingTimeline {
  const view = compView(loadProject(JSON.stringify(doc)).project, doc.activeId);
  if (!view) throw new Error("в документе нет композиции");
  return view;
}

export async function runGpu09All(plan: string): Promise<Record<string, unknown>> {
  const stopErrors = listenPageErrors(50);
  const report: PartReport = { at: isoNow(), plan, parts: {}, errors: [] };
  const parts = partRunner(GPU09_FILE, report, () => true);
  try {
    report.quieted = await quietStore();
    report.power = await powerStat();
    report.gpuIdle = await gpuStat();
    benchCleanup();
    report.flagOn = (await mergeFlags({ enabled: true, export: true }, 500)).export === true;
    await sleep(3000);
    const golden = await registerGolden(report.errors);
    const fourKFile = (await mediaFiles()).find((f) => isFourK(f.path));
    let fourKId: string | null = null;
    if (fourKFile) {
      await allowAsset(fourKFile.path);
      fourKId = await goldenMediaRow(fourKFile.path, "g09_4k", false);
    }
    await parts.save();
    const montage = goldenMontageScenes(golden.media);
    await parts.run("golden", (store) => pairs(montage.filter((s) => /^m0[1-9]-/.test(s.id)), store));
    await parts.run("comp", (store) => pairs(compScenes(golden.media), store));
    if (fourKId) {
      const view = viewOf(fourKDoc(fourKId));
      const fourK = { codec: "h264", hw: "h264_nvenc" };
      await parts.run("time4k", async () => ({
        old: await exportRun(view, { ...fourK, native: false, name: "gpu09-4k-old.mp4" }),
        native: await exportRun(view, { ...fourK, native: true, name: "gpu09-4k-new.mp4" }),
      }));
      await parts.run("cancel", () => exportRun(view, { ...fourK, native: true, name: "gpu09-4k-cancel.mp4", cancelAfterMs: 3000 }));
    }
    await parts.run("fallback", async () => exportRun(viewOf(fallbackDoc(montage.find((s) => s.id === "m01-video-color")!.doc)), { native: true, name: "gpu09-fallback" }));
  } finally {
    report.flagAfter = (await mergeFlags({ enabled: false, export: false }).catch(() => readFlags())).export === true;
    benchCleanup();
    await sleep(800);
    report.pageErrors = stopErrors();
    await parts.save();
  }
  return report;
}
