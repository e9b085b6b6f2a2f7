// What the render engine is given to draw one item into a file: the item
// and what it holds as triangles in drawing order, each part cut to the
// frame it lies in. Anything the engine cannot draw (texts, cropped or
// processed pictures, effects, masks, rounded or turned frames with
// contents) gives a reason.
import type { Box, CanvasItem } from "../model/types";
import { blendOf, effectiveFill, effectiveRadius, itemBox, num, opacityOf, paintOn, rotationOf, text } from "../model/readers";
import { correctionInForce } from "../adjust/record";
import { engineScope, itemMesh } from "../draw/engineMesh";
import { centreOf, turn } from "../board/handles";
import { pictureOf } from "../effects/picture";
import { isSolid } from "../draw/paint";

export interface EnginePart {
  pos: Float32Array;
  col?: Uint8Array;
  /** A picture's source over the triangles, sampled at `uv`. */
  picture?: { src: string; uv: Float32Array; opacity: number };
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

/** A picture shown whole over its box, turned and mirrored: the engine draws it; crops, fits, corners and processing it leaves. */
function plainPicture(item: CanvasItem): string | null {
  if (item.type !== "img" || processing(item)) return null;
  if (item.fillType === "solid" || item.fillType === "gradient" || num(item.radius, 0) > 0) return null;
  const fit = text(item.pictureFit);
  if (fit === "crop" || fit === "fit" || fit === "fill" || typeof item.cropW === "number") return null;
  return pictureOf(item);
}

function picturePart(item: CanvasItem, src: string, clip: Box | null): EnginePart {
  const b = itemBox(item);
  const c = centreOf(b);
  const rot = rotationOf(item);
  const at = (x: number, y: number) => (rot ? turn({ x, y }, c, rot) : { x, y });
  const corners = [at(b.x, b.y), at(b.x + b.w, b.y), at(b.x + b.w, b.y + b.h), at(b.x, b.y + b.h)];
  const mirror = num(item.flip, 1) < 0;
  const uvs = [[0, 0], [1, 0], [1, 1], [0, 1]].map(([u, v]) => [mirror ? 1 - u! : u!, v!]);
  const order = [0, 1, 2, 0, 2, 3];
  return {
    pos: Float32Array.from(order.flatMap((i) => [corners[i]!.x, corners[i]!.y])),
    picture: { src, uv: Float32Array.from(order.flatMap((i) => uvs[i]!)), opacity: opacityOf(item) },
    clip,
  };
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
  if (item.type === "img") {
    const src = plainPicture(item);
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
