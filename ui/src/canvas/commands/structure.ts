// Commands that restructure the board: group, ungroup, take out of a group,
// bring to front, turn, mirror and reset. Each answers the new item list and
// what to select, or the message that says why nothing changed.
import { wrapItems } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { num } from "../model/readers";
import { cvText } from "../texts";
import { topLevel } from "./clipboard";
import { withSubtrees } from "../board/transform";

export type Outcome = { items: CanvasItem[]; select: string[]; message?: string } | { refused: string } | null;

/** Groups the selection; a group holding a generation node is a node group in `accent`, the theme's accent colour. */
export function groupItems(items: readonly CanvasItem[], selection: readonly string[], id: string, accent: string): Outcome {
  const made = wrapItems(items, selection, "group", id);
  if (!made) return null;
  const chosen = topLevel(items, selection);
  if (!chosen.some((i) => i.type === "gen")) return { items: made.items, select: [id] };
  const group = { ...made.parent, gnode: true, color: accent };
  return { items: made.items.map((i) => (i.id === id ? group : i)), select: [id] };
}

export function ungroupItems(items: readonly CanvasItem[], selection: readonly string[]): Outcome {
  const groups = new Map(items.filter((i) => i.type === "group" && selection.includes(i.id)).map((g) => [g.id, g]));
  if (!groups.size) return null;
  // A group inside a selected group gives its children to the outer group's parent.
  const up = (p: string | null): string | null => {
    let at = p;
    for (let n = 0; at !== null && groups.has(at) && n < 1000; n++) at = groups.get(at)!.parentId ?? null;
    return at;
  };
  const freed: string[] = [];
  const out = items
    .filter((i) => !groups.has(i.id))
    .map((i) => {
      const p = i.parentId ?? null;
      if (p === null || !groups.has(p)) return i;
      freed.push(i.id);
      return { ...i, parentId: up(p) };
    });
  return { items: out, select: freed };
}

export function takeOutOfGroup(items: readonly CanvasItem[], selection: readonly string[]): Outcome {
  const index = new Map(items.map((i) => [i.id, i]));
  const chosen = topLevel(items, selection).filter((i) => (i.parentId ?? null) !== null);
  if (!chosen.length) return { refused: cvText("cmd.not_in_group") };
  const ids = new Set(chosen.map((i) => i.id));
  const out = items.map((i) => (ids.has(i.id) ? { ...i, parentId: index.get(i.parentId!)?.parentId ?? null } : i));
  return { items: out, select: [...ids], message: chosen.length > 1 ? cvText("cmd.taken_out_n", chosen.length) : cvText("cmd.taken_out") };
}

/** The selected items (with what they hold) go to the end of the list, in their order. */
export function bringToFront(items: readonly CanvasItem[], selection: readonly string[]): Outcome {
  const ids = withSubtrees(items, topLevel(items, selection).map((i) => i.id));
  const moving = items.filter((i) => ids.has(i.id));
  if (!moving.length) return null;
  return { items: [...items.filter((i) => !ids.has(i.id)), ...moving], select: [...selection] };
}

const patchSelected = (items: readonly CanvasItem[], selection: readonly string[], patch: (i: CanvasItem) => CanvasItem): Outcome => {
  const ids = new Set(selection);
  if (!items.some((i) => ids.has(i.id))) return null;
  return { items: items.map((i) => (ids.has(i.id) && i.locked !== true ? patch(i) : i)), select: [...selection] };
};

export const turnItems90 = (items: readonly CanvasItem[], selection: readonly string[], dir: 1 | -1): Outcome =>
  patchSelected(items, selection, (i) => ({ ...i, rot: (((num(i.rot, 0) + (dir > 0 ? 90 : 270)) % 360) + 360) % 360 }));

export const mirrorPictures = (items: readonly CanvasItem[], selection: readonly string[]): Outcome =>
  patchSelected(items, selection, (i) => (i.type === "img" ? { ...i, flip: num(i.flip, 1) * -1 } : i));

export const resetTurn = (items: readonly CanvasItem[], selection: readonly string[]): Outcome => patchSelected(items, selection, (i) => ({ ...i, rot: 0, flip: 1 }));
