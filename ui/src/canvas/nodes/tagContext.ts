// What a prompt field needs to know of the model it speaks to: the model's
// references by position (name, picture, whether it goes) and how the model
// reads tags. A prompt node speaks to its nearest model downstream.
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import type { NodeCatalogue } from "./catalogue";
import { referenceInputs, sentReferences, tagStyle, modelLabel, type Index, type TagStyle } from "./inputs";
import { imageSource, isNode, kindOf, modelOf, refNamesOf } from "./node";
import { nearestModelOf } from "./renumber";

export interface PromptContext {
  style: TagStyle;
  refs: { name: string | null; off: boolean; src: string | null; label?: string }[];
  label: string;
  frameMode: boolean;
}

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

/** The tag context of a model node. */
export function modelTagContext(model: CanvasItem, index: Index, cat: NodeCatalogue): PromptContext {
  const sent = new Set(sentReferences(model, index, cat));
  const info = modelOf(model, cat);
  const frameMode = info?.api === "vid" && (cat.frameSlots?.(info, model.opts) ?? 0) > 0;
  const refs = namedReferences(model, index, cat).map(({ id, name }) => {
    const item = index.get(id)!;
    const label = itemLabel(item);
    return { name, off: !sent.has(id), src: imageSource(item, cat), ...(label ? { label } : {}) };
  });
  return { style: tagStyle(model, cat), refs, label: modelLabel(model, cat, cvText("node.kind.model")), frameMode };
}

/** The context of a text: the model it belongs to (a model node itself, or the one a prompt feeds), or null. */
export function promptTagContext(id: string, items: readonly CanvasItem[], index: Index, cat: NodeCatalogue): PromptContext | null {
  const item = index.get(id);
  if (!item) return null;
  const modelId = isNode(item) && kindOf(item) === "model" ? id : nearestModelOf(id, items, index);
  const model = modelId ? index.get(modelId) : undefined;
  return model ? modelTagContext(model, index, cat) : null;
}
