// Reference numbers written in prompts follow the wires: when a model's
// references change, the texts that feed that model (its own, and those of
// the prompt and enhance nodes whose nearest model it is) are rewritten.
// The tag language itself is the assistant's; it comes in through `TagOps`.
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import type { NodeCatalogue } from "./catalogue";
import { changedModels, followRefNames } from "./edits";
import { indexOf, referenceInputs, type Index } from "./inputs";
import { inputsOf, isNode, kindOf, refNamesOf } from "./node";

export interface TagOps {
  /** Old position (from 1) → new position, 0 for a removed reference; null when no number changes. */
  renumberMap(before: readonly string[], after: readonly string[], isNew: (id: string) => boolean): Map<number, number> | null;
  renumber(text: string, map: Map<number, number>): string;
  /** Every tag of position n written for the new name; `names` are the names by position before the change. */
  renameTag(text: string, opts: { n: number; name: string; names: readonly (string | null | undefined)[] }): string;
}

const feedsText = (i: CanvasItem): boolean => isNode(i) && (kindOf(i) === "prompt" || kindOf(i) === "enhance");

function consumers(items: readonly CanvasItem[]): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const i of items) for (const id of inputsOf(i)) out.set(id, [...(out.get(id) ?? []), i.id]);
  return out;
}

/** The models first reached downstream of a node, walking through enhance nodes only. */
function nearestModels(id: string, index: Index, down: Map<string, string[]>): string[] {
  let level = [id];
  const seen = new Set(level);
  while (level.length) {
    const next: string[] = [];
    const models: string[] = [];
    for (const at of level)
      for (const c of down.get(at) ?? []) {
        const item = index.get(c);
        if (!item || seen.has(c)) continue;
        seen.add(c);
        if (isNode(item) && kindOf(item) === "model") models.push(c);
        else if (isNode(item) && kindOf(item) === "enhance") next.push(c);
      }
    if (models.length) return models;
    level = next;
  }
  return [];
}

/** The one model a text node's tags speak of, or null when it feeds none or several. */
export function nearestModelOf(id: string, items: readonly CanvasItem[], index: Index = indexOf(items)): string | null {
  const near = nearestModels(id, index, consumers(items));
  return near.length === 1 ? near[0]! : null;
}

/** The nodes whose texts speak of model `modelId`'s reference numbers: the model itself first. */
export function textsOfModel(modelId: string, items: readonly CanvasItem[], index: Index = indexOf(items)): string[] {
  const down = consumers(items);
  const out = [modelId];
  const seen = new Set(out);
  const stack = inputsOf(index.get(modelId) ?? { id: modelId, type: "" });
  while (stack.length) {
    const id = stack.pop()!;
    const item = index.get(id);
    if (!item || seen.has(id) || !feedsText(item)) continue;
    seen.add(id);
    const near = nearestModels(id, index, down);
    if (near.length === 1 && near[0] === modelId) out.push(id);
    if (kindOf(item) === "enhance") stack.push(...inputsOf(item));
  }
  return out;
}

/** The board after a change, with the reference numbers in the affected texts following the wires. */
export function renumberBoard(before: readonly CanvasItem[], after: readonly CanvasItem[], cat: NodeCatalogue, tags: TagOps): CanvasItem[] {
  const ids = changedModels(before, after, cat);
  if (!ids.length) return [...after];
  const bi = indexOf(before);
  let out = [...after];
  for (const id of ids) {
    const ai = indexOf(out);
    const oldRefs = referenceInputs(bi.get(id)!, bi, cat);
    const newRefs = referenceInputs(ai.get(id)!, ai, cat);
    const map = tags.renumberMap(oldRefs, newRefs, (x) => !oldRefs.includes(x));
    if (!map) continue;
    const touched = new Set(textsOfModel(id, out, ai));
    out = out.map((i) => {
      if (!touched.has(i.id)) return i;
      const was = text(i.text);
      const now = tags.renumber(was, map);
      return now === was ? i : { ...i, text: now };
    });
  }
  return out;
}

/**
 * The board after reference `refId` of model `modelId` was named `name`
 * (empty removes the name): the name is stored and the texts speaking of
 * the model call that picture by it. Null when the reference is not there.
 */
export function renameReference(items: readonly CanvasItem[], modelId: string, refId: string, name: string, cat: NodeCatalogue, tags: TagOps | null = installed): CanvasItem[] | null {
  const index = indexOf(items);
  const model = index.get(modelId);
  if (!model) return null;
  const refs = referenceInputs(model, index, cat);
  const n = refs.indexOf(refId) + 1;
  if (n === 0) return null;
  const names = refNamesOf(model);
  const before = refs.map((id) => names[id]);
  if (name) names[refId] = name;
  else delete names[refId];
  const touched = new Set(tags ? textsOfModel(modelId, items, index) : []);
  return items.map((i) => {
    const own = i.id === modelId ? { refNames: Object.keys(names).length > 0 ? names : undefined } : {};
    const was = text(i.text);
    const now = touched.has(i.id) && tags ? tags.renameTag(was, { n, name, names: before }) : was;
    if (i.id !== modelId && now === was) return i;
    const next: CanvasItem = { ...i, ...own, ...(now !== was ? { text: now } : {}) };
    if (next.refNames === undefined) delete next.refNames;
    return next;
  });
}

let installed: TagOps | null = null;

/** The tag language the board renumbers with; until one is set, prompts are left as they are. */
export function setNodeTags(ops: TagOps | null): void {
  installed = ops;
}

/** Everything that follows a change of wires: reference names, then the numbers in the prompts. */
export function afterWires(before: readonly CanvasItem[], after: readonly CanvasItem[], cat: NodeCatalogue): CanvasItem[] {
  const named = followRefNames(before, after, cat);
  return installed ? renumberBoard(before, named, cat, installed) : named;
}
