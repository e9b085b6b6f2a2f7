// Writing fields to the selected texts: a preview that can be taken back,
// or one committed step.
import { useRef } from "react";
import type { BoardEditor } from "../board/editor";
import { Edit } from "../board/gestures";
import type { CanvasItem } from "../model/types";
import type { TextFields } from "./textFields";

type Fields = TextFields;

/** The item with the fields set; a field given as undefined is removed. */
function withFields(item: CanvasItem, fields: Fields): CanvasItem {
  const next: CanvasItem = { ...item, ...fields };
  for (const [k, v] of Object.entries(fields)) if (v === undefined) delete next[k];
  return next;
}

/** Writes fields to the texts, as a preview that can be taken back or as one committed step. */
export function useTextWriter(editor: BoardEditor, ids: readonly string[]) {
  const preview = useRef<Edit | null>(null);
  const put = (fields: Fields, edit: Edit | null) => {
    const doc = edit ? edit.start : editor.doc();
    const chosen = new Set(ids);
    const items = doc.items.map((i) => (chosen.has(i.id) ? withFields(i, fields) : i));
    if (edit) edit.put(items);
    else editor.board.commit({ ...doc, items });
  };
  return {
    preview(fields: Fields) {
      if (editor.readOnly()) return;
      preview.current ??= new Edit(editor);
      put(fields, preview.current);
    },
    stopPreview() {
      preview.current?.cancel();
      preview.current = null;
    },
    apply(fields: Fields) {
      if (editor.readOnly()) return editor.warnReadOnly();
      this.stopPreview();
      put(fields, null);
    },
  };
}

