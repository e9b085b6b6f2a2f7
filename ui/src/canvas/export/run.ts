// Export of the selected items, one file each, into the folder the user
// chose in this run or the project's own render folder. Every failed item is
// named in the report; the export goes on with the next one.
import { appStore } from "../../core/store/appStore";
import { storageApi } from "../../core/native/storage";
import { machineApi, shellApi } from "../../core/native/shell";
import { blobToBase64 } from "../../core/media/base64";
import { isManagedRef, resolveLocalMedia } from "../../core/media/refs";
import type { BoardEditor } from "../board/editor";
import { itemBounds } from "../model/tree";
import { displayName } from "../model/readers";
import { hiddenAnywhere } from "../board/transform";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { fileStem, numberedNames } from "./fileNames";
import { rasterPicture, webpEncodes } from "./raster";
import { itemSvg, type SvgWriteDeps } from "./svgWriter";
import { itemMaskAlpha } from "../masks/alpha";
import type { Box } from "../model/types";
import { canvasEngineRender, engineFormatsOn } from "./engineRender";

export type ExportFormatId = "png" | "jpeg" | "webp" | "svg" | "png16" | "exr";
export interface ExportFormat {
  label: string;
  mime: string;
  ext: string;
  alpha: boolean;
  /** Bits a channel; above 8 only the engine draws. */
  depth: 8 | 16 | 32;
}
export const FORMATS: Record<ExportFormatId, ExportFormat> = {
  png: { label: "PNG", mime: "image/png", ext: "png", alpha: true, depth: 8 },
  jpeg: { label: "JPEG", mime: "image/jpeg", ext: "jpg", alpha: false, depth: 8 },
  webp: { label: "WebP", mime: "image/webp", ext: "webp", alpha: true, depth: 8 },
  svg: { label: "SVG", mime: "image/svg+xml", ext: "svg", alpha: true, depth: 8 },
  png16: { label: "PNG 16", mime: "image/png", ext: "png", alpha: true, depth: 16 },
  exr: { label: "EXR 32", mime: "image/x-exr", ext: "exr", alpha: true, depth: 32 },
};
export const SCALES = [0.5, 1, 2, 3];

export const offeredFormats = (settings?: unknown): ExportFormatId[] => [
  ...(webpEncodes() ? (["png", "jpeg", "webp", "svg"] as const) : (["png", "jpeg", "svg"] as const)),
  ...(engineFormatsOn(settings) ? (["png16", "exr"] as const) : []),
];

// Folders the user picked in this run: only these and project render folders take exported files.
const picked = new Set<string>();

export async function pickFolder(): Promise<string | null> {
  const dir = await storageApi.pickDirectory(cvText("export.ask_folder"));
  if (dir) picked.add(dir);
  return dir;
}

/** The render folder of the board's project, when that project keeps its own folder. */
export function projectRenderFolder(projectId: string | null): string | null {
  if (!projectId) return null;
  const projects = (appStore.getState().data as { projects?: Record<string, unknown>[] } | null)?.projects ?? [];
  const p = projects.find((x) => x.id === projectId);
  if (!p || p.storageMode !== "folder" || typeof p.folderPath !== "string" || !p.folderPath) return null;
  const name = String(p.name ?? "").replace(/[/\\]/g, "_").trim();
  const base = p.folderPath.replace(/\/+$/, "");
  return `${base}/${name && name !== "." && name !== ".." ? name : cvText("export.project")}/${cvText("export.render_folder")}`;
}

export const pageSvgDeps: SvgWriteDeps = {
  async pictureData(src) {
    if (src.startsWith("data:")) return src;
    const url = isManagedRef(src) ? await resolveLocalMedia(src) : src;
    const blob = await (await fetch(url)).blob();
    const mime = blob.type && blob.type !== "application/octet-stream" ? blob.type : "image/png";
    return `data:${mime};base64,${await blobToBase64(blob)}`;
  },
  async maskPicture(item) {
    const alpha = itemMaskAlpha(item, 1);
    if (!alpha) return null;
    const blob = alpha instanceof HTMLCanvasElement ? await new Promise<Blob | null>((r) => alpha.toBlob(r, "image/png")) : await alpha.convertToBlob({ type: "image/png" });
    return blob ? `data:image/png;base64,${await blobToBase64(blob)}` : null;
  },
};

const richItem = (item: CanvasItem, items: readonly CanvasItem[]): boolean => item.type === "img" || items.filter((i) => i.parentId === item.id).length >= 2;

export interface ExportRequest {
  ids: readonly string[];
  format: ExportFormatId;
  scale: number;
  /** The folder chosen in the section, null to use the project's or ask. */
  folder: string | null;
  addToProject: boolean;
  progress?: (text: string) => void;
}

/**
 * The engine's picture when its switches are on and it is ready; its refusal
 * is logged and the snapshot taken instead, except at depths only it writes.
 */
export async function rasterBlob(item: CanvasItem, items: readonly CanvasItem[], box: Box, size: { w: number; h: number }, fmt: ExportFormat): Promise<Blob> {
  if (engineFormatsOn()) {
    const answer = await canvasEngineRender({ item, items, box, ...size, mime: fmt.mime, quality: 0.92, background: fmt.alpha ? null : [255, 255, 255], depth: fmt.depth, svgDeps: pageSvgDeps });
    if ("blob" in answer) return answer.blob;
    void machineApi.logCanvasDiag("export.engine", answer.reason).catch(() => undefined);
  }
  if (fmt.depth > 8) throw new Error(cvText("export.depth"));
  return rasterPicture({ svg: await itemSvg(item, items, pageSvgDeps), ...size, format: fmt, rich: richItem(item, items) });
}

let running = false;

/** Runs the export; answers the report shown to the user, or null when nothing was done. */
export async function exportItems(ed: BoardEditor, req: ExportRequest): Promise<string | null> {
  if (running) return null;
  running = true;
  try {
    return await runExport(ed, req);
  } finally {
    running = false;
  }
}

async function runExport(ed: BoardEditor, req: ExportRequest): Promise<string | null> {
  const items = ed.doc().items;
  const chosen = req.ids.map((id) => items.find((i) => i.id === id)).filter((i): i is CanvasItem => !!i);
  const shown = chosen.filter((i) => !hiddenAnywhere(i, items));
  if (!shown.length) return chosen.length > 1 ? cvText("export.all_hidden") : cvText("export.hidden");
  if (shown.length === 1) {
    const b = itemBounds(shown[0]!, items);
    if (b.w < 1 || b.h < 1) return cvText("export.zero");
  }
  const projectFolder = projectRenderFolder(ed.imports.projectId);
  let folder = req.folder && picked.has(req.folder) ? req.folder : projectFolder;
  if (!folder) folder = await pickFolder();
  if (!folder) return null;
  const fmt = FORMATS[req.format];
  const scale = req.format === "svg" ? 1 : SCALES.includes(req.scale) ? req.scale : 1;
  const paths = await numberedNames(
    shown.map((i) => fileStem(displayName(i), cvText("export.fallback_name"))),
    fmt.ext,
    folder,
    (p) => storageApi.pathsExist(p),
  );
  const written: { path: string; size: string; name: string }[] = [];
  const failed: string[] = [];
  for (const [n, item] of shown.entries()) {
    const name = displayName(item);
    const b = itemBounds(item, items);
    const w = Math.max(1, Math.round(b.w * scale));
    const h = Math.max(1, Math.round(b.h * scale));
    req.progress?.(shown.length > 1 ? cvText("export.progress_n", n + 1, shown.length, name) : cvText("export.progress", name, w, h));
    if (b.w < 1 || b.h < 1) {
      failed.push(name);
      continue;
    }
    try {
      const data = req.format === "svg" ? btoa(unescape(encodeURIComponent(await itemSvg(item, items, pageSvgDeps)))) : await blobToBase64(await rasterBlob(item, items, b, { w, h }, fmt));
      await storageApi.writeExportBytes(paths[n]!, data);
      written.push({ path: paths[n]!, size: req.format === "svg" ? cvText("export.vector") : `${w}×${h}`, name });
    } catch (e) {
      failed.push(`${name} (${e instanceof Error ? e.message : String(e)})`);
    }
  }
  let added = "";
  if (req.addToProject && ed.imports.projectId && ed.imports.path && written.length) {
    await shellApi.allowAssetPath(written[0]!.path).catch(() => undefined);
    let count = 0;
    for (const f of written) if (await ed.imports.path(f.path).then(() => true, () => false)) count++;
    if (count) added = ` ${cvText("export.added", count)}`;
  }
  return report(written, failed, shown.length, folder, fmt.label) + added;
}

function report(written: { size: string; name: string }[], failed: string[], total: number, folder: string, label: string): string {
  if (total === 1) return written.length ? `${cvText("export.one_done", written[0]!.name, written[0]!.size)} ${cvText("export.in_folder", folder)}` : cvText("export.one_failed", failed[0] ?? "");
  if (failed.length) return cvText("export.some_failed", written.length, total, label, failed.join(", "));
  return cvText("export.all_done", written.length, folder);
}
