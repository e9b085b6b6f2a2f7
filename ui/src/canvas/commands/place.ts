// New items from outside (SVG, the design tool) land with their common
// corner off the centre of the view, on top of the stack, selected.
import type { BoardEditor } from "../board/editor";
import { editorPlaceHost } from "../picture/boardDrop";
import { boundsOf } from "../model/tree";
import type { CanvasItem } from "../model/types";
import { moveItems } from "../board/transform";
import { PASTE_FROM_CENTRE } from "./clipboard";

export const centreOf = (ed: BoardEditor) => editorPlaceHost(ed).centre();

/** New items placed with their common corner off the view centre, on top of the stack, selected. */
export function placeNew(ed: BoardEditor, made: readonly CanvasItem[]): boolean {
  const doc = ed.doc();
  const box = boundsOf(made.filter((i) => !i.parentId), made);
  if (!box) return false;
  const c = centreOf(ed);
  const moved = moveItems(made, new Set(made.map((i) => i.id)), Math.round(c.x + PASTE_FROM_CENTRE.x - box.x), Math.round(c.y + PASTE_FROM_CENTRE.y - box.y));
  if (!ed.board.commit({ ...doc, items: [...doc.items, ...moved] }, { immediate: true })) return false;
  ed.select(moved.filter((i) => !i.parentId).map((i) => i.id));
  return true;
}

