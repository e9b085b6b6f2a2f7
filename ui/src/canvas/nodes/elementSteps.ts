// Element sets live in the main document, yet a change made from a board is
// one undo step of that board: the step carries the record-level change of
// the sets and tombstones, so undoing it leaves everything else that changed
// in the document since then alone. Names of elements written in prompts
// follow a rename, and the set's media folder follows the set's name.
import { readSets, type ElementSet } from "../../core/model/elementSets";
import { applyStep, structuralStep } from "../../core/store/structuralUndo";
import { isRec, type KestrixDocument, type Rec } from "../../core/model/types";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import type { SideStep } from "../model/undoStack";
import { indexOf, inputOrder, type Index } from "./inputs";
import { inputsOf, isNode, isTextKind, kindOf } from "./node";
import { textsOfModel } from "./renumber";
import { elementsNodeOf } from "./tagContext";
import { activeSetOf, replaceTags } from "../../assistant";

/** The project's top media folder that holds one folder per element set. */
export const ELEMENTS_FOLDER = "Элементы";

export interface DocPort {
  get(): KestrixDocument | null;
  put(doc: KestrixDocument): void;
}

/** The step that moves the document's element sets (and their media folders) from `before` to `after`. */
export function setsSide(before: KestrixDocument, after: KestrixDocument, port: DocPort): SideStep {
  const step = structuralStep("elements", before, after);
  const to = (side: "before" | "after") => {
    const doc = port.get();
    if (doc) port.put(applyStep(doc, step, side).data);
  };
  return { undo: () => to("before"), redo: () => to("after") };
}

/** The models fed by an elements node that shows set `setId` (its active set, not muted). */
function modelsUsingSet(setId: string, items: readonly CanvasItem[], index: Index): CanvasItem[] {
  return items.filter(
    (m) =>
      isNode(m) &&
      kindOf(m) === "model" &&
      inputsOf(m).some((id) => {
        const n = index.get(id);
        if (!n || !isNode(n) || kindOf(n) !== "elements") return false;
        const node = elementsNodeOf(n);
        return !node.mute && activeSetOf(node) === setId;
      }),
  );
}

const renamedItems = (before: readonly ElementSet[], after: readonly ElementSet[]) =>
  after.flatMap((s) => {
    const old = before.find((b) => b.id === s.id);
    return old ? s.items.flatMap((i) => {
      const was = old.items.find((o) => o.id === i.id);
      return was && was.name !== i.name ? [{ setId: s.id, from: was.name, to: i.name }] : [];
    }) : [];
  });

/** The board with every tag of a renamed element, in the texts of the models using its set, written with the new name. */
export function followElementNames(items: readonly CanvasItem[], before: KestrixDocument, after: KestrixDocument): CanvasItem[] {
  const renames = renamedItems(readSets(before.elementSets), readSets(after.elementSets));
  if (!renames.length) return [...items];
  let out = [...items];
  for (const r of renames) {
    const index = indexOf(out);
    const touched = new Set(modelsUsingSet(r.setId, out, index).flatMap((m) => textsOfModel(m.id, out, index)));
    out = out.map((i) => {
      if (!touched.has(i.id)) return i;
      const was = text(i.text);
      const now = replaceTags(was, (n, tag) => (tag.name !== undefined && n === 1 ? `${tag.pct ? "%" : "@"}${r.to}` : null), [r.from]);
      return now === was ? i : { ...i, text: now };
    });
  }
  return out;
}

/** The document with the media folder of each renamed set (inside the project's "Элементы") renamed along. */
export function followSetFolders(before: KestrixDocument, after: KestrixDocument): KestrixDocument {
  const old = readSets(before.elementSets);
  let folders = after.mediaFolders;
  for (const s of readSets(after.elementSets)) {
    const was = old.find((o) => o.id === s.id);
    if (!was || was.name === s.name || s.projectId === null) continue;
    const top = folders.find((f): f is Rec => isRec(f) && f.projectId === s.projectId && f.name === ELEMENTS_FOLDER && !f.parentId);
    if (!top) continue;
    folders = folders.map((f) => (isRec(f) && f.parentId === top.id && f.name === was.name ? { ...f, name: s.name } : f));
  }
  return folders === after.mediaFolders ? after : { ...after, mediaFolders: folders };
}

export interface StepTarget {
  projectId: string | null;
  items: readonly CanvasItem[];
  commitSide(items: CanvasItem[], side: SideStep): boolean;
}

/**
 * Takes a change of the element sets (and the node fields that go with it)
 * as one board step. Answers the message key of a refusal, or null.
 */
export function elementStep(target: StepTarget, before: KestrixDocument, next: KestrixDocument, port: DocPort, patch?: { id: string; fields: Partial<CanvasItem> }): string | null {
  if (target.projectId === null) return "el.no_project";
  const after = followSetFolders(before, next);
  const patched = patch ? target.items.map((i) => (i.id === patch.id ? { ...i, ...patch.fields } : i)) : [...target.items];
  const items = followElementNames(patched, before, after);
  return target.commitSide(items, setsSide(before, after, port)) ? null : "el.no_step";
}

export type TagPlace = { at: "focused" } | { at: "append"; id: string; text: string } | { at: "none"; key: "el.not_wired" | "el.no_prompt" };

/**
 * Where an element's tag goes from elements node `nodeId`: the focused
 * prompt when it speaks to a model the node feeds, else appended to the
 * first prompt (or text node) upstream of the first such model.
 */
export function elementTagPlace(items: readonly CanvasItem[], nodeId: string, name: string, focusedId: string | null): TagPlace {
  const index = indexOf(items);
  const fed = items.filter((m) => isNode(m) && kindOf(m) === "model" && inputsOf(m).includes(nodeId));
  if (!fed.length) return { at: "none", key: "el.not_wired" };
  const upstream = (m: CanvasItem) => textsOfModel(m.id, items, index).filter((id) => id !== m.id);
  if (focusedId && fed.some((m) => upstream(m).includes(focusedId))) return { at: "focused" };
  const first = fed[0]!;
  const texts = upstream(first).map((id) => index.get(id)!);
  const direct = inputOrder(first, index).map((id) => index.get(id)!).filter(isTextKind);
  const host = texts.find((i) => kindOf(i) === "prompt") ?? direct[0] ?? texts[0];
  if (!host) return { at: "none", key: "el.no_prompt" };
  const was = text(host.text);
  const gap = was === "" || /\s$/.test(was) ? "" : " ";
  return { at: "append", id: host.id, text: `${was}${gap}@${name}` };
}
