// Encoder exports of stand timelines, recorded rather than thrown: a plan
// measures what an export costs and goes on when one fails.
import { shellApi } from "../../core/native/shell";
import { startJob } from "../../core/native/jobs";
import { renderNested } from "../../editor";
import { buildExport } from "../../montage/export/flatten";
import { exportSpec, type SpecOptions } from "../../montage/export/spec";
import { loadProject } from "../../montage/project";
import type { WorkingTimeline } from "../../montage/types";
import { errorText, round } from "../io";
import type { TimelineDoc } from "../scenes/timelines";

/** The stand document's active timeline with its sources and bins, as the editor exports it. */
export function workingTimeline(doc: TimelineDoc): WorkingTimeline {
  const { project } = loadProject(JSON.stringify(doc));
  const comp = project.timelines.find((c) => c.id === doc.activeId) ?? project.timelines[0];
  if (!comp) throw new Error("в документе нет композиции");
  return { ...comp, sources: project.sources, bins: project.bins };
}

export const specOptions = (codec: string, name: string): SpecOptions => ({ codec, quality: 20, hw: null, alpha: false, name, depth: 8, gop: 0, bitrate: null });

export interface EncoderExport {
  ms: number;
  clips: number;
  path: string | null;
  res: unknown;
  error: string | null;
  spec: { w: number; h: number; fps: number; name: string };
}

/**
 * Prepares and runs the export through the encoder; `ms` counts from the
 * preparation. With `nested`, the nested compositions are rendered first.
 */
export async function encoderExport(doc: TimelineDoc, codec: string, name: string, nested = false): Promise<EncoderExport> {
  const start = performance.now();
  const tl = workingTimeline(doc);
  const out: EncoderExport = { ms: 0, clips: 0, path: null, res: null, error: null, spec: { w: tl.w, h: tl.h, fps: tl.fps, name } };
  try {
    const paths = nested ? (await renderNested(loadProject(JSON.stringify(doc)).project, tl.id)).paths : {};
    const built = await buildExport(tl, { nested: paths });
    out.clips = built.clips.length;
    const spec = exportSpec(tl, specOptions(codec, name));
    const res = await startJob<{ path?: string }>("ffmpeg_export", { spec, clips: built.clips, adjust: built.adjust }).promise;
    out.res = res;
    out.path = typeof res?.path === "string" ? res.path : null;
  } catch (error) {
    out.error = errorText(error);
  }
  out.ms = round(performance.now() - start, 1);
  return out;
}

export const allowAsset = (path: string): Promise<void> => shellApi.allowAssetPath(path).catch(() => undefined);
