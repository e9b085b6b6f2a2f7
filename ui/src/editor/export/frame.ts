// "Экспорт кадра…": the frame under the playhead as a one-frame image
// sequence through the export queue, with the `frameExport` setting.
import { engineFlag } from "../../core/model/defaults";
import { exportsApi } from "../../core/native/exports";
import { appStore } from "../../core/store/appStore";
import { translate } from "../../core/texts";
import { toast } from "../../frame";
import type { EditorPage } from "../editorPages";
import { importPaths } from "../sources/importer";
import type { WorkingTimeline } from "../../montage";
import { cleanFileName } from "../../files";
import { runExport, type RunHandle } from "./run";
import { compLength, frameOpts } from "../../montage/export/spec";

export interface FrameSetting {
  format?: string;
  scale?: number;
  alpha?: boolean;
  addProj?: boolean;
}

export const frameSetting = (): FrameSetting => {
  const v = (appStore.getState().data?.settings as Record<string, unknown> | undefined)?.frameExport;
  return v && typeof v === "object" ? (v as FrameSetting) : {};
};

/** The composition cut down to the one frame at t, on its frame grid. */
export function frameView(v: WorkingTimeline, t: number): WorkingTimeline {
  const fps = v.fps > 0 ? v.fps : 25;
  // A playhead past the end takes the last frame, never the whole composition.
  const last = Math.max(0, Math.ceil(compLength(v) * fps - 1e-6) - 1) / fps;
  const a = Math.min(last, Math.max(0, Math.floor(t * fps + 1e-6) / fps));
  return { ...v, range: { a, b: a + 1 / fps }, durMode: "auto" };
}

/** Exports the frame at the playhead; answers the picture's path, or null when it could not be made. */
export async function exportFrame(page: EditorPage, setting: FrameSetting = frameSetting(), run = runExport): Promise<string | null> {
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId);
  if (!comp) return null;
  const spec = frameOpts(setting, comp);
  const settings = appStore.getState().data?.settings;
  if (spec.codec === "exr" && !engineFlag(settings, "export")) {
    toast(translate("frame.exr_gpu" as never));
    return null;
  }
  const fps = comp.fps > 0 ? comp.fps : 25;
  // The composition's own letters, cleaned as every file name is.
  spec.name = `${comp.name.trim() ? cleanFileName(comp.name) : "frame"}-${Math.round(page.time * fps)}`;
  const handle: RunHandle = run(project, comp.id, { kind: "frame", spec, view: (v) => frameView(v, page.time), settings });
  try {
    const { path } = await handle.promise;
    // A sequence lands in a folder; its one frame is the file in it.
    const files = (await exportsApi.list(path).catch(() => [] as string[])).filter((n) => !n.startsWith("."));
    const file = files.length ? `${path}${path.includes("\\") ? "\\" : "/"}${files.sort()[0]}` : path;
    toast(translate("frame.done" as never, { v0: file }));
    if (setting.addProj) await importPaths(page, [file]);
    return file;
  } catch (e) {
    toast(translate("frame.failed" as never, { v0: e instanceof Error ? e.message : String(e) }));
    return null;
  }
}
