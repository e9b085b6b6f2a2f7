// The menu of one result, opened on a node card's picture or a tile of the
// inspector's history: the actions that fit the result's kind.
import { useRef } from "react";
import { createPortal } from "react-dom";
import { useOutsidePress } from "./useOutsidePress";
import { observable, useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import { resultActions, runResultAction, type ResultAction } from "../runs/resultActions";
import { cvText } from "../texts";
import { resultsOf } from "./node";

interface Open {
  board: string;
  node: string;
  result: string;
  x: number;
  y: number;
}

const state = observable<{ open: Open | null }>({ open: null });
let menuEditor: BoardEditor | null = null;

const LABEL: Record<ResultAction, string> = { put: "run.put", copy: "res.copy", toEdit: "res.to_edit", saveOut: "res.save_out", reveal: "res.reveal" };

export function openResultMenu(editor: BoardEditor, node: string, result: string, at: { x: number; y: number }): void {
  menuEditor = editor;
  state.setState({ open: { board: editor.viewKey, node, result, ...at } });
}

const close = () => state.setState({ open: null });

export function ResultMenu({ board }: { board: string }) {
  const open = useSlice(state, (s) => (s.open?.board === board ? s.open : null));
  const box = useRef<HTMLDivElement>(null);
  useOutsidePress(box, open, close);
  const editor = menuEditor;
  if (!open || !editor) return null;
  const node = editor.doc().items.find((i) => i.id === open.node);
  const r = node ? resultsOf(node).find((x) => x.id === open.result) : undefined;
  if (!node || !r) return null;
  return createPortal(
    <div ref={box} className="cv-nodemenu" data-board-ui data-gen-result-menu style={{ left: open.x, top: open.y }} onKeyDown={(e) => e.key === "Escape" && close()}>
      {resultActions(r, { readOnly: editor.readOnly(), editor: !!editor.handoffs.sendToEdit }).map((a) => (
        <button
          key={a}
          type="button"
          className="cv-nodemenu__row"
          data-gen-result-act={a}
          onClick={() => {
            close();
            runResultAction(a, editor, node, r);
          }}
        >
          {cvText(LABEL[a])}
        </button>
      ))}
    </div>,
    document.body,
  );
}
