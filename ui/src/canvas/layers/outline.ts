// The rows of the layers panel: the item tree with the top of the stack
// first, children indented under their group or frame, or the flat list of
// a search; and the rules of dropping dragged rows onto another row.
import { displayName } from "../model/readers";
import { descendantIds } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { withSubtrees } from "../board/transform";

export interface Row {
  item: CanvasItem;
  depth: number;
  /** Has children (a group or frame that can be collapsed). */
  parent: boolean;
  /** An item of another canvas that a board shows: listed, never edited here. */
  shown?: string;
}

/**
 * The rows with, under each board of a space, the tree of the canvas it
 * shows (read only, keyed by the board); a collapsed board hides it.
 */
export function withBoardRows(rows: readonly Row[], itemsOf: (board: CanvasItem) => readonly CanvasItem[], collapsed: ReadonlySet<string>): Row[] {
  const out: Row[] = [];
  for (const row of rows) {
    if (row.item.type !== "board" || row.shown) {
      out.push(row);
      continue;
    }
    const inner = itemsOf(row.item);
    out.push({ ...row, parent: inner.length > 0 });
    if (inner.length === 0 || collapsed.has(row.item.id)) continue;
    const board = row.item.id;
    for (const r of treeRows(inner, collapsedIn(collapsed, board))) out.push({ ...r, depth: row.depth + 1 + r.depth, shown: board });
  }
  return out;
}

/** The key under which a row of a board's shown canvas is folded. */
export const shownKey = (board: string, id: string): string => `${board}/${id}`;

const collapsedIn = (collapsed: ReadonlySet<string>, board: string): ReadonlySet<string> =>
  new Set([...collapsed].filter((k) => k.startsWith(`${board}/`)).map((k) => k.slice(board.length + 1)));

const CONTAINERS = new Set(["group", "frame"]);
export const isContainer = (item: CanvasItem): boolean => CONTAINERS.has(item.type);
const parentOf = (item: CanvasItem): string | null => (typeof item.parentId === "string" && item.parentId !== "" ? item.parentId : null);

/** The tree as rows, top of the stack first; collapsed containers hide their subtree. */
export function treeRows(items: readonly CanvasItem[], collapsed: ReadonlySet<string>): Row[] {
  const ids = new Set(items.map((i) => i.id));
  const kids = new Map<string | null, CanvasItem[]>();
  for (const item of items) {
    const p = parentOf(item);
    const key = p !== null && ids.has(p) && p !== item.id ? p : null;
    const list = kids.get(key);
    if (list) list.push(item);
    else kids.set(key, [item]);
  }
  const out: Row[] = [];
  const seen = new Set<string>();
  const walk = (parent: string | null, depth: number) => {
    const list = kids.get(parent) ?? [];
    for (let n = list.length - 1; n >= 0; n--) {
      const item = list[n]!;
      if (seen.has(item.id)) continue;
      seen.add(item.id);
      const children = kids.get(item.id) ?? [];
      out.push({ item, depth, parent: children.length > 0 });
      if (children.length > 0 && !collapsed.has(item.id)) walk(item.id, depth + 1);
    }
  };
  walk(null, 0);
  return out;
}

/** A search: the items whose display name holds the text, ignoring case, top first. */
export function searchRows(items: readonly CanvasItem[], query: string): Row[] {
  const q = query.trim().toLocaleLowerCase();
  return [...items]
    .reverse()
    .filter((i) => displayName(i).toLocaleLowerCase().includes(q))
    .map((item) => ({ item, depth: 0, parent: false }));
}

export type Place = "above" | "below" | "inside";

export const BAND = 0.28;

/** Where a drop at `fraction` of the row's height (0 top, 1 bottom) puts the dragged rows. */
export function dropPlace(target: CanvasItem, fraction: number): Place {
  if (isContainer(target)) return fraction < BAND ? "above" : fraction > 1 - BAND ? "below" : "inside";
  return fraction < 0.5 ? "above" : "below";
}

/**
 * The items after dropping `dragged` (with their subtrees) at the target;
 * null when the drop would put an item into itself or its own subtree.
 * Above and below are in the panel's order (top of the stack first), so
 * "above" lands after the target's subtree in the list.
 */
export function dropRows(items: readonly CanvasItem[], dragged: readonly string[], targetId: string, place: Place): CanvasItem[] | null {
  const target = items.find((i) => i.id === targetId);
  if (!target) return null;
  const moving = withSubtrees(items, dragged);
  if (moving.has(targetId)) return null;
  const roots = new Set(dragged.filter((id) => items.some((i) => i.id === id)));
  const parent = place === "inside" ? target.id : parentOf(target);
  const block = items.filter((i) => moving.has(i.id)).map((i) => (roots.has(i.id) ? { ...i, parentId: parent } : i));
  const rest = items.filter((i) => !moving.has(i.id));
  const at = rest.findIndex((i) => i.id === targetId);
  let insert: number;
  if (place === "below") insert = at;
  else if (place === "inside") insert = at + 1;
  else {
    const under = descendantIds(targetId, rest);
    insert = at + 1;
    rest.forEach((i, n) => {
      if (under.has(i.id)) insert = Math.max(insert, n + 1);
    });
  }
  return [...rest.slice(0, insert), ...block, ...rest.slice(insert)];
}
