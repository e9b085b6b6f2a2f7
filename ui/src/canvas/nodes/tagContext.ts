// What a prompt field needs to know of the model it speaks to: the model's
// references by position (name, picture, whether it goes) and how the model
// reads tags. A prompt node speaks to its nearest model downstream.
import { activeSetOf, elementsOfNodes, routeElements, type ElementsNode, type ElementsReach } from "../../assistant";
import type { KestrixDocument } from "../../core/model/types";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import type { NodeCatalogue } from "./catalogue";
import { inputOrder, referenceInputs, referenceLimit, sentReferences, slotKind, tagStyle, modelLabel, type Index, type TagStyle } from "./inputs";
import { imageSource, inputsOf, isNode, isTextKind, kindOf, modelOf, refNamesOf } from "./node";
import { nearestModelOf } from "./renumber";

export interface PromptContext {
  style: TagStyle;
  refs: { name: string | null; off: boolean; src: string | null; label?: string }[];
  elements: { name: string; going: boolean; mediaId: string }[];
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

/** The tabs of an elements node. */
export function elementsNodeOf(item: CanvasItem): ElementsNode {
  return { sets: Array.isArray(item.sets) ? item.sets.filter((x): x is string => typeof x === "string") : [], active: typeof item.active === "string" ? item.active : null, mute: item.mute === true };
}

/** The elements nodes wired into a model, in wiring order. */
export function elementInputs(model: CanvasItem, index: Index): ElementsNode[] {
  return inputOrder(model, index)
    .map((id) => index.get(id)!)
    .filter((i) => slotKind(i) === "el")
    .map(elementsNodeOf);
}

function modelRoute(model: CanvasItem, index: Index, cat: NodeCatalogue, doc: SetsDoc | null, prompt: string) {
  const sentIds = sentReferences(model, index, cat);
  const named = namedReferences(model, index, cat);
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
  const info = modelOf(model, cat);
  const frameMode = info?.api === "vid" && (cat.frameSlots?.(info, model.opts) ?? 0) > 0;
  return { sentIds, named, style, seen, route, frameMode, label: modelLabel(model, cat, cvText("node.kind.model")) };
}

/** The tag context of a model node for a prompt text: which tagged elements go depends on the text. */
export function modelTagContext(model: CanvasItem, index: Index, cat: NodeCatalogue, doc: SetsDoc | null, prompt = ""): PromptContext {
  const { sentIds, named, style, seen, route, frameMode, label } = modelRoute(model, index, cat, doc, prompt);
  const sent = new Set(sentIds);
  const refs = named.map(({ id, name }) => {
    const item = index.get(id)!;
    const own = itemLabel(item);
    return { name, off: !sent.has(id), src: imageSource(item, cat), ...(own ? { label: own } : {}) };
  });
  const going = new Set(route.going.map((e) => e.key));
  const elements = seen.map((e) => ({ name: e.name, going: going.has(e.key), mediaId: e.mediaId }));
  return { style, refs, elements, label, frameMode };
}

/** The text a model node runs with: that of its first text input. */
export function promptOf(model: CanvasItem, index: Index): string {
  const first = inputOrder(model, index)
    .map((id) => index.get(id)!)
    .find(isTextKind);
  return first ? text(first.text) : "";
}

/** What each model fed by elements node `nodeId` takes of that node's active set, in board order. */
export function elementsReach(nodeId: string, items: readonly CanvasItem[], index: Index, cat: NodeCatalogue, doc: SetsDoc | null): ElementsReach[] {
  const node = index.get(nodeId);
  if (!node) return [];
  const setId = activeSetOf(elementsNodeOf(node));
  const mine = (key: string) => setId !== null && key.startsWith(`${setId}:`);
  return items
    .filter((m) => isNode(m) && kindOf(m) === "model" && inputsOf(m).includes(nodeId))
    .map((m) => {
      const { route, frameMode, label, style } = modelRoute(m, index, cat, doc, promptOf(m, index));
      const names = (list: readonly { key: string; name: string }[]) => list.filter((e) => mine(e.key)).map((e) => e.name);
      return { label, frameMode: frameMode || style === "none", going: names(route.going), overflow: names(route.overflow) };
    });
}

/** The model a text belongs to: a model node itself, or the one a prompt feeds; null when none or several. */
export function modelOfText(id: string, items: readonly CanvasItem[], index: Index): CanvasItem | null {
  const item = index.get(id);
  if (!item) return null;
  const modelId = isNode(item) && kindOf(item) === "model" ? id : nearestModelOf(id, items, index);
  return (modelId && index.get(modelId)) || null;
}
