// A note's rich text: shown through the allow-list with its links opened
// outside the web view, edited in place on a double click (bold, italic,
// underline, strike-through and links), stored through the allow-list.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import { allowedHref, cleanNoteHtml, escapeHtml, typedLink } from "./noteHtml";

export interface NoteTextProps {
  html: string;
  editing: boolean;
  readOnly: boolean;
  onEdit(): void;
  onDone(html: string | null): void;
}

/** A click on a link of a shown note opens it in the system's browser, never in the view. */
export function openNoteLink(e: MouseEvent): void {
  const a = (e.target as Element | null)?.closest?.("a");
  if (!a) return;
  e.preventDefault();
  e.stopPropagation();
  const href = allowedHref(a.getAttribute("href"));
  if (href) void openerApi.openUrl(href).catch(() => undefined);
}

function Editor({ html, onDone }: { html: string; onDone: NoteTextProps["onDone"] }) {
  const box = useRef<HTMLDivElement>(null);
  const [link, setLink] = useState<{ text: string; range: Range | null } | null>(null);
  const ended = useRef(false);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    el.innerHTML = cleanNoteHtml(html);
    el.focus();
    const r = document.createRange();
    r.selectNodeContents(el);
    r.collapse(false);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(r);
    // Seeded once: the text is the editor's while it is open.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const finish = (keep: boolean) => {
    if (ended.current) return;
    ended.current = true;
    onDone(keep ? cleanNoteHtml(box.current?.innerHTML ?? "") : null);
  };
  const command = (name: string) => {
    box.current?.focus();
    document.execCommand(name);
  };
  const applyLink = () => {
    const href = link ? typedLink(link.text) : null;
    const range = link?.range ?? null;
    setLink(null);
    box.current?.focus();
    if (!href || !range) return;
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
    const text = link!.text.trim();
    if (range.collapsed) document.execCommand("insertHTML", false, `<a href="${escapeHtml(href)}">${escapeHtml(text)}</a>`);
    else document.execCommand("createLink", false, href);
  };
  return (
    <div
      className="qn-rv__note-edit"
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) finish(true);
      }}
    >
      <div className="qn-rv__note-tools" onMouseDown={(e) => e.preventDefault()}>
        {(["bold", "italic", "underline", "strikeThrough"] as const).map((c, i) => (
          <button key={c} type="button" className="qn-rv__note-tool" onClick={() => command(c)}>
            {["B", "I", "U", "S"][i]}
          </button>
        ))}
        <button
          type="button"
          className="qn-rv__note-tool"
          onClick={() => {
            const sel = window.getSelection();
            const range = sel && sel.rangeCount > 0 && box.current?.contains(sel.anchorNode) ? sel.getRangeAt(0).cloneRange() : null;
            setLink({ text: range && !range.collapsed ? range.toString() : "", range });
          }}
        >
          {t("review.link_add")}
        </button>
      </div>
      {link && (
        <input
          className="qn-rv__link-input"
          autoFocus
          placeholder={t("review.link_ask")}
          value={link.text}
          onChange={(e) => setLink({ ...link, text: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === "Enter") (e.preventDefault(), applyLink());
            if (e.key === "Escape") (e.stopPropagation(), setLink(null));
          }}
        />
      )}
      <div
        ref={box}
        className="qn-rv__note-text qn-rv__note-text--edit"
        contentEditable
        suppressContentEditableWarning
        data-rv-note-editor=""
        onKeyDown={(e) => {
          if (e.key === "Escape") (e.preventDefault(), e.stopPropagation(), finish(false));
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) (e.preventDefault(), finish(true));
        }}
      />
    </div>
  );
}

export function NoteText({ html, editing, readOnly, onEdit, onDone }: NoteTextProps) {
  if (editing && !readOnly) return <Editor html={html} onDone={onDone} />;
  const clean = cleanNoteHtml(html);
  return (
    <div
      className={clean ? "qn-rv__note-text" : "qn-rv__note-text qn-rv__note-text--empty"}
      title={readOnly ? undefined : t("review.edit_tip")}
      onClick={openNoteLink}
      onDoubleClick={() => !readOnly && onEdit()}
      {...(clean ? { dangerouslySetInnerHTML: { __html: clean } } : { children: t("review.note_placeholder") })}
    />
  );
}
