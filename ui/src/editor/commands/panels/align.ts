// Aligning and distributing the selected layers: each layer's content box at
// the playhead in composition pixels (its bounding box when turned), moved
// along one axis; the moves write x and y at the playhead as one edit.
import { contentBox } from "../../../media/viewer/LegacyFrame";
import { clipAt } from "../../../montage/params/clipparams";
import { unchanged } from "../../../montage/ops/clips";
import type { OpResult, TimelineClip, WorkingTimeline } from "../../../montage/types";
import { patchAt } from "../../viewer/applyTransform";
import { placedBox, type Box } from "../../viewer/handleMath";
import { clipsIn } from "../../../montage/idSet";

export type AlignEdge = "left" | "hcenter" | "right" | "top" | "vcenter" | "bottom";
export const ALIGN_EDGES: readonly AlignEdge[] = ["left", "hcenter", "right", "top", "vcenter", "bottom"];
export const DISTRIBUTE_EDGES: readonly AlignEdge[] = ["top", "vcenter", "bottom", "left", "hcenter", "right"];

export interface LayerBox {
  clip: TimelineClip;
  box: Box;
}

/** The bounding box of a w × h rectangle turned about its centre. */
function turned(b: Box, deg: number): Box {
  const r = (deg * Math.PI) / 180;
  const w = Math.abs(b.w * Math.cos(r)) + Math.abs(b.h * Math.sin(r));
  const h = Math.abs(b.w * Math.sin(r)) + Math.abs(b.h * Math.cos(r));
  return { x: b.x + b.w / 2 - w / 2, y: b.y + b.h / 2 - h / 2, w, h };
}

/** The selected layers without a parent, with their boxes at time t. */
export function layerBoxes(tl: WorkingTimeline, selection: readonly string[], t: number): LayerBox[] {
  return clipsIn(tl.clips, selection)
    .filter((c) => !c.parentId)
    .map((clip) => {
      const v = clipAt(clip, t);
      const scale = v.scale ?? 1;
      const box = placedBox(contentBox(v, tl.w, tl.h), { x: v.x ?? 0, y: v.y ?? 0, scale, scaleY: v.scaleY ?? scale, rot: v.rot ?? 0 }, tl.w, tl.h);
      return { clip, box: turned(box, v.rot ?? 0) };
    });
}

const horizontal = (e: AlignEdge) => e === "left" || e === "hcenter" || e === "right";

/** The coordinate of an edge or centre of a box. */
function edgeOf(b: Box, e: AlignEdge): number {
  switch (e) {
    case "left":
      return b.x;
    case "hcenter":
      return b.x + b.w / 2;
    case "right":
      return b.x + b.w;
    case "top":
      return b.y;
    case "vcenter":
      return b.y + b.h / 2;
    case "bottom":
      return b.y + b.h;
  }
}

function union(boxes: readonly Box[]): Box {
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  return { x, y, w: Math.max(...boxes.map((b) => b.x + b.w)) - x, h: Math.max(...boxes.map((b) => b.y + b.h)) - y };
}

export const canAlign = (n: number, toComp: boolean): boolean => n >= (toComp ? 1 : 2);
export const canDistribute = (n: number): boolean => n >= 3;

/** Moves by layer id along the edge's axis. */
export function alignMoves(boxes: readonly LayerBox[], edge: AlignEdge, reference: Box): Map<string, number> {
  const out = new Map<string, number>();
  for (const { clip, box } of boxes) out.set(clip.id, edgeOf(reference, edge) - edgeOf(box, edge));
  return out;
}

export function distributeMoves(boxes: readonly LayerBox[], edge: AlignEdge): Map<string, number> {
  const out = new Map<string, number>();
  const sorted = [...boxes].sort((a, b) => edgeOf(a.box, edge) - edgeOf(b.box, edge));
  if (sorted.length < 3) return out;
  const first = edgeOf(sorted[0]!.box, edge);
  const step = (edgeOf(sorted[sorted.length - 1]!.box, edge) - first) / (sorted.length - 1);
  sorted.forEach((b, i) => out.set(b.clip.id, first + step * i - edgeOf(b.box, edge)));
  return out;
}

/** Writes the moves at time t; moves below 1e-6 are left out. */
export function applyMoves(tl: WorkingTimeline, moves: Map<string, number>, edge: AlignEdge, t: number): OpResult {
  let changed = false;
  const clips = tl.clips.map((c) => {
    const d = moves.get(c.id);
    if (d === undefined || Math.abs(d) < 1e-6) return c;
    const v = clipAt(c, t);
    const x = Math.round((v.x ?? 0) + (horizontal(edge) ? d : 0));
    const y = Math.round((v.y ?? 0) + (horizontal(edge) ? 0 : d));
    changed = true;
    return { ...c, ...patchAt(c, { x, y }, t) };
  });
  return changed ? { tl: { ...tl, clips } } : unchanged(tl);
}

export function alignLayers(tl: WorkingTimeline, selection: readonly string[], t: number, edge: AlignEdge, toComp: boolean): OpResult {
  const boxes = layerBoxes(tl, selection, t);
  if (!canAlign(boxes.length, toComp)) return unchanged(tl);
  const reference = toComp ? { x: 0, y: 0, w: tl.w, h: tl.h } : union(boxes.map((b) => b.box));
  return applyMoves(tl, alignMoves(boxes, edge, reference), edge, t);
}

export function distributeLayers(tl: WorkingTimeline, selection: readonly string[], t: number, edge: AlignEdge): OpResult {
  const boxes = layerBoxes(tl, selection, t);
  if (!canDistribute(boxes.length)) return unchanged(tl);
  return applyMoves(tl, distributeMoves(boxes, edge), edge, t);
}
