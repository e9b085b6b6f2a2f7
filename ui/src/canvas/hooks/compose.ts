// The items of a picture composed from the assistant's request: the
// layout is the assistant's own (frame, picture, caption box, phrases);
// here it becomes board items, with the caption's face taken from the
// board's font list and the layer properties written as item fields.
import { composePicture, type ComposeItem, type ComposeSpec, type LayerPatch } from "../../assistant";
import type { FontFamily } from "../../core/native/desktop";
import { defaultEffect } from "../effects/records";
import { frameStyle } from "../model/readers";
import type { CanvasItem, Effect } from "../model/types";
import { fontFields } from "../text/fonts";

export interface ComposeBoard {
  newId(): string;
  textColour: string;
  fonts: readonly FontFamily[];
}

/** Item fields for the layer properties the model set. */
export function patchFields(patch: LayerPatch | undefined, item: CanvasItem): Partial<CanvasItem> {
  if (!patch) return {};
  const out: Partial<CanvasItem> = {};
  if (patch.color) out.color = patch.color;
  if (patch.fill) out.fill = { on: true, type: "solid", color: patch.fill, opacity: 1 };
  if (patch.stroke) out.stroke = { on: true, color: patch.stroke.color, opacity: 1, width: patch.stroke.width };
  if (patch.size !== undefined) out.size = patch.size;
  if (patch.weight !== undefined) out.weight = patch.weight;
  if (patch.italic !== undefined) out.italic = patch.italic;
  if (patch.align) out.align = patch.align;
  if (patch.opacity !== undefined) out.opacity = patch.opacity;
  if (patch.shadows?.length) {
    const added = patch.shadows.map((s) => ({ ...defaultEffect("shadow")!, x: s.x, y: s.y, blur: s.blur, color: s.color, opacity: s.opacity }) as Effect);
    out.effects = [...(Array.isArray(item.effects) ? item.effects : []), ...added];
  }
  return out;
}

const faces = (fonts: readonly FontFamily[]) => fonts.map((f) => ({ family: f.name, variants: f.variants.map((v) => ({ label: v.label, weight: v.weight, italic: v.italic })) }));

function textFont(found: ComposeItem["font"], fonts: readonly FontFamily[]): Partial<CanvasItem> {
  const family = found ? fonts.find((f) => f.name === found.family) : undefined;
  if (!family) return {};
  const variant = family.variants.find((v) => v.label === found!.variant) ?? null;
  return fontFields(family, variant);
}

function boardItem(c: ComposeItem, src: string, frameId: string | null, board: ComposeBoard): CanvasItem {
  const box = { x: c.x, y: c.y, w: c.w, h: c.h };
  const parentId = c.inFrame ? frameId : null;
  if (c.type === "frame") return { id: frameId!, type: "frame", name: c.name, ...box, flip: 1, rot: 0, ...frameStyle(false), parentId: null };
  if (c.type === "img") return { id: board.newId(), type: "img", name: c.name, ...box, src, flip: 1, rot: 0, parentId };
  return {
    id: board.newId(),
    type: "text",
    name: c.name,
    ...box,
    rot: 0,
    text: c.text ?? "",
    grow: "fixed",
    size: c.size,
    align: "center",
    valign: "top",
    color: board.textColour,
    ...textFont(c.font, board.fonts),
    parentId,
  };
}

/** The board items in their list order (the frame before what lies in it) and the phrases for the model. */
export function composeItems(pic: { src: string; w: number; h: number }, at: { x: number; y: number }, spec: ComposeSpec, board: ComposeBoard): { items: CanvasItem[]; said: string[] } {
  const { items, what } = composePicture(pic, at, spec, faces(board.fonts));
  const frameId = items.some((i) => i.type === "frame") ? board.newId() : null;
  const made = items.map((c) => {
    const item = boardItem(c, pic.src, frameId, board);
    return { ...item, ...patchFields(c.patch, item) };
  });
  return { items: made, said: what };
}
