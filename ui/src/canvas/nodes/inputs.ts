// The order a node reads its inputs in, the slots its card shows, and which
// inputs a model node sends as reference pictures.
import { num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import type { NodeCatalogue } from "./catalogue";
import { givesOf, imageSource, inputsOf, isMuted, isNode, isPlain, isTextKind, kindOf, modelOf, takesAudio } from "./node";

export type Index = ReadonlyMap<string, CanvasItem>;
export type SlotKind = "text" | "el" | "ref";

export interface Slot {
  /** The wired item's id, null for the free slot. */
  id: string | null;
  kind: SlotKind | null;
}

export const indexOf = (items: readonly CanvasItem[]): Map<string, CanvasItem> => new Map(items.map((i) => [i.id, i]));

/** Inputs whose item exists: those that give text first, then the others, each in wiring order. */
export function inputOrder(node: CanvasItem, index: Index): string[] {
  const ids = inputsOf(node).filter((id) => index.has(id));
  const texts = ids.filter((id) => isTextKind(index.get(id)!));
  return [...texts, ...ids.filter((id) => !isTextKind(index.get(id)!))];
}

export function slotKind(item: CanvasItem): SlotKind {
  if (isTextKind(item)) return "text";
  if (isNode(item) && kindOf(item) === "elements") return "el";
  return "ref";
}

export function inputSlots(node: CanvasItem, index: Index): Slot[] {
  const kind = kindOf(node);
  if (kind === "prompt" || kind === "doc" || kind === "worldlabs" || kind === "elements") return [];
  const order = inputOrder(node, index);
  if (kind === "upscale") {
    const first = order[0];
    return [first ? { id: first, kind: slotKind(index.get(first)!) } : { id: null, kind: null }];
  }
  return [...order.map((id): Slot => ({ id, kind: slotKind(index.get(id)!) })), { id: null, kind: null }];
}

/** Inputs that count as reference pictures of a model node, in input order. */
export function referenceInputs(node: CanvasItem, index: Index, cat: NodeCatalogue): string[] {
  if (takesAudio(node, cat)) return [];
  return inputOrder(node, index).filter((id) => {
    const item = index.get(id)!;
    if (isTextKind(item)) return false;
    return isPlain(item) || givesOf(item, cat) === "image";
  });
}

/** How many reference pictures the node's model takes. */
export function referenceLimit(node: CanvasItem, cat: NodeCatalogue): number {
  const model = modelOf(node, cat);
  if (!model) return 0;
  if (model.api === "vid") {
    const slots = cat.frameSlots?.(model, node.opts) ?? null;
    if (slots !== null && slots > 0) return slots;
    return Math.max(0, num(model.maxRefs, 0));
  }
  return Math.max(0, num(model.maxRefs, 0));
}

/** The references a run sends: not muted, with a picture, cut to the limit. */
export function sentReferences(node: CanvasItem, index: Index, cat: NodeCatalogue): string[] {
  const usable = referenceInputs(node, index, cat).filter((id) => {
    const item = index.get(id)!;
    return !isMuted(item) && imageSource(item, cat) !== null;
  });
  return usable.slice(0, referenceLimit(node, cat));
}

export type TagStyle = "none" | "tag" | "phrase";

/** How a model names its references in the prompt. */
export function tagStyle(node: CanvasItem, cat: NodeCatalogue): TagStyle {
  if (!isNode(node) || kindOf(node) !== "model" || takesAudio(node, cat)) return "none";
  const model = modelOf(node, cat);
  if (model?.api === "vid") {
    const slots = model ? (cat.frameSlots?.(model, node.opts) ?? null) : null;
    return slots !== null && slots > 0 ? "none" : "tag";
  }
  const gives = model?.gives || "image";
  if (model?.api === "aud" || gives === "audio" || gives === "video") return "none";
  return referenceLimit(node, cat) > 0 ? "phrase" : "none";
}

/** The model's label for messages; "Эта модель" when it has none. */
export function modelLabel(node: CanvasItem, cat: NodeCatalogue, fallback: string): string {
  return text(modelOf(node, cat)?.label) || fallback;
}
