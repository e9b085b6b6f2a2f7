// Runs a merge on the board: draws the layers as one PNG with the export's
// renderer, stores it and swaps the picture in with one commit. The layers
// are checked again before the commit, so a change made meanwhile is never
// overwritten.
import type { BoardEditor } from "../board/editor";
import type { Box, CanvasItem } from "../model/types";
import { itemBox, text } from "../model/readers";
import { withSubtrees } from "../board/transform";
import { cvText } from "../texts";
import { blobToBase64 } from "../../core/media/base64";
import { mediaLibraryApi } from "../../core/native/mediaLibrary";
import { toLocalMediaRef } from "../../core/media/refs";
import { pageDeps } from "../picture/placeMedia";
import { itemsSvg } from "../export/svgWriter";
import { rasterPicture } from "../export/raster";
import { FORMATS, pageSvgDeps } from "../export/run";
import { mergeLayers, mergeSize, mergedItems, mergedPicture, MERGE_MAX_SIDE } from "./merge";

export interface MergeDeps {
  /** The file size of a picture's `src`; null when it cannot be read. */
  naturalSize(src: string): Promise<{ w: number; h: number } | null>;
  /** The layers over the area as PNG bytes in base64, w × h pixels. */
  draw(roots: readonly CanvasItem[], items: readonly CanvasItem[], area: Box, w: number, h: number): Promise<string>;
  /** Stores the PNG and answers the picture's reference. */
  store(base64: string): Promise<string>;
}

export const pageMergeDeps: MergeDeps = {
  async naturalSize(src) {
    const url = await pageDeps.resolve(src).catch(() => null);
    return url ? pageDeps.pictureSize(url) : null;
  },
  async draw(roots, items, area, w, h) {
    const svg = await itemsSvg(roots, items, area, pageSvgDeps);
    return blobToBase64(await rasterPicture({ svg, w, h, format: FORMATS.png, rich: true }));
  },
  store: async (b64) => toLocalMediaRef(await mediaLibraryApi.saveMedia(b64, "png")),
};

interface MergeJob {
  ids: ReadonlySet<string>;
  cancelled: boolean;
}

// The merges drawing, per board.
const jobs = new WeakMap<BoardEditor, Set<MergeJob>>();

/** Whether one of the items is part of a merge still drawing on this board. */
export const mergingAny = (ed: BoardEditor, ids: readonly string[]): boolean => [...(jobs.get(ed) ?? [])].some((j) => ids.some((id) => j.ids.has(id)));

/** Cancels the merges drawing on this board; true when there was one. */
export function cancelMerges(ed: BoardEditor): boolean {
  const open = [...(jobs.get(ed) ?? [])].filter((j) => !j.cancelled);
  for (const j of open) j.cancelled = true;
  if (open.length) ed.warn(cvText("cmd.merge_cancelling"));
  return open.length > 0;
}

/** The refusal text of a merge of the current selection, or null when it would run. */
export function mergeRefusal(items: readonly CanvasItem[], selection: readonly string[]): string | null {
  const plan = mergeLayers(items, selection);
  return "refused" in plan ? plan.refused : null;
}

/** Merges the selected layers into one picture; with `keep` the layers stay under it. */
export async function runMerge(ed: BoardEditor, keep: boolean, deps: MergeDeps = pageMergeDeps): Promise<void> {
  const before = ed.doc().items;
  const plan = mergeLayers(before, ed.ui.getState().selection);
  if ("refused" in plan) return ed.warn(plan.refused);
  const ids = [...withSubtrees(before, plan.roots.map((r) => r.id))];
  if (mergingAny(ed, ids)) return ed.warn(cvText("cmd.merge_busy"));
  const job: MergeJob = { ids: new Set(ids), cancelled: false };
  if (!jobs.has(ed)) jobs.set(ed, new Set());
  jobs.get(ed)!.add(job);
  ed.warn(cvText("cmd.merging"));
  const cancelled = () => (job.cancelled ? (ed.warn(cvText("cmd.merge_cancelled")), true) : false);
  try {
    const pictures = await Promise.all(
      plan.pictures.map(async (p) => {
        const natural = await deps.naturalSize(text(p.src)).catch(() => null);
        const b = itemBox(p);
        return natural ? { natural, drawn: { w: b.w, h: b.h } } : null;
      }),
    );
    const size = mergeSize(plan.area, pictures.filter((p): p is NonNullable<typeof p> => !!p));
    const png = await deps.draw(plan.roots, before, plan.area, size.w, size.h);
    if (cancelled()) return;
    const src = await deps.store(png);
    if (cancelled()) return;
    const doc = ed.doc();
    const now = new Map(doc.items.map((i) => [i.id, i]));
    const was = new Map(before.map((i) => [i.id, i]));
    if (ids.some((id) => now.get(id) !== was.get(id))) throw new Error(cvText("cmd.merge_changed"));
    const picture = mergedPicture(doc.items, plan.roots, plan.area, ed.newId(), src);
    if (!ed.board.commit({ ...doc, items: mergedItems(doc.items, plan.roots, picture, keep) })) return;
    ed.select([picture.id]);
    ed.warn(size.limited ? cvText("cmd.merged_limited", MERGE_MAX_SIDE, size.w, size.h) : cvText("cmd.merged", size.w, size.h));
  } catch (e) {
    ed.warn(cvText("cmd.merge_failed", e instanceof Error ? e.message : String(e)));
  } finally {
    jobs.get(ed)?.delete(job);
  }
}
