// Where the answer of an AI edit goes: a picture fitted inside the edited
// item's bounds, named after it, and put beside it in the tree.
import { uid } from "../../core/model/uid";
import { regionMasks } from "../masks/region";
import { byId, insertChild, uniqueName, wrapWith } from "../model/tree";
import type { Box, CanvasItem } from "../model/types";
import type { EditRef } from "./target";

/** A w × h picture scaled to fit inside the box, centred, rounded. */
export function fitInside(box: Box, w: number, h: number): Box {
  const k = Math.min(box.w / w, box.h / h);
  const fw = Math.round(w * k);
  const fh = Math.round(h * k);
  return { x: Math.round(box.x + (box.w - fw) / 2), y: Math.round(box.y + (box.h - fh) / 2), w: fw, h: fh };
}

export interface ResultArgs {
  target: CanvasItem;
  bounds: Box;
  /** The answer's pixel size, or the shape's ratio as one. */
  size: { w: number; h: number };
  src: string;
  fill: boolean;
  neuro: object | undefined;
  refs: readonly EditRef[];
  suffix: string;
  newId?: () => string;
}

export function editResult(a: ResultArgs): CanvasItem {
  const newId = a.newId ?? uid;
  const box = fitInside(a.bounds, a.size.w, a.size.h);
  const name = `${typeof a.target.name === "string" ? a.target.name : ""} — ${a.suffix}`;
  const item: CanvasItem = { id: newId(), type: "img", name, ...box, src: a.src, flip: 1, rot: 0, ai: true };
  if (a.fill) item.masks = regionMasks(a.target, a.bounds.x - box.x, a.bounds.y - box.y, newId);
  if (a.refs.length) item.neuroRefs = a.refs.map((r) => ({ ...r, id: newId() }));
  if (a.neuro) item.neuro = a.neuro;
  return item;
}

const parentOf = (item: CanvasItem): string | null => (typeof item.parentId === "string" && item.parentId !== "" ? item.parentId : null);

/** The board with the result put beside the target; `groupName` names a new group around a loose picture. */
export function placeResult(items: readonly CanvasItem[], target: CanvasItem, result: CanvasItem, groupName: string, newId: () => string = uid): CanvasItem[] {
  if (target.type === "group" || target.type === "frame") return insertChild(items, { ...result, parentId: target.id });
  const index = byId(items);
  const parent = parentOf(target);
  if (parent !== null && index.get(parent)?.type === "group") {
    const at = items.findIndex((i) => i.id === target.id);
    return [...items.slice(0, at + 1), { ...result, parentId: parent }, ...items.slice(at + 1)];
  }
  const taken = items.filter((i) => i.type === "group").map((i) => (typeof i.name === "string" ? i.name : ""));
  const group: CanvasItem = { id: newId(), type: "group", name: uniqueName(groupName, taken), x: Math.round(num(target.x)), y: Math.round(num(target.y)) };
  return wrapWith(items, target.id, group, result) ?? [...items, result];
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
