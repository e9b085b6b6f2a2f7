// The part of a text selected in its editing field, as the text controls
// see it: the range in plain-text offsets, the styles of the runs it
// covers, and the field's way to restyle them. The range outlives the
// field's focus, so a control can take the focus and still act on it.
import { observable, type Observable } from "../../core/store/observable";
import { piecesHtml, richPieces, removeRichProps, type RichProp, type RunStyle } from "./richText";
import { rangeStyles, styleRange, type RunPatch, type TextRange } from "./richRange";

export interface RichSelection {
  /** The text being edited, null when none is. */
  id: string | null;
  /** The selected part, null when the selection is empty or outside the text. */
  range: TextRange | null;
  styles: RunStyle[];
}

export type RichSelectionStore = Observable<RichSelection>;

export const richSelectionStore = (): RichSelectionStore => observable<RichSelection>({ id: null, range: null, styles: [] });

/** The characters before the point (node, offset) in the field, counted as the sanitiser reads the field. */
function offsetOf(field: Node, node: Node, offset: number): number {
  let count = 0;
  let lastBr = true;
  let found: number | null = null;
  const at = document.createRange();
  at.setStart(node, offset);
  const visit = (n: Node): void => {
    if (found !== null) return;
    if (n.nodeType === 3) {
      if (n === node) {
        found = count + offset;
        return;
      }
      if (at.comparePoint(n, 0) >= 0) {
        found = count;
        return;
      }
      const len = (n.nodeValue ?? "").length;
      count += len;
      if (len > 0) lastBr = false;
      return;
    }
    if (n.nodeType !== 1) return;
    const tag = (n as Element).tagName.toLowerCase();
    if (tag === "br") {
      if (at.comparePoint(n, 0) >= 0) {
        found = count;
        return;
      }
      count += 1;
      lastBr = true;
      return;
    }
    if ((tag === "div" || tag === "p") && !lastBr && count > 0) {
      count += 1;
      lastBr = true;
    }
    for (const c of Array.from(n.childNodes)) visit(c);
  };
  for (const c of Array.from(field.childNodes)) visit(c);
  return found ?? count;
}

/** The selected part of the field, or null when the selection is empty or not inside it. */
export function fieldRange(field: HTMLElement): TextRange | null | "outside" {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return "outside";
  const r = sel.getRangeAt(0);
  if (!field.contains(r.startContainer) || !field.contains(r.endContainer)) return "outside";
  if (r.collapsed) return null;
  const start = offsetOf(field, r.startContainer, r.startOffset);
  const end = offsetOf(field, r.endContainer, r.endOffset);
  return end > start ? { start, end } : null;
}

/** The DOM point at the offset of a field in its sanitised form (text in spans, line breaks as br). */
function pointAt(field: Node, offset: number): { node: Node; offset: number } {
  let left = offset;
  const walker = document.createTreeWalker(field, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === 3) {
      const len = (n.nodeValue ?? "").length;
      if (left <= len) return { node: n, offset: left };
      left -= len;
    } else if ((n as Element).tagName.toLowerCase() === "br") {
      if (left === 0) return { node: n.parentNode!, offset: Array.prototype.indexOf.call(n.parentNode!.childNodes, n) };
      left -= 1;
    }
  }
  return { node: field, offset: field.childNodes.length };
}

/** Selects the range in the field again after its content was replaced. */
function placeRange(field: HTMLElement, range: TextRange): void {
  const sel = window.getSelection();
  if (!sel) return;
  const a = pointAt(field, range.start);
  const b = pointAt(field, range.end);
  const r = document.createRange();
  r.setStart(a.node, a.offset);
  r.setEnd(b.node, b.offset);
  sel.removeAllRanges();
  sel.addRange(r);
}

/**
 * The field's selection handle: tracks the range into the store, and
 * restyles the selected runs (or strips properties from every run) in the
 * field itself; what the field holds is stored when the edit ends.
 */
export function trackField(field: HTMLElement, id: string, store: RichSelectionStore) {
  let before: string | null = null;
  const publish = (range: TextRange | null) => store.setState({ id, range, styles: range ? rangeStyles(richPieces(field.innerHTML), range) : [] });
  const onChange = () => {
    const range = fieldRange(field);
    if (range !== "outside") publish(range);
  };
  // Replacing the content loses a selection inside it; it is put back so the range stays chosen.
  const replace = (html: string) => {
    const range = store.getState().range;
    const inside = fieldRange(field) !== "outside";
    field.innerHTML = html;
    if (inside && range) placeRange(field, range);
  };
  const restyle = (patch: RunPatch) => {
    const range = store.getState().range;
    if (!range) return;
    replace(piecesHtml(styleRange(richPieces(field.innerHTML), range, patch)));
    publish(range);
  };
  document.addEventListener("selectionchange", onChange);
  publish(null);
  return {
    apply(patch: RunPatch) {
      this.stopPreview();
      restyle(patch);
    },
    preview(patch: RunPatch) {
      if (before === null) before = field.innerHTML;
      else replace(before);
      restyle(patch);
    },
    stopPreview() {
      if (before === null) return;
      replace(before);
      before = null;
      publish(store.getState().range);
    },
    /** A change of the whole text: the runs drop the properties that would hide it. */
    strip(props: readonly RichProp[]) {
      if (props.length === 0) return;
      replace(removeRichProps(field.innerHTML, props));
      publish(store.getState().range);
    },
    stop() {
      document.removeEventListener("selectionchange", onChange);
      store.setState({ id: null, range: null, styles: [] });
    },
  };
}

export type FieldHandle = ReturnType<typeof trackField>;
