// What the layers panel does to the board: each action is one commit.
import { byId, wrapItems } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { duplicateItems, withSubtrees } from "../board/transform";
import type { BoardEditor } from "../board/editor";
import { addAdjustLayer } from "./adjustLayer";
import { dropRows, type Place } from "./outline";

/** The board with these items, as one commit; refused on a read-only board. */
export function commitItems(ed: BoardEditor, items: CanvasItem[]): boolean {
  if (ed.readOnly()) return ed.warnReadOnly(), false;
  return ed.board.commit({ ...ed.doc(), items });
}

export function patchItem(ed: BoardEditor, id: string, patch: Partial<CanvasItem>): boolean {
  return commitItems(ed, ed.doc().items.map((i) => (i.id === id ? { ...i, ...patch } : i)));
}

/** The item with the patch; keys patched with undefined are removed. */
export function withPatch(item: CanvasItem, patch: Record<string, unknown>): CanvasItem {
  const out: Record<string, unknown> = { ...item };
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return out as CanvasItem;
}

export function updateItem(ed: BoardEditor, id: string, patch: Record<string, unknown>): boolean {
  return commitItems(ed, ed.doc().items.map((i) => (i.id === id ? withPatch(i, patch) : i)));
}

/** Hiding or showing an item takes it out of the selection. */
export function toggleHidden(ed: BoardEditor, id: string): void {
  const item = ed.doc().items.find((i) => i.id === id);
  if (!item) return;
  const { hidden: _was, ...rest } = item;
  void _was;
  if (!commitItems(ed, ed.doc().items.map((i) => (i.id === id ? (item.hidden === true ? (rest as CanvasItem) : { ...item, hidden: true }) : i)))) return;
  const sel = ed.ui.getState().selection;
  if (sel.includes(id)) ed.select(sel.filter((s) => s !== id));
}

export function toggleLocked(ed: BoardEditor, id: string): void {
  const item = ed.doc().items.find((i) => i.id === id);
  if (!item) return;
  const { locked: _was, ...rest } = item;
  void _was;
  commitItems(ed, ed.doc().items.map((i) => (i.id === id ? (item.locked === true ? (rest as CanvasItem) : { ...item, locked: true }) : i)));
}

export function rename(ed: BoardEditor, id: string, name: string): void {
  const item = ed.doc().items.find((i) => i.id === id);
  if (!item) return;
  const trimmed = name.trim();
  const { name: _old, ...rest } = item;
  void _old;
  commitItems(ed, ed.doc().items.map((i) => (i.id === id ? (trimmed ? { ...item, name: trimmed } : (rest as CanvasItem)) : i)));
}

/** The dragged rows (the selection when the dragged row is in it) dropped at a row; false when refused. */
export function dropOn(ed: BoardEditor, draggedId: string, targetId: string, place: Place): boolean {
  const sel = ed.ui.getState().selection;
  const dragged = sel.includes(draggedId) ? sel : [draggedId];
  const next = dropRows(ed.doc().items, dragged, targetId, place);
  return next !== null && commitItems(ed, next);
}

export function addAdjustment(ed: BoardEditor, aboveId: string | null): void {
  const items = ed.doc().items;
  const above = aboveId ? (items.find((i) => i.id === aboveId) ?? null) : null;
  const made = addAdjustLayer(items, ed.newId(), above);
  if (commitItems(ed, made.items)) ed.select([made.layer.id]);
}

export function group(ed: BoardEditor, ids: readonly string[]): void {
  const made = wrapItems(ed.doc().items, ids, "group", ed.newId());
  if (made && commitItems(ed, made.items)) ed.select([made.parent.id]);
}

/** The group's children take its place and parent. */
export function ungroup(ed: BoardEditor, id: string): void {
  const items = ed.doc().items;
  const g = items.find((i) => i.id === id);
  if (!g || g.type !== "group") return;
  const kids = items.filter((i) => i.parentId === id).map((i) => i.id);
  if (commitItems(ed, items.filter((i) => i.id !== id).map((i) => (i.parentId === id ? { ...i, parentId: g.parentId ?? null } : i)))) ed.select(kids);
}

export function duplicate(ed: BoardEditor, ids: readonly string[]): void {
  const made = duplicateItems(ed.doc().items, ids, ed.newId);
  if (commitItems(ed, made.items)) ed.select(made.roots);
}

export function remove(ed: BoardEditor, ids: readonly string[]): void {
  const items = ed.doc().items;
  const index = byId(items);
  const gone = withSubtrees(items, ids.filter((id) => index.get(id)?.locked !== true));
  if (gone.size === 0) return;
  const left = items.filter((i) => !gone.has(i.id)).map((i) => (Array.isArray(i.maskIds) && i.maskIds.some((m) => gone.has(m)) ? { ...i, maskIds: i.maskIds.filter((m) => !gone.has(m)) } : i));
  if (commitItems(ed, left)) ed.select([]);
}
