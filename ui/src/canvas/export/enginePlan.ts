// What the render engine is given to draw one item into a file: the item
// and what it holds as triangles in drawing order, each part cut to the
// frame it lies in. Anything the engine cannot draw (texts, pictures,
// effects, masks, rounded or turned frames with contents) gives a reason.
import type { Box, CanvasItem } from "../model/types";
import { blendOf, effectiveFill, effectiveRadius, itemBox, opacityOf, paintOn, rotationOf } from "../model/readers";
import { correctionInForce } from "../adjust/record";
import { engineScope, itemMesh } from "../draw/engineMesh";
import { isSolid } from "../draw/paint";

export interface EnginePart {
  pos: Float32Array;
  col: Uint8Array;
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

/** Why a group or frame cannot be drawn as its parts one after the other, or null. */
function containerRefusal(item: CanvasItem): string | null {
  if (opacityOf(item) < 1) return "opacity of a container";
  if (!["normal", "passthrough"].includes(blendOf(item))) return "blending of a container";
  if (Array.isArray(item.effects) && item.effects.some((e) => e && e.on !== false)) return "effects";
  if ((Array.isArray(item.masks) && item.masks.length) || (Array.isArray(item.maskIds) && item.maskIds.length)) return "masks";
  if (correctionInForce(item.adjust)) return "colour correction";
  return null;
}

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
