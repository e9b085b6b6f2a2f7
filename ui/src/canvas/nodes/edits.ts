// Wire edits. Each takes the board's item list and gives a new one; items
// are replaced, never changed in place, so cards can tell what changed.
import { refNamesFollow } from "../../assistant";
import { num } from "../model/readers";
import type { CanvasItem } from "../model/types";
import type { NodeCatalogue } from "./catalogue";
import { CARD_W, inputsOf, isNode, kindOf } from "./node";
import { indexOf, inputSlots, referenceInputs, type Index } from "./inputs";
import { validateWire, type Refusal } from "./validate";

function patch(items: readonly CanvasItem[], id: string, change: (item: CanvasItem) => Partial<CanvasItem> | null): CanvasItem[] {
  return items.map((i) => {
    if (i.id !== id) return i;
    const p = change(i);
    return p ? { ...i, ...p } : i;
  });
}

export function addInput(items: readonly CanvasItem[], targetId: string, sourceId: string): CanvasItem[] {
  return patch(items, targetId, (t) => (inputsOf(t).includes(sourceId) ? null : { inputs: [...inputsOf(t), sourceId] }));
}

export function removeInput(items: readonly CanvasItem[], targetId: string, sourceId: string): CanvasItem[] {
  return patch(items, targetId, (t) => (inputsOf(t).includes(sourceId) ? { inputs: inputsOf(t).filter((id) => id !== sourceId) } : null));
}

/** The source takes the place of the input in slot `slot` (in input order); a free slot appends it. */
export function replaceAt(items: readonly CanvasItem[], targetId: string, sourceId: string, slot: number, index: Index = indexOf(items)): CanvasItem[] {
  return patch(items, targetId, (t) => {
    const held = inputSlots(t, index)[slot]?.id ?? null;
    const rest = inputsOf(t).filter((id) => id !== sourceId);
    const at = held === null ? -1 : rest.indexOf(held);
    const inputs = at < 0 ? [...rest, sourceId] : rest.map((id, i) => (i === at ? sourceId : id));
    return { inputs };
  });
}

/** Moves one reference among the references; the other inputs keep their order, ahead of them. */
export function moveReference(items: readonly CanvasItem[], targetId: string, refId: string, position: number, cat: NodeCatalogue, index: Index = indexOf(items)): CanvasItem[] {
  return patch(items, targetId, (t) => {
    const refs = referenceInputs(t, index, cat);
    const from = refs.indexOf(refId);
    if (from < 0) return null;
    const to = Math.max(0, Math.min(refs.length - 1, Math.round(position)));
    if (to === from) return null;
    const moved = refs.filter((id) => id !== refId);
    moved.splice(to, 0, refId);
    const refSet = new Set(refs);
    return { inputs: [...inputsOf(t).filter((id) => !refSet.has(id)), ...moved] };
  });
}

/** Puts node `nodeId` into the wire from `fromId` to `toId`, or says why it cannot go there. */
export function insertIntoWire(items: readonly CanvasItem[], nodeId: string, fromId: string, toId: string, cat: NodeCatalogue): CanvasItem[] | Refusal {
  const index = indexOf(items);
  const n = index.get(nodeId);
  const b = index.get(toId);
  if (!isNode(n) || kindOf(n) === "model" || nodeId === fromId || nodeId === toId || !b || !inputsOf(b).includes(fromId)) return { key: "cv.node.nothing_to_wire", values: [] };
  const refusal = validateWire(fromId, nodeId, items, cat, index);
  if (refusal) return refusal;
  const wired = addInput(items, nodeId, fromId);
  return patch(wired, toId, (t) => ({ inputs: dedupe(inputsOf(t).map((id) => (id === fromId ? nodeId : id))) }));
}

const dedupe = (ids: string[]): string[] => [...new Set(ids)];

export const ROOM_GAP = 40;

function reach(start: readonly string[], next: (id: string) => readonly string[]): Set<string> {
  const seen = new Set<string>();
  const stack = [...start];
  while (stack.length) {
    const id = stack.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    stack.push(...next(id));
  }
  return seen;
}

/** Moves the graph on either side of node `nodeId` apart so that 40 units stay free around it. */
export function makeRoom(items: readonly CanvasItem[], nodeId: string): CanvasItem[] {
  const index = indexOf(items);
  const n = index.get(nodeId);
  if (!n) return [...items];
  const consumers = new Map<string, string[]>();
  for (const i of items) for (const id of inputsOf(i)) consumers.set(id, [...(consumers.get(id) ?? []), i.id]);
  const down = (consumers.get(nodeId) ?? []).filter((id) => index.has(id));
  const up = inputsOf(n).filter((id) => index.has(id));
  const nx = num(n.x, 0);
  const nw = num(n.w, CARD_W);
  let h = 0;
  for (const id of down) h = Math.max(h, nx + nw + ROOM_GAP - num(index.get(id)!.x, 0));
  let m = 0;
  for (const id of up) {
    const u = index.get(id)!;
    m = Math.max(m, num(u.x, 0) + num(u.w, CARD_W) + ROOM_GAP - nx);
  }
  if (h === 0 && m === 0) return [...items];
  const right = reach(down, (id) => consumers.get(id) ?? []);
  const left = reach(up, (id) => inputsOf(index.get(id) ?? { id, type: "" }));
  right.delete(nodeId);
  left.delete(nodeId);
  return items.map((i) => {
    const r = right.has(i.id);
    const l = left.has(i.id);
    if (r === l) return i;
    return { ...i, x: Math.round(num(i.x, 0) + (r ? h : -m)) };
  });
}

/** The stored names that read as names; anything else on the field is dropped. */
function readRefNames(item: CanvasItem): Record<string, string> | null {
  const raw = item.refNames;
  if (!raw || typeof raw !== "object") return null;
  const out: Record<string, string> = {};
  for (const [id, name] of Object.entries(raw as Record<string, unknown>)) if (typeof name === "string" && name) out[id] = name;
  return out;
}

/**
 * Reference names that follow their ids after a model node's inputs changed;
 * a new reference in the place of a removed one takes over its name.
 * Null when the names stay as they are.
 */
export function carryRefNames(before: CanvasItem, after: CanvasItem, beforeIndex: Index, afterIndex: Index, cat: NodeCatalogue): Record<string, string> | null {
  const names = readRefNames(before);
  if (!names) return null;
  const out = refNamesFollow(names, referenceInputs(before, beforeIndex, cat), referenceInputs(after, afterIndex, cat)) ?? {};
  const stored = before.refNames as Record<string, unknown>;
  const same = Object.keys(out).length === Object.keys(stored).length && Object.entries(out).every(([id, v]) => stored[id] === v);
  return same ? null : out;
}

/** Model nodes whose reference order differs between two item lists. */
export function changedModels(before: readonly CanvasItem[], after: readonly CanvasItem[], cat: NodeCatalogue): string[] {
  const bi = indexOf(before);
  const ai = indexOf(after);
  const added = before.length !== after.length || after.some((i) => !bi.has(i.id));
  const out: string[] = [];
  for (const t of after) {
    if (!isNode(t) || kindOf(t) !== "model") continue;
    const old = bi.get(t.id);
    if (!old) continue;
    if (!added && old.inputs === t.inputs) continue;
    const a = referenceInputs(old, bi, cat);
    const b = referenceInputs(t, ai, cat);
    if (a.length !== b.length || a.some((id, i) => id !== b[i])) out.push(t.id);
  }
  return out;
}

/** Names carried over for every model node whose references moved. */
export function followRefNames(before: readonly CanvasItem[], after: readonly CanvasItem[], cat: NodeCatalogue): CanvasItem[] {
  const ids = changedModels(before, after, cat);
  if (!ids.length) return [...after];
  const bi = indexOf(before);
  const ai = indexOf(after);
  let out = [...after];
  for (const id of ids) {
    const names = carryRefNames(bi.get(id)!, ai.get(id)!, bi, ai, cat);
    if (names) out = patch(out, id, () => ({ refNames: names }));
  }
  return out;
}

