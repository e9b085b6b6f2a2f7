// A board frame as a composition: the frame's size, one layer per item it
// carries, each placed where it stands on the frame. Layers keep a link to
// their item so the editor can tell where they came from.
import { uid } from "../../core/model/uid";
import { t } from "../../core/texts";
import { DEFAULT_LENGTH } from "../../montage/effects/generators";
import { newComposition } from "../../montage/project";
import type { TimelineClip } from "../../montage/clip";
import type { MediaSource, MontageProject } from "../../montage/types";
import { itemBox, num, opacityOf, rotationOf, text } from "../model/readers";
import type { CanvasItem, Paint } from "../model/types";
import { itemKind } from "./features";
import { frameContent } from "./frameItems";

export interface ConvertOptions {
  pageId: string;
  /** Sources to add to the montage (the frame's pictures). */
  sources?: readonly MediaSource[];
  /** The montage source of a picture item, or null when it has none. */
  srcFor?: (item: CanvasItem) => MediaSource | null;
  /** Items to carry besides those attached (those lying on the frame). */
  extra?: readonly CanvasItem[];
}

export const compNameOf = (frame: CanvasItem): string => text(frame.name).trim() || t("edit.composition");

const colourOf = (paint: Paint | undefined, fallback: string): string => {
  if (!paint || typeof paint !== "object" || paint.on === false) return fallback;
  if (paint.type === "gradient") return paint.gradient?.stops?.[0]?.color ?? fallback;
  return typeof (paint as { color?: unknown }).color === "string" ? ((paint as { color: string }).color) : fallback;
};

const SHAPE_KIND: Record<string, string> = { ellipse: "ellipse", polygon: "polygon", star: "star" };

function layerOf(item: CanvasItem, frame: CanvasItem, src: MediaSource | null, pageId: string): Partial<TimelineClip> | null {
  const box = itemBox(item);
  const fbox = itemBox(frame);
  const place = {
    x: box.x + box.w / 2 - (fbox.x + fbox.w / 2),
    y: box.y + box.h / 2 - (fbox.y + fbox.h / 2),
    rot: rotationOf(item),
    opacity: opacityOf(item),
    name: text(item.name).trim() || null,
    cref: { pageId, itemId: item.id },
  };
  const kind = itemKind(item);
  if (kind === "picture") {
    if (!src) return null;
    const sx = src.w > 0 ? box.w / src.w : 1;
    const sy = src.h > 0 ? box.h / src.h : sx;
    return { ...place, in: 0, out: DEFAULT_LENGTH, sourceId: src.id, scale: sx, scaleY: Math.abs(sx - sy) < 1e-9 ? null : sy, crefType: "img" };
  }
  if (kind === "text") {
    const gen = { type: "text", text: text(item.text), size: num(item.size, 16), color: colourOf(item.fill, text(item.color) || "#ffffff"), font: text(item.font) || undefined };
    return { ...place, in: 0, out: DEFAULT_LENGTH, gen, crefType: "text" };
  }
  if (kind === "shape") {
    const fill = item.type === "img" ? { color: text(item.fillColor) || "#D8D8D8", opacity: num(item.fillOpacity, 1) } : { color: colourOf(item.fill, "#ffffff"), opacity: 1 };
    const stroke = item.stroke as Paint | undefined;
    const gen = {
      type: "shape",
      kind: SHAPE_KIND[item.type] ?? "rect",
      w: box.w,
      h: box.h,
      round: num(item.radius, 0),
      sides: num(item.sides, 5),
      fill,
      stroke: { color: colourOf(stroke, "#000000"), width: stroke && stroke.on !== false ? num((stroke as { width?: unknown }).width, 1) : 0, opacity: 1 },
    };
    return { ...place, in: 0, out: DEFAULT_LENGTH, gen, crefType: "shape" };
  }
  return null;
}

/** The montage with the frame's composition added, made active and opened. */
export function frameToComposition(montage: MontageProject, frame: CanvasItem, items: readonly CanvasItem[], opts: ConvertOptions): { doc: MontageProject; compId: string; skipped: number } {
  const name = compNameOf(frame);
  const fbox = itemBox(frame);
  const folder = montage.compFolders.find((f) => f.name === name) ?? { id: uid(), name };
  const compFolders = montage.compFolders.includes(folder) ? montage.compFolders : [...montage.compFolders, folder];
  const shell = newComposition({ id: uid(), name, fps: montage.fps > 0 ? montage.fps : 25, w: Math.max(1, Math.round(fbox.w)), h: Math.max(1, Math.round(fbox.h)), folderId: folder.id, cref: { pageId: opts.pageId, frameId: frame.id } });
  const track = shell.tracks.find((tr) => tr.kind === "video")!;
  const attached = frameContent(items, frame.id).items;
  const carried = [...attached, ...(opts.extra ?? []).filter((e) => !attached.includes(e))];
  // The board's list order is bottom first; rank 0 is the front layer.
  const order = items.filter((i) => carried.includes(i));
  let skipped = 0;
  const layers: TimelineClip[] = [];
  order.forEach((item) => {
    const layer = layerOf(item, frame, itemKind(item) === "picture" ? (opts.srcFor?.(item) ?? null) : null, opts.pageId);
    if (!layer) return void skipped++;
    layers.push({ ...layer, id: uid(), at: 0, trackId: track.id } as TimelineClip);
  });
  const clips = layers.map((c, i) => ({ ...c, z: layers.length - 1 - i }));
  const comp = { ...shell, clips };
  const known = new Set(montage.sources.map((s) => s.id));
  const doc: MontageProject = {
    ...montage,
    fps: montage.fps > 0 ? montage.fps : 25,
    sources: [...montage.sources, ...(opts.sources ?? []).filter((s) => !known.has(s.id))],
    compFolders,
    timelines: [...montage.timelines, comp],
    openComps: [...montage.openComps.filter((id) => id !== comp.id), comp.id],
    activeId: comp.id,
  };
  return { doc, compId: comp.id, skipped };
}
