// The corner of a selected card that sets its width and preview height.
// One drag is one undo step: it runs as a board gesture.
import type { PointerEvent } from "react";
import { useSlice } from "../../core/store/observable";
import type { BoardEditor } from "../board/editor";
import type { CanvasItem } from "../model/types";
import { cvText } from "../texts";
import { resizedCard, resizeStart } from "./resize";

export function ResizeHandle({ item, editor }: { item: CanvasItem; editor: BoardEditor }) {
  const selected = useSlice(editor.ui, (s) => s.selection.length === 1 && s.selection[0] === item.id);
  if (!selected || editor.board.readOnly()) return null;
  const down = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    const el = e.currentTarget;
    el.setPointerCapture(e.pointerId);
    const from = { x: e.clientX, y: e.clientY };
    const start = resizeStart(item);
    const k = editor.view().k || 1;
    editor.board.beginGesture();
    const move = (ev: globalThis.PointerEvent) => {
      const size = resizedCard(item, start, (ev.clientX - from.x) / k, (ev.clientY - from.y) / k);
      const doc = editor.board.doc();
      editor.board.commit({ ...doc, items: doc.items.map((i) => (i.id === item.id ? { ...i, ...size } : i)) });
    };
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
      editor.board.endGesture();
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
  };
  return <div className="cv-gencard__resize" data-gen-resize data-gensize title={cvText("node.resize_tip")} onPointerDown={down} />;
}
