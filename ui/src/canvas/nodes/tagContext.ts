// What a prompt field needs to know of the model it speaks to: the model's
// references by position (name, picture, whether it goes) and how the model
// reads tags. A prompt node speaks to its nearest model downstream.
import { elementsOfNodes, routeElements, type ElementsNode } from "../../assistant";
import type { KestrixDocument } from "../../core/model/types";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import type { NodeCatalogue } from "./catalogue";
import { inputOrder, referenceInputs, referenceLimit, sentReferences, slotKind, tagStyle, modelLabel, type Index, type TagStyle } from "./inputs";
import { imageSource, isNode, kindOf, modelOf, refNamesOf } from "./node";
import { nearestModelOf } from "./renumber";

export interface PromptContext {
  style: TagStyle;
  refs: { name: string | null; off: boolean; src: string | null; label?: string }[];
  elements: { name: string; going: boolean }[];
  label: string;
  frameMode: boolean;
}

/** The document's element sets, where the elements nodes' tabs point. */
export type SetsDoc = Pick<KestrixDocument, "elementSets">;

/** The model's references with their names, in position order. */
export function namedReferences(model: CanvasItem, index: Index, cat: NodeCatalogue): { id: string; name: string | null }[] {
  const names = refNamesOf(model);
  return referenceInputs(model, index, cat).map((id) => ({ id, name: names[id] ?? null }));
}

function itemLabel(item: CanvasItem): string | undefined {
  const own = text(item.name);
  if (own) return own;
  return isNode(item) ? cvText(`node.kind.${kindOf(item)}`) : undefined;
}

/** The elements nodes wired into a model, in wiring order. */
export function elementInputs(model: CanvasItem, index: Index): ElementsNode[] {
  return inputOrder(model, index)
    .map((id) => index.get(id)!)
    .filter((i) => slotKind(i) === "el")
    .map((i) => ({ sets: Array.isArray(i.sets) ? i.sets.filter((x): x is string => typeof x === "string") : [], active: typeof i.active === "string" ? i.active : null, mute: i.mute === true }));
}

/** The tag context of a model node for a prompt text: which tagged elements go depends on the text. */
export function modelTagContext(model: CanvasItem, index: Index, cat: NodeCatalogue, doc: SetsDoc | null, prompt = ""): PromptContext {
  const sentIds = sentReferences(model, index, cat);
  const sent = new Set(sentIds);
  const info = modelOf(model, cat);
  const frameMode = info?.api === "vid" && (cat.frameSlots?.(info, model.opts) ?? 0) > 0;
  const named = namedReferences(model, index, cat);
  const refs = named.map(({ id, name }) => {
    const item = index.get(id)!;
    const label = itemLabel(item);
    return { name, off: !sent.has(id), src: imageSource(item, cat), ...(label ? { label } : {}) };
  });
  const style = tagStyle(model, cat);
  const seen = doc ? elementsOfNodes(doc as KestrixDocument, elementInputs(model, index)) : [];
  const route = routeElements({
    text: prompt,
    style,
    refNames: named.map((r) => r.name),
    sentRefs: sentIds.map((id) => named.findIndex((r) => r.id === id) + 1),
    elements: seen,
    max: referenceLimit(model, cat),
  });
  const going = new Set(route.going.map((e) => e.key));
  const elements = seen.map((e) => ({ name: e.name, going: going.has(e.key) }));
  return { style, refs, elements, label: modelLabel(model, cat, cvText("node.kind.model")), frameMode };
}

/** The model a text belongs to: a model node itself, or the one a prompt feeds; null when none or several. */
export function modelOfText(id: string, items: readonly CanvasItem[], index: Index): CanvasItem | null {
  const item = index.get(id);
  if (!item) return null;
  const modelId = isNode(item) && kindOf(item) === "model" ? id : nearestModelOf(id, items, index);
  return (modelId && index.get(modelId)) || null;
}
