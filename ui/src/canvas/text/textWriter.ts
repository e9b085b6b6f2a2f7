// Writing fields to the selected texts: a preview that can be taken back,
// or one committed step. While part of the text being edited is selected,
// the fields go to the selected runs instead; a change of the whole text
// drops the same properties from its runs, which would hide it otherwise.
import { useRef } from "react";
import type { BoardEditor } from "../board/editor";
import { Edit } from "../board/gestures";
import type { CanvasItem } from "../model/types";
import { useSlice } from "../../core/store/observable";
import { propsOfFields, runPatchOf, runValues, type RunPatch } from "./richRange";
import { removeRichProps, richInUse, type OwnStyles, type RunStyle } from "./richText";
import type { TextFields } from "./textFields";

type Fields = TextFields;

/** The item with the fields set; a field given as undefined is removed. Runs lose the properties the fields replace. */
export function withFields(item: CanvasItem, fields: Fields): CanvasItem {
  const next: CanvasItem = { ...item, ...fields };
  for (const [k, v] of Object.entries(fields)) if (v === undefined) delete next[k];
  const rich = richInUse(item.rich);
  const props = propsOfFields(fields);
  if (rich && props.length > 0) next.rich = richInUse(removeRichProps(rich, props));
  return next;
}

/** The fields split into what the selected runs take and what stays with the whole text (the case). */
function split(fields: Fields, item: CanvasItem): { runs: RunPatch; rest: Fields } {
  const { case: textCase, ...runFields } = fields;
  return { runs: runPatchOf(runFields, item), rest: "case" in fields ? { case: textCase } : {} };
}

/** The text whose selected runs the writer acts on, or null when it acts on whole texts. */
export function rangeTarget(editor: BoardEditor, ids: readonly string[]): CanvasItem | null {
  const sel = editor.richSel.getState();
  if (!sel.range || !editor.textField || ids.length !== 1 || ids[0] !== sel.id) return null;
  return editor.doc().items.find((i) => i.id === sel.id) ?? null;
}

/** Writes fields to the texts, as a preview that can be taken back or as one committed step. */
export function useTextWriter(editor: BoardEditor, ids: readonly string[]) {
  const preview = useRef<Edit | null>(null);
  const put = (fields: Fields, edit: Edit | null) => {
    if (Object.keys(fields).length === 0) return;
    const doc = edit ? edit.start : editor.doc();
    const chosen = new Set(ids);
    const items = doc.items.map((i) => (chosen.has(i.id) ? withFields(i, fields) : i));
    if (edit) edit.put(items);
    else editor.board.commit({ ...doc, items });
    // The field being edited holds runs of its own; they give way as well.
    if (!edit && editor.textField && chosen.has(editor.richSel.getState().id ?? "")) editor.textField.strip(propsOfFields(fields));
  };
  return {
    preview(fields: Fields) {
      if (editor.readOnly()) return;
      const item = rangeTarget(editor, ids);
      if (item) return editor.textField!.preview(split(fields, item).runs);
      preview.current ??= new Edit(editor);
      put(fields, preview.current);
    },
    stopPreview() {
      editor.textField?.stopPreview();
      preview.current?.cancel();
      preview.current = null;
    },
    apply(fields: Fields) {
      if (editor.readOnly()) return editor.warnReadOnly();
      this.stopPreview();
      const item = rangeTarget(editor, ids);
      if (!item) return put(fields, null);
      const { runs, rest } = split(fields, item);
      editor.textField!.apply(runs);
      put(rest, null);
    },
  };
}

/** The values of the selected runs while part of one of the texts is selected in its field; null otherwise. */
export function useSelectedRuns(editor: BoardEditor, texts: readonly CanvasItem[]): { values: OwnStyles[]; styles: RunStyle[] } | null {
  const sel = useSlice(editor.richSel, (s) => s);
  const item = texts.length === 1 && sel.range && texts[0]!.id === sel.id ? texts[0]! : null;
  return item ? { values: runValues(sel.styles, item), styles: sel.styles } : null;
}

/** The value all the runs share, or null when they differ. */
export function sharedRun<K extends keyof OwnStyles>(values: readonly OwnStyles[], key: K): OwnStyles[K] | null {
  if (values.length === 0) return null;
  const first = values[0]![key];
  return values.every((v) => v[key] === first) ? first : null;
}
