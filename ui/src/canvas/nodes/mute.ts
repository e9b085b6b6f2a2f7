// Ctrl+M over the selection: the selected nodes leave the chain together, or,
// when every one of them is out already, come back together.
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import { isMuted, isNode } from "./node";

/** The items with the selected unlocked nodes muted, or unmuted when all are; null when none is selected. */
export function toggleMute(items: readonly CanvasItem[], selection: readonly string[]): CanvasItem[] | null {
  const chosen = new Set(selection);
  const nodes = items.filter((i) => chosen.has(i.id) && isNode(i) && i.locked !== true);
  if (nodes.length === 0) return null;
  const mute = !nodes.every(isMuted);
  const ids = new Set(nodes.map((n) => n.id));
  return items.map((i) => (ids.has(i.id) && isMuted(i) !== mute ? { ...i, mute } : i));
}

/** The key's work on the board: one undo step; false when it had nothing to do. */
export function muteSelected(editor: BoardEditor): boolean {
  if (editor.readOnly()) return false;
  const doc = editor.doc();
  const next = toggleMute(doc.items, editor.ui.getState().selection);
  return next !== null && editor.board.commit({ ...doc, items: next });
}
