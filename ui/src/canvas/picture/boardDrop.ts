// The board's side of a drop or a paste of pictures: the editor as the
// place things land, and the drop's data read into a plan.
import type { BoardEditor } from "../board/editor";
import { visibleBoard } from "../board/view";
import { parseBoardRef } from "./boardRef";
import { planDrop } from "./dropPlan";
import { placeDrop, placePaths, type PlaceHost } from "./placeMedia";

export function editorPlaceHost(editor: BoardEditor): PlaceHost {
  return {
    doc: () => editor.doc(),
    commit: (next) => editor.board.commit(next, { immediate: true }),
    readOnly: () => editor.readOnly(),
    newId: () => editor.newId(),
    selection: () => editor.ui.getState().selection,
    select: (ids) => editor.select(ids),
    warn: (t) => editor.warn(t),
    centre: () => {
      const a = editor.area();
      const v = visibleBoard(editor.view(), a.w, a.h);
      return { x: v.x + v.w / 2, y: v.y + v.h / 2 };
    },
    importPath: editor.imports.path,
  };
}

/** Takes a drop at the board point; false when it carries nothing the board places. */
export function dropOnBoard(editor: BoardEditor, data: DataTransfer, at: { x: number; y: number }): boolean {
  const plan = planDrop({ types: [...data.types], get: (t) => data.getData(t), files: [...data.files] }, editor.allowsBoards());
  const ref = plan.kind === "board" ? parseBoardRef(plan.ref) : null;
  if (plan.kind === "none" || (plan.kind === "board" && !ref)) return false;
  if (editor.readOnly()) {
    editor.warnReadOnly();
    return true;
  }
  if (ref) editor.placeBoardRef(ref, at);
  else void placeDrop(editorPlaceHost(editor), plan, at);
  return true;
}

/** Files the host took from another program, dropped at the board point. */
export function dropPathsOnBoard(editor: BoardEditor, paths: readonly string[], at: { x: number; y: number }): void {
  if (editor.readOnly()) return editor.warnReadOnly();
  void placePaths(editorPlaceHost(editor), paths, at);
}
