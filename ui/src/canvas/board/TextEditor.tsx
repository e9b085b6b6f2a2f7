// Editing a text or a note in place: an editable element of the same look
// over the item (a plain field for a note). Escape, Ctrl+Enter (a note) or
// leaving the element ends the edit and stores what was typed.
import { useEffect, useRef, type CSSProperties } from "react";
import { pastedPlainText, RichField } from "../text/RichField";
import { itemBox, num, rotationOf, text } from "../model/readers";
import { growOf, textCss } from "../draw/textStyle";
import type { BoardEditor } from "./editor";

export function TextEditor({ editor, id }: { editor: BoardEditor; id: string }) {
  const item = editor.doc().items.find((i) => i.id === id);
  if (!item) return null;
  return item.type === "sticker" ? <NoteEditor editor={editor} id={id} /> : <RichField editor={editor} item={item} />;
}

function NoteEditor({ editor, id }: { editor: BoardEditor; id: string }) {
  const field = useRef<HTMLTextAreaElement>(null);
  const item = editor.doc().items.find((i) => i.id === id);
  const done = useRef(false);
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  useEffect(() => () => {
    if (!done.current) editor.finishText(id, field.current?.value ?? null);
  }, [editor, id]);
  if (!item) return null;
  const box = itemBox(item);
  const note = item.type === "sticker";
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    editor.finishText(id, value);
  };
  const style: CSSProperties = note
    ? { fontSize: num(item.size, 14), lineHeight: 1.45, color: "#1A1611", padding: "12px 14px", background: "transparent" }
    : { ...textCss(item), color: text(item.color) || "#ffffff", whiteSpace: growOf(item) === "auto-w" ? "pre" : "pre-wrap" };
  return (
    <textarea
      ref={field}
      className={`cv-textedit${note ? " cv-textedit--note" : ""}`}
      data-text-editor={id}
      spellCheck
      defaultValue={text(item.text)}
      style={{ ...style, left: box.x, top: box.y, width: growOf(item) === "auto-w" && !note ? Math.max(box.w, 120) : box.w, minHeight: box.h, transform: rotationOf(item) ? `rotate(${rotationOf(item)}deg)` : undefined }}
      onPointerDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Escape" || (note && e.key === "Enter" && (e.ctrlKey || e.metaKey))) {
          e.preventDefault();
          finish(e.currentTarget.value);
        }
      }}
      onPaste={(e) => {
        // Plain text only, with line ends as line feeds.
        e.preventDefault();
        const plain = pastedPlainText(e.clipboardData);
        const el = e.currentTarget;
        const [a, b] = [el.selectionStart, el.selectionEnd];
        el.setRangeText(plain, a, b, "end");
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
