// What the render engine is given to draw one item into a file: the item
// and what it holds as triangles in drawing order, each part cut to the
// frame it lies in. Texts are left to the page's own text drawing and laid
// in as pictures. Anything the engine cannot draw (processed pictures,
// effects, masks, rounded or turned frames with contents) gives a reason.
import type { Box, CanvasItem } from "../model/types";
import { blendOf, effectiveFill, effectiveRadius, itemBox, num, opacityOf, paintOn, rotationOf } from "../model/readers";
import { correctionInForce } from "../adjust/record";
import { engineScope, itemMesh } from "../draw/engineMesh";
import { centreOf, turn } from "../board/handles";
import { pictureOf } from "../effects/picture";
import { isSolid } from "../draw/paint";
import { pictureWindow, type PictureWindow } from "./pictureFit";

/** A picture item's image on the board: its box, turn and mirror, and the window it fits in. */
export interface PicturePlace extends PictureWindow {
  box: Box;
  rot: number;
  mirror: boolean;
}

export interface PictureQuad {
  pos: Float32Array;
  uv: Float32Array;
  /** Texture coordinates to the box's own: offset x, y and span x, y. */
  toBox: [number, number, number, number];
  /** The box's width, height and corner radius; no rounding at radius 0. */
  corner: [number, number, number];
}

export interface EnginePart {
  pos: Float32Array;
  col?: Uint8Array;
  /** A picture's source over the triangles, sampled at `uv`, laid out again at its own size once read. */
  picture?: { src: string; uv: Float32Array; opacity: number; place: PicturePlace };
  /** Items the page draws itself over the whole output, laid in as one picture. */
  drawn?: CanvasItem[];
  clip: Box | null;
}

export type EnginePlan = { parts: EnginePart[] } | { reason: string };

const cut = (a: Box | null, b: Box): Box => {
  if (!a) return b;
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  return { x, y, w: Math.max(0, Math.min(a.x + a.w, b.x + b.w) - x), h: Math.max(0, Math.min(a.y + a.h, b.y + b.h) - y) };
};

const label = (item: CanvasItem) => `«${typeof item.name === "string" && item.name ? item.name : item.id}» (${item.type})`;

/** Processing the engine does not do: blending, effects, masks, colour correction. */
function processing(item: CanvasItem): string | null {
  if (!["normal", "passthrough"].includes(blendOf(item))) return "blending";
  if (Array.isArray(item.effects) && item.effects.some((e) => e && e.on !== false)) return "effects";
  if ((Array.isArray(item.masks) && item.masks.length) || (Array.isArray(item.maskIds) && item.maskIds.length)) return "masks";
  if (correctionInForce(item.adjust)) return "colour correction";
  return null;
}

/** Why a group or frame cannot be drawn as its parts one after the other, or null. */
const containerRefusal = (item: CanvasItem): string | null => (opacityOf(item) < 1 ? "opacity of a container" : processing(item));

/** The frame's backing as a rectangle of its fill; the meshes are kept per record, so the stand-in is too. */
const backings = new WeakMap<CanvasItem, CanvasItem>();
function backing(frame: CanvasItem): CanvasItem {
  let rect = backings.get(frame);
  if (!rect) {
    const b = itemBox(frame);
    rect = { id: frame.id, type: "rect", ...b, radius: effectiveRadius(frame), rot: 0, fill: effectiveFill(frame), stroke: { on: false, color: "#000000", opacity: 1, width: 1 } } as CanvasItem;
    backings.set(frame, rect);
  }
  return rect;
}

/** A picture the engine draws: shown whole, cropped or fitted, in its rounded box, turned and mirrored; processing it leaves. */
function pictureSource(item: CanvasItem): string | null {
  if (item.type !== "img" || processing(item)) return null;
  if (item.fillType === "solid" || item.fillType === "gradient") return null;
  return pictureOf(item);
}

const meet = (a: Box, b: Box): Box | null => {
  const c = cut(a, b);
  return c.w > 0 && c.h > 0 ? c : null;
};

/** Where an image of the given size lands in its window, as the SVG `preserveAspectRatio` of its fit puts it. */
function fitted(w: PictureWindow, natW: number, natH: number): Box {
  const { at } = w;
  if (w.fit === "none" || !(natW > 0 && natH > 0)) return at;
  const k = w.fit === "slice" ? Math.max(at.w / natW, at.h / natH) : Math.min(at.w / natW, at.h / natH);
  return { x: at.x + (at.w - natW * k) / 2, y: at.y + (at.h - natH * k) / 2, w: natW * k, h: natH * k };
}

/** The triangles of what shows of a picture of the given size, and where each corner samples it. */
export function pictureQuad(place: PicturePlace, natW: number, natH: number): PictureQuad {
  const b = place.box;
  const r = fitted(place, natW, natH);
  const corner: PictureQuad["corner"] = [b.w, b.h, place.radius > 0 ? Math.min(place.radius, b.w / 2, b.h / 2) : 0];
  // A slice shows only its window; the mirror turns image and window about the box's middle, the box cut stays put.
  const shown = place.fit === "slice" ? meet(r, place.at) : r;
  const flipX = (x: number) => (place.mirror ? 2 * b.x + b.w - x : x);
  const mirrored = shown && { x: place.mirror ? flipX(shown.x + shown.w) : shown.x, y: shown.y, w: shown.w, h: shown.h };
  const v = mirrored && (place.clipped ? meet(mirrored, b) : mirrored);
  const toBox: PictureQuad["toBox"] = place.mirror ? [b.x + b.w - r.x, r.y - b.y, -r.w, r.h] : [r.x - b.x, r.y - b.y, r.w, r.h];
  if (!v) return { pos: new Float32Array(0), uv: new Float32Array(0), toBox, corner };
  const c = centreOf(b);
  const at = (x: number, y: number) => (place.rot ? turn({ x, y }, c, place.rot) : { x, y });
  const ends = [[v.x, v.y], [v.x + v.w, v.y], [v.x + v.w, v.y + v.h], [v.x, v.y + v.h]] as const;
  const corners = ends.map(([x, y]) => at(x, y));
  const uvs = ends.map(([x, y]) => [(flipX(x) - r.x) / r.w, (y - r.y) / r.h]);
  const order = [0, 1, 2, 0, 2, 3];
  return { pos: Float32Array.from(order.flatMap((i) => [corners[i]!.x, corners[i]!.y])), uv: Float32Array.from(order.flatMap((i) => uvs[i]!)), toBox, corner };
}

function picturePart(item: CanvasItem, src: string, clip: Box | null): EnginePart {
  const box = itemBox(item);
  const place: PicturePlace = { ...pictureWindow(item, box), box, rot: rotationOf(item), mirror: num(item.flip, 1) < 0 };
  // Until the picture is read its own size is taken as its window's.
  const q = pictureQuad(place, place.at.w, place.at.h);
  return { pos: q.pos, picture: { src, uv: q.uv, opacity: opacityOf(item), place }, clip };
}

/** A text joins the page-drawn part before it when both are cut alike. */
function drawnByPage(item: CanvasItem, clip: Box | null, out: EnginePart[]): void {
  const last = out[out.length - 1];
  const same = (a: Box | null, b: Box | null) => (a && b ? a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h : a === b);
  if (last?.drawn && same(last.clip, clip)) last.drawn.push(item);
  else out.push({ pos: new Float32Array(0), drawn: [item], clip });
}

function walk(item: CanvasItem, items: readonly CanvasItem[], clip: Box | null, out: EnginePart[]): string | null {
  if (item.hidden === true || item.mask === true) return null;
  const inside = () => items.filter((i) => (i.parentId ?? null) === item.id);
  if (item.type === "group" || item.type === "frame") {
    const refusal = containerRefusal(item);
    if (refusal) return `${label(item)}: ${refusal}`;
    let within = clip;
    if (item.type === "frame") {
      const kids = inside().filter((k) => k.hidden !== true && k.mask !== true);
      if (kids.length && (rotationOf(item) !== 0 || effectiveRadius(item) > 0)) return `${label(item)}: a turned or rounded frame's clipping`;
      const fill = effectiveFill(item);
      if (fill && paintOn(fill) && !isSolid(fill)) return `${label(item)}: a gradient or picture fill`;
      const back = itemMesh(backing(item));
      if (back.pos.length) out.push({ ...back, clip });
      within = cut(clip, itemBox(item));
    }
    for (const child of inside()) {
      const why = walk(child, items, within, out);
      if (why) return why;
    }
    return null;
  }
  if (item.type === "text") {
    const why = processing(item);
    if (why) return `${label(item)}: ${why}`;
    drawnByPage(item, clip, out);
    return null;
  }
  if (item.type === "img") {
    const src = pictureSource(item);
    if (!src) return label(item);
    out.push(picturePart(item, src, clip));
    return null;
  }
  if (!engineScope(item)) return label(item);
  const mesh = itemMesh(item);
  if (mesh.pos.length) out.push({ ...mesh, clip });
  return null;
}

/** The item's parts for the engine, or the layer it cannot draw. */
export function enginePlan(item: CanvasItem, items: readonly CanvasItem[]): EnginePlan {
  const parts: EnginePart[] = [];
  const why = walk(item, items, null, parts);
  return why ? { reason: why } : { parts };
}
