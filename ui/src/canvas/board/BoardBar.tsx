// The bar of a board: above it (or in its tab's header). A board with the
// floating toolbar of a workspace tab keeps only what the toolbar lacks;
// a board inside another page has the snapping switch, undo and redo, the
// selection count, the zoom and the full-window switch; a read-only board
// says so and offers only the count, the zoom and a reset.
import { useEffect, useState } from "react";
import { useSlice } from "../../core/store/observable";
import { cvText } from "../texts";
import type { BoardEditor } from "./editor";
import { ToolIcon } from "./icons";

function useStacks(editor: BoardEditor) {
  const [, redraw] = useState(0);
  useEffect(() => editor.board.subscribe(() => redraw((n) => n + 1)), [editor]);
  return { undo: editor.board.canUndo(), redo: editor.board.canRedo() };
}

export function BoardBar({ editor, workspace, embedded }: { editor: BoardEditor; workspace: boolean; embedded: boolean }) {
  const selected = useSlice(editor.ui, (s) => s.selection.length);
  const snap = useSlice(editor.ui, (s) => s.snap);
  const full = useSlice(editor.ui, (s) => s.full);
  const k = useSlice(editor.viewStore, (v) => v.k);
  const stacks = useStacks(editor);
  const zoom = `${Math.round(k * 100)}%`;
  if (editor.readOnly())
    return (
      <div className="cv-bar cv-bar--ro" data-board-bar>
        <span className="cv-bar__ro">{cvText("readonly_view")}</span>
        <span className="cv-bar__dim">{cvText("readonly_hint")}</span>
        <span className="cv-bar__gap" />
        <span>
          {cvText("selected")} {selected}
        </span>
        <span data-zoom>{zoom}</span>
        <button type="button" onClick={() => editor.resetView()}>
          {cvText("readonly_reset")}
        </button>
      </div>
    );
  if (workspace) return null;
  return (
    <div className="cv-bar" data-board-bar>
      <button type="button" className="cv-bar__snap" data-snap-switch aria-pressed={snap} title={cvText("snap_tip")} onClick={() => editor.toggleSnap()}>
        <ToolIcon name="snap" />
      </button>
      <button type="button" data-undo disabled={!stacks.undo} title={cvText("undo_tip")} onClick={() => editor.undo()}>
        ↶
      </button>
      <button type="button" data-redo disabled={!stacks.redo} title={cvText("redo_tip")} onClick={() => editor.redo()}>
        ↷
      </button>
      <span className="cv-bar__dim">
        {cvText("selected")} {selected}
      </span>
      <span className="cv-bar__gap" />
      <button type="button" data-zoom title={cvText("zoom_reset")} onClick={() => editor.resetView()}>
        {zoom}
      </button>
      {embedded && (
        <button type="button" data-full title={cvText(full ? "unfull_tip" : "full_tip")} onClick={() => editor.ui.setState({ full: !full })}>
          {cvText(full ? "unfull" : "full")}
        </button>
      )}
    </div>
  );
}
