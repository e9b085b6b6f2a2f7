// The prompt field of generation nodes and panels: tags are highlighted in
// an overlay under the text, warnings sit below it, and an "@" or "%" word
// at the caret opens a list of the pictures it can name.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useMediaUrl } from "../../core/media/useMediaUrl";
import { t } from "../../core/texts";
import { completeTag, insertAtCaret, tagCard, tagCompletions, tagMarks, tagWarnings, type CompletionRow, type TagContext, type TagMark } from "./tags";
import { clearTagTarget, setTagTarget } from "./tagTarget";
import "./tags.css";

export interface TagFieldProps {
  /** Names the field as an insertion target, e.g. the node id. */
  id: string;
  value: string;
  /** Called with the edited text when the field is left or a tag is put in from outside; absent means read only. */
  onCommit?: ((text: string) => void) | undefined;
  /** Told every edit as it is made, for callers that keep the draft. */
  onChange?: ((text: string) => void) | undefined;
  /** The model the prompt speaks to, or how it reads a given text; without one nothing is highlighted or offered. */
  context?: TagContext | ((text: string) => TagContext | null) | null | undefined;
  rows?: number;
  placeholder?: string;
  /** The tooltip when no model is given (with one, the field says how to call pictures). */
  title?: string;
  className?: string;
  /** Extra attributes for the text area, kept for the callers' own lookups. */
  inputData?: Record<`data-${string}`, string>;
}

type Range = [number, number];

const reads = (ctx: TagContext | null | undefined): ctx is TagContext => !!ctx && ctx.style !== "none";

/** The text cut into plain runs and marked tags, for the overlay. */
function overlay(text: string, marks: readonly TagMark[]): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  marks.forEach((m, i) => {
    if (m.start > at) out.push(text.slice(at, m.start));
    out.push(
      <mark key={i} className={`qn-tagfield__mark qn-tagfield__mark--${m.state}`} data-tag-mark={m.state} data-tag-i={i}>
        {text.slice(m.start, m.end)}
      </mark>,
    );
    at = m.end;
  });
  // A closing blank keeps a trailing line break as tall as in the text area.
  out.push(`${text.slice(at)}\u200b`);
  return out;
}

function Thumb({ src, mediaId }: { src?: string | null | undefined; mediaId?: string | undefined }) {
  const stored = useMediaUrl(src ? null : mediaId);
  const url = src || stored;
  return <span className="qn-tagfield__thumb">{url ? <img src={url} alt="" draggable={false} /> : null}</span>;
}

function rowLabel(row: CompletionRow, ctx: TagContext): { src?: string | null; mediaId?: string; label?: string } {
  if (row.n > 0) {
    const ref = ctx.refs[row.n - 1];
    return { src: ref?.src ?? null, ...(ref?.label ? { label: ref.label } : {}) };
  }
  const el = ctx.elements?.find((e) => e.name === row.name);
  return { src: el?.src ?? null, ...(el?.mediaId ? { mediaId: el.mediaId } : {}) };
}

function markAt(host: HTMLElement | null, x: number, y: number): number | null {
  if (!host) return null;
  for (const m of host.querySelectorAll<HTMLElement>("[data-tag-i]")) {
    for (const r of m.getClientRects()) if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return Number(m.dataset.tagI);
  }
  return null;
}

export function TagField({ id, value, onCommit, onChange, context, rows = 4, placeholder, title, className, inputData }: TagFieldProps) {
  const [draft, setDraft] = useState(value);
  const [sel, setSel] = useState<Range>([value.length, value.length]);
  const [focused, setFocused] = useState(false);
  const [active, setActive] = useState(0);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [hover, setHover] = useState<{ i: number; x: number; y: number } | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const marksHost = useRef<HTMLDivElement>(null);
  const caretAfter = useRef<number | null>(null);
  const live = useRef({ draft, sel, onCommit });
  live.current = { draft, sel, onCommit };
  useEffect(() => setDraft(value), [value]);
  const changed = useRef(onChange);
  changed.current = onChange;
  useEffect(() => {
    if (draft !== value) changed.current?.(draft);
    // Only edits tell; a new value from outside is not one.
  }, [draft]);

  const given = useMemo(() => (typeof context === "function" ? context(draft) : (context ?? null)), [context, draft]);
  const ctx = reads(given) ? given : null;
  const marks = useMemo(() => (ctx ? tagMarks(draft, ctx) : []), [draft, ctx]);
  const warnings = useMemo(() => (given ? tagWarnings(draft, given) : []), [draft, given]);
  const caret = sel[0] === sel[1] ? sel[0] : null;
  const listKey = `${draft}\u0000${caret}`;
  const list = useMemo(() => (ctx && focused && caret !== null ? tagCompletions(draft, caret, ctx) : null), [ctx, focused, caret, draft]);
  const open = !!list && list.open && dismissed !== listKey && !!onCommit;
  const rowsKey = list ? `${list.typed.start}:${list.rows.map((r) => r.tag).join(",")}` : "";
  useEffect(() => setActive(0), [rowsKey]);

  useLayoutEffect(() => {
    const at = caretAfter.current;
    if (at === null || !area.current) return;
    caretAfter.current = null;
    area.current.setSelectionRange(at, at);
    setSel([at, at]);
  }, [draft]);

  useEffect(() => () => clearTagTarget(id), [id]);

  const readSel = () => {
    const el = area.current;
    if (el) setSel([el.selectionStart ?? 0, el.selectionEnd ?? 0]);
  };

  const put = (next: { text: string; caret: number }) => {
    caretAfter.current = next.caret;
    setDraft(next.text);
  };

  const choose = (row: CompletionRow) => {
    if (!list) return;
    put(completeTag(draft, list.typed, row.tag));
    area.current?.focus();
  };

  const register = () => {
    const el = area.current;
    if (!el || !onCommit) return;
    setTagTarget({
      id,
      el,
      insert: (tag) => {
        const now = live.current;
        const next = insertAtCaret(now.draft, now.sel, tag);
        put(next);
        if (next.text !== now.draft) now.onCommit?.(next.text);
        el.focus();
      },
    });
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!open || !list) return;
    const n = list.rows.length;
    if (e.key === "Escape") setDismissed(listKey);
    else if (n > 0 && e.key === "ArrowDown") setActive((a) => (a + 1) % n);
    else if (n > 0 && e.key === "ArrowUp") setActive((a) => (a - 1 + n) % n);
    else if (n > 0 && (e.key === "Enter" || e.key === "Tab") && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey) choose(list.rows[Math.min(active, n - 1)]!);
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  const onMouseMove = (e: MouseEvent<HTMLTextAreaElement>) => {
    const i = markAt(marksHost.current, e.clientX, e.clientY);
    setHover((h) => (i === null ? null : h?.i === i ? h : { i, x: e.clientX, y: e.clientY }));
  };

  const card = hover && ctx && marks[hover.i] ? tagCard(marks[hover.i]!, ctx) : null;

  return (
    <div className={`qn-tagfield${className ? ` ${className}` : ""}`} data-tag-field={id} data-tag-open={open ? "1" : ""}>
      <div className="qn-tagfield__box">
        <div ref={marksHost} className="qn-tagfield__marks" aria-hidden="true">
          {overlay(draft, marks)}
        </div>
        <textarea
          ref={area}
          className="qn-tagfield__input"
          rows={rows}
          value={draft}
          readOnly={!onCommit}
          placeholder={placeholder}
          title={ctx ? t("tags.field_tip") : title}
          spellCheck={false}
          {...inputData}
          onChange={(e) => {
            setDraft(e.target.value);
            setSel([e.target.selectionStart ?? 0, e.target.selectionEnd ?? 0]);
          }}
          onSelect={readSel}
          onKeyUp={readSel}
          onClick={readSel}
          onKeyDown={onKeyDown}
          onScroll={(e) => {
            if (marksHost.current) marksHost.current.scrollTop = e.currentTarget.scrollTop;
          }}
          onFocus={() => {
            setFocused(true);
            readSel();
            register();
          }}
          onBlur={() => {
            setFocused(false);
            if (draft !== value) onCommit?.(draft);
          }}
          onMouseMove={onMouseMove}
          onMouseLeave={() => setHover(null)}
        />
      </div>
      {open && list && ctx && (
        <div className="qn-tagfield__list" role="listbox" data-tag-list={list.rows.length} data-tag-active={list.rows[active]?.tag ?? ""}>
          {list.rows.length === 0 && <div className="qn-tagfield__empty">{list.empty}</div>}
          {list.rows.map((row, i) => {
            const look = rowLabel(row, ctx);
            return (
              <div
                key={`${row.n}:${row.tag}`}
                role="option"
                aria-selected={i === active}
                className={`qn-tagfield__row${i === active ? " is-on" : ""}`}
                data-tag-row={row.tag}
                // Keeps the focus in the text area, so the caret is still where the word was typed.
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(row)}
              >
                <Thumb src={look.src} mediaId={look.mediaId} />
                <b>{row.tag}</b>
                {row.numbered && <span className="qn-tagfield__dim">{row.numbered}</span>}
                {look.label && <span className="qn-tagfield__dim">{look.label}</span>}
              </div>
            );
          })}
        </div>
      )}
      {card &&
        hover &&
        // On the board the field sits in a scaled card, where a fixed box would be placed and scaled with it.
        createPortal(
          <div className="qn-tagfield__card" data-tag-card style={{ left: hover.x + 12, top: hover.y + 16 }}>
            {(card.src || card.mediaId) && <Thumb src={card.src} mediaId={card.mediaId} />}
            <div>
              <div>{card.title}</div>
              {card.note && <div className="qn-tagfield__dim">{card.note}</div>}
            </div>
          </div>,
          document.body,
        )}
      {warnings.length > 0 && (
        <div className="qn-tagfield__warns">
          {warnings.map((w) => (
            <div key={w} className="qn-tagfield__warn" data-tag-warn>
              {w}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
