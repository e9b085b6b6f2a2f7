// One inspector change of one item or of the board, as one commit.
import type { BoardEditor } from "../board/editor";
import { withPatch } from "../layers/actions";
import type { CanvasDoc } from "../model/types";

export function editItem(ed: BoardEditor, id: string, patch: Record<string, unknown>): boolean {
  if (ed.readOnly()) return ed.warnReadOnly(), false;
  const doc = ed.doc();
  return ed.board.commit({ ...doc, items: doc.items.map((i) => (i.id === id ? withPatch(i, patch) : i)) });
}

export function editBoard(ed: BoardEditor, patch: Record<string, unknown>): boolean {
  if (ed.readOnly()) return ed.warnReadOnly(), false;
  const out: Record<string, unknown> = { ...ed.doc() };
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return ed.board.commit(out as CanvasDoc);
}
