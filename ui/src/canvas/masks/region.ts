// The area a generative fill redraws: its margins, the reasons a fill
// cannot run, and the masks that carry the result back onto the picture.
// Mask nodes are in the picture's own box units.
import { uid } from "../../core/model/uid";
import type { CanvasItem, ItemMask, PathNode } from "../model/types";
import { cvText } from "../texts";
import { masksOf } from "./records";

/** The share of the picture's shorter mask side taken as margin, and the margin's ceiling. */
const MARGIN_SHARE = 0.07;
const MARGIN_MAX = 25;
/** A fill box this much of the picture leaves nothing to fill around. */
const COVERS_ALL = 0.98;

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The picture's fill masks that are switched on, whatever their outline. */
const fillMasks = (picture: CanvasItem): ItemMask[] => masksOf(picture).filter((m) => m.on && m.mode === "genfill");

/** Nodes and curve handles, as points. */
function points(nodes: readonly PathNode[]): { x: number; y: number }[] {
  return nodes.flatMap((n) => [n, ...[n.h1, n.h2].filter((h) => h !== null).map((h) => ({ x: n.x + h.x, y: n.y + h.y }))]);
}

function boxOf(masks: readonly ItemMask[]): Box | null {
  const all = masks.flatMap((m) => points(m.nodes));
  if (!all.length) return null;
  const xs = all.map((p) => p.x);
  const ys = all.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

export function regionMargins(picture: CanvasItem): { expand: number; feather: number } {
  const box = boxOf(fillMasks(picture));
  if (!box) return { expand: MARGIN_MAX, feather: MARGIN_MAX };
  const n = Math.max(1, Math.round(Math.min(box.w, box.h) * MARGIN_SHARE));
  return { expand: Math.min(MARGIN_MAX, n), feather: Math.min(MARGIN_MAX, n) };
}

/** The outline's own area, straight edges between the nodes. */
function polygonArea(nodes: readonly PathNode[]): number {
  let twice = 0;
  nodes.forEach((a, i) => {
    const b = nodes[(i + 1) % nodes.length]!;
    twice += a.x * b.y - b.x * a.y;
  });
  return Math.abs(twice) / 2;
}

/** A mask that encloses nothing: too few nodes, a flat box, or straight edges along one line. */
function flat(m: ItemMask): boolean {
  if (m.open === true || m.nodes.length < 3) return true;
  const box = boxOf([m])!;
  if (!(box.w > 0) || !(box.h > 0)) return true;
  const curved = m.nodes.some((n) => n.h1 !== null || n.h2 !== null);
  return !curved && polygonArea(m.nodes) === 0;
}

/** Why a fill of the picture cannot run, or null. `box` is the picture's box. */
export function regionProblem(picture: CanvasItem, box: { w: number; h: number }): string | null {
  const masks = fillMasks(picture);
  if (masks.some(flat)) return cvText("region.flat");
  const fill = boxOf(masks);
  if (!fill || !(box.w > 0) || !(box.h > 0)) return null;
  const w = Math.max(0, Math.min(fill.x + fill.w, box.w) - Math.max(fill.x, 0));
  const h = Math.max(0, Math.min(fill.y + fill.h, box.h) - Math.max(fill.y, 0));
  return (w * h) / (box.w * box.h) >= COVERS_ALL ? cvText("region.covers_all") : null;
}

/** The outline width drawn around the area for a picture of that size. */
export const regionStroke = (size: number): number => Math.min(14, Math.max(2, Math.round(size * 0.006)));

/** The fill masks scaled about their centres so each side moves out by the margins, half the outline and one unit. */
export function regionGrow(picture: CanvasItem, stroke: number): ItemMask[] {
  const { expand, feather } = regionMargins(picture);
  const grow = expand + feather + stroke / 2 + 1;
  return fillMasks(picture).map((m) => {
    const box = boxOf([m]);
    if (!box) return m;
    const sx = box.w > 0 ? (box.w + 2 * grow) / box.w : 1;
    const sy = box.h > 0 ? (box.h + 2 * grow) / box.h : 1;
    const cx = box.x + box.w / 2;
    const cy = box.y + box.h / 2;
    const scale = (h: PathNode["h1"]) => (h ? { x: h.x * sx, y: h.y * sy } : null);
    return { ...m, nodes: m.nodes.map((n) => ({ ...n, x: cx + (n.x - cx) * sx, y: cy + (n.y - cy) * sy, h1: scale(n.h1), h2: scale(n.h2) })) };
  });
}

/** The fill masks moved by (dx, dy) as new masks of the result: they add, with the margins, under one name. */
export function regionMasks(picture: CanvasItem, dx: number, dy: number, newId: () => string = uid): ItemMask[] {
  const { expand, feather } = regionMargins(picture);
  return fillMasks(picture).map((m) => ({
    ...m,
    id: newId(),
    mode: "add",
    expand,
    feather,
    name: cvText("region.name"),
    nodes: m.nodes.map((n) => ({ ...n, x: n.x + dx, y: n.y + dy })),
  }));
}
