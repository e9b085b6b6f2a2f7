// Editing a text in place: an editable element over the item holding the
// sanitised rich text, spell checked. Pasting brings plain text only.
// Escape, or leaving the element (except towards the inspector), ends the
// edit; what was typed goes through the sanitiser on the way back.
import { useEffect, useRef, type CSSProperties } from "react";
import type { BoardEditor } from "../board/editor";
import { growOf, textCss } from "../draw/textStyle";
import { itemBox, rotationOf, text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { richInUse } from "./richText";
import { trackField } from "./richSelection";

const escapeText = (s: string): string => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** The HTML the field starts from: the sanitised rich text, or the plain text with its lines. */
export const editableHtml = (item: CanvasItem): string => richInUse(item.rich) ?? escapeText(text(item.text)).replace(/\n/g, "<br>");

/** The clipboard's plain text, or its HTML reduced to text, with CR LF and CR as LF. */
export function pastedPlainText(data: DataTransfer | null): string {
  if (!data) return "";
  let plain = data.getData("text/plain");
  if (plain === "") {
    const html = data.getData("text/html");
    if (html !== "" && typeof DOMParser !== "undefined") {
      const doc = new DOMParser().parseFromString(html, "text/html");
      for (const el of Array.from(doc.querySelectorAll("script, style, noscript, template, iframe, object, embed, head, title"))) el.remove();
      plain = doc.body.innerText ?? doc.body.textContent ?? "";
    }
  }
  return plain.replace(/\r\n?/g, "\n");
}

/** Puts the plain text at the caret as text nodes and line breaks, replacing the selection. */
function insertPlain(field: HTMLElement, plain: string): void {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const range = sel.getRangeAt(0);
  if (!field.contains(range.commonAncestorContainer)) return;
  range.deleteContents();
  const frag = document.createDocumentFragment();
  plain.split("\n").forEach((line, i) => {
    if (i > 0) frag.appendChild(document.createElement("br"));
    if (line !== "") frag.appendChild(document.createTextNode(line));
  });
  const last = frag.lastChild;
  range.insertNode(frag);
  if (last) {
    range.setStartAfter(last);
    range.collapse(true);
    sel.removeAllRanges();
    sel.addRange(range);
  }
}

/** Focus moving to the inspector or the selection's text controls keeps the edit, so they can style the selected runs. */
export const towardsControls = (next: EventTarget | null): boolean => next instanceof Element && next.closest("[data-inspector], [data-selection-panel]") !== null;

export function RichField({ editor, item }: { editor: BoardEditor; item: CanvasItem }) {
  const field = useRef<HTMLDivElement>(null);
  const done = useRef(false);
  const id = item.id;
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.innerHTML = editableHtml(item);
    el.focus({ preventScroll: true });
    const sel = window.getSelection();
    if (sel) {
      const r = document.createRange();
      r.selectNodeContents(el);
      r.collapse(false);
      sel.removeAllRanges();
      sel.addRange(r);
    }
    const handle = trackField(el, id, editor.richSel);
    editor.textField = handle;
    // Focus may sit in a text control rather than the field: a press anywhere else still ends the edit.
    const away = (e: PointerEvent) => {
      if (done.current || !(e.target instanceof Node) || el.contains(e.target) || towardsControls(e.target)) return;
      done.current = true;
      editor.finishText(id, el.innerHTML, true);
    };
    document.addEventListener("pointerdown", away, true);
    return () => {
      document.removeEventListener("pointerdown", away, true);
      handle.stop();
      if (editor.textField === handle) editor.textField = null;
    };
    // Only the first content is set from the item; later renders leave the typing alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(
    () => () => {
      if (!done.current) editor.finishText(id, field.current?.innerHTML ?? null, true);
    },
    [editor, id],
  );
  const finish = () => {
    if (done.current) return;
    done.current = true;
    editor.finishText(id, field.current?.innerHTML ?? "", true);
  };
  const box = itemBox(item);
  const grow = growOf(item);
  const style: CSSProperties = {
    ...textCss(item),
    color: text(item.color) || "#ffffff",
    whiteSpace: grow === "auto-w" ? "pre" : "pre-wrap",
    overflowWrap: "break-word",
    left: box.x,
    top: box.y,
    width: grow === "auto-w" ? "max-content" : box.w,
    minWidth: grow === "auto-w" ? 24 : undefined,
    minHeight: box.h,
    transform: rotationOf(item) ? `rotate(${rotationOf(item)}deg)` : undefined,
  };
  return (
    <div
      ref={field}
      className="cv-textedit"
      data-text-editor={id}
      contentEditable
      suppressContentEditableWarning
      spellCheck
      style={style}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape") {
          e.preventDefault();
          finish();
        }
      }}
      onPaste={(e) => {
        e.preventDefault();
        insertPlain(e.currentTarget, pastedPlainText(e.clipboardData));
      }}
      onDrop={(e) => e.preventDefault()}
      onBlur={(e) => {
        if (towardsControls(e.relatedTarget)) return;
        finish();
      }}
    />
  );
}
