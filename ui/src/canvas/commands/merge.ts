// Merging layers into one picture. Which layers, the area they cover and the
// output size are worked out from the model alone; running the merge draws
// them with the export's renderer, stores the PNG and swaps the picture in
// with one commit, so one undo brings the layers back as they were.
import { itemBounds, unionBoxes } from "../model/tree";
import { effectiveStroke, itemBox, num, paintOn, rotationOf } from "../model/readers";
import { hiddenAnywhere, lockedAnywhere, withSubtrees } from "../board/transform";
import { effectSpace } from "../effects/chain";
import type { Box, CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { topLevel } from "./clipboard";

export const MERGE_MAX_SIDE = 8192;

export interface MergeLayers {
  /** The merged layers in list order. */
  roots: CanvasItem[];
  area: Box;
  /** Every visible picture inside them, for the resolution. */
  pictures: CanvasItem[];
}

const CONTAINERS = new Set(["group", "frame"]);
const REFUSED_KIND: Readonly<Record<string, string>> = {
  video: "cmd.merge_video",
  localvideo: "cmd.merge_video",
  audio: "cmd.merge_audio",
  gen: "cmd.merge_node",
  doc: "cmd.merge_node",
  board: "cmd.merge_board",
};

const childrenOf = (items: readonly CanvasItem[], id: string) => items.filter((i) => (i.parentId ?? null) === id);

/** A box turned about its centre, as the upright box around it. */
function turnedBox(b: Box, deg: number): Box {
  const a = (deg * Math.PI) / 180;
  const c = Math.abs(Math.cos(a));
  const s = Math.abs(Math.sin(a));
  const w = b.w * c + b.h * s;
  const h = b.w * s + b.h * c;
  return { x: b.x + b.w / 2 - w / 2, y: b.y + b.h / 2 - h / 2, w, h };
}

const grow = (b: Box, d: number): Box => ({ x: b.x - d, y: b.y - d, w: b.w + 2 * d, h: b.h + 2 * d });

function strokeHalf(item: CanvasItem): number {
  const s = effectiveStroke(item);
  return paintOn(s) ? num((s as { width?: unknown }).width, 1) / 2 : 0;
}

/** What a layer covers when drawn: turned, with its effects' room and half its stroke; groups by their visible children. */
function drawnBox(item: CanvasItem, items: readonly CanvasItem[], seen: Set<string>): Box | null {
  if (item.hidden === true || seen.has(item.id)) return null;
  seen.add(item.id);
  if (item.type === "group") {
    const inner = unionBoxes(childrenOf(items, item.id).map((c) => drawnBox(c, items, seen)));
    return inner && grow(inner, effectSpace(item));
  }
  const own = item.type === "stroke" ? itemBounds(item, items) : itemBox(item);
  const rot = rotationOf(item);
  return grow(rot ? turnedBox(own, rot) : own, effectSpace(item) + strokeHalf(item));
}

/** The layers a merge takes from the selection, or the reason it refuses. */
export function mergeLayers(items: readonly CanvasItem[], selection: readonly string[]): MergeLayers | { refused: string } {
  const index = new Map(items.map((i) => [i.id, i]));
  const roots = topLevel(items, selection).filter((i) => !hiddenAnywhere(i, items, index));
  const one = roots.length === 1 ? roots[0]! : null;
  if (!roots.length || (one && !(CONTAINERS.has(one.type) && childrenOf(items, one.id).length > 0))) return { refused: cvText("cmd.merge_few") };
  if (roots.some((i) => i.type === "adjust")) return { refused: cvText("cmd.merge_adjust") };
  const inside = withSubtrees(items, roots.map((i) => i.id));
  const visible = items.filter((i) => inside.has(i.id) && !hiddenAnywhere(i, items, index));
  for (const i of visible) if (REFUSED_KIND[i.type]) return { refused: cvText(REFUSED_KIND[i.type]!) };
  // The layers are replaced, so a locked one would go against its lock.
  if (items.some((i) => inside.has(i.id) && lockedAnywhere(i, items, index))) return { refused: cvText("cmd.merge_locked") };
  const seen = new Set<string>();
  const area = unionBoxes(roots.map((r) => drawnBox(r, items, seen)));
  if (!area || area.w < 1 || area.h < 1) return { refused: cvText("export.zero") };
  return { roots, area, pictures: visible.filter((i) => i.type === "img" || i.type === "paint") };
}

export interface MergeSize {
  factor: number;
  w: number;
  h: number;
  /** The longer side was held at the limit. */
  limited: boolean;
}

/** The output size: no picture inside loses detail, and the longer side stays within the limit. */
export function mergeSize(area: Box, pictures: readonly { natural: { w: number; h: number }; drawn: { w: number; h: number } }[], max = MERGE_MAX_SIDE): MergeSize {
  let factor = 1;
  for (const p of pictures) if (p.drawn.w > 0 && p.drawn.h > 0) factor = Math.max(factor, p.natural.w / p.drawn.w, p.natural.h / p.drawn.h);
  const longer = Math.max(area.w, area.h);
  const limited = longer * factor > max;
  if (limited) factor = max / longer;
  const side = (v: number) => Math.min(max, Math.max(1, Math.round(v * factor)));
  return { factor, w: side(area.w), h: side(area.h), limited };
}

/** The merged picture at the area, under the layers' common parent. */
export function mergedPicture(items: readonly CanvasItem[], roots: readonly CanvasItem[], area: Box, id: string, src: string): CanvasItem {
  const parents = new Set(roots.map((r) => r.parentId ?? null));
  const parentId = parents.size === 1 ? [...parents][0]! : null;
  const picture: CanvasItem = { id, type: "img", name: cvText("cmd.merged_name"), src, x: area.x, y: area.y, w: area.w, h: area.h, flip: 1, rot: 0 };
  return parentId !== null && items.some((i) => i.id === parentId) ? { ...picture, parentId } : picture;
}

/**
 * The list after the merge: the picture stands where the top-most merged
 * layer stood; the layers with what they hold go, or with `keep` stay under it.
 */
export function mergedItems(items: readonly CanvasItem[], roots: readonly CanvasItem[], picture: CanvasItem, keep: boolean): CanvasItem[] {
  const gone = withSubtrees(items, roots.map((r) => r.id));
  let last = -1;
  items.forEach((i, n) => {
    if (gone.has(i.id)) last = n;
  });
  if (keep) return [...items.slice(0, last + 1), picture, ...items.slice(last + 1)];
  const out: CanvasItem[] = [];
  items.forEach((i, n) => {
    if (!gone.has(i.id)) out.push(Array.isArray(i.maskIds) && i.maskIds.some((m) => gone.has(m)) ? { ...i, maskIds: i.maskIds.filter((m) => !gone.has(m)) } : i);
    if (n === last) out.push(picture);
  });
  return out;
}
