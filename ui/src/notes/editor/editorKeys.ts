// The notes editor's own keys, run before the editor library sees them:
// select-all inside a table cell and Enter at the start of a heading.
import { TextSelection } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";

const CELLS = new Set(["tableCell", "tableHeader"]);

/** Selects the text of the cell holding the selection; false when there is none or it is already selected. */
export function selectCellText(view: EditorView): boolean {
  const { state } = view;
  const { $from, $to } = state.selection;
  for (let depth = $from.depth; depth > 0; depth -= 1) {
    if (!CELLS.has($from.node(depth).type.name)) continue;
    // The cell holds paragraphs: its text starts inside the first and ends inside the last.
    const from = $from.start(depth) + 1;
    const to = $from.end(depth) - 1;
    if ($to.pos > $from.end(depth) || ($from.pos <= from && $to.pos >= to)) return false;
    view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, from, to)));
    return true;
  }
  return false;
}

/** The caret sits at the very start of a heading that has text. */
export function atHeadingStart(view: EditorView): boolean {
  const { selection } = view.state;
  if (!selection.empty) return false;
  const { $from } = selection;
  return $from.parent.type.name === "heading" && $from.parent.textContent !== "" && $from.parentOffset === 0;
}

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export const isSelectAll = (e: KeyLike): boolean =>
  (e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && (e.code === "KeyA" || e.key.toLowerCase() === "a");

export const isPlainEnter = (e: KeyLike): boolean => e.key === "Enter" && !e.ctrlKey && !e.metaKey && !e.shiftKey && !e.altKey;
