// The expression field of one row: the on/off switch, the pick whip, the
// text (one line idle, five while editing), the language menu and the
// error badge. Commits hand the new text out; the caller stores it.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { t } from "../../../core/texts";
import type { TimelineClip } from "../../../montage/clip";
import type { Composition } from "../../../montage/composition";
import { expressionError, expressionErrorsVersion, onExpressionErrors } from "../../../montage/params/expressions";
import { expressionErrorLine } from "../../../montage/params/expr/errors";
import { pickWhipText, type PickTarget } from "../../../montage/params/references";
import { ExprLanguageMenu } from "./ExprLanguageMenu";
import { PickWhip } from "./PickWhip";
import "./ExpressionField.css";

export interface ExpressionFieldProps {
  clip: TimelineClip;
  row: string;
  comp?: Composition | undefined;
  text: string;
  on: boolean;
  onCommit(text: string): void;
  onToggle(on: boolean): void;
}

function useRowError(clip: TimelineClip, row: string) {
  useSyncExternalStore(onExpressionErrors, expressionErrorsVersion, expressionErrorsVersion);
  return expressionError(clip.id, row, clip);
}

export function ExpressionField({ clip, row, comp, text, on, onCommit, onToggle }: ExpressionFieldProps) {
  const [draft, setDraft] = useState(text);
  const [focused, setFocused] = useState(false);
  const [menu, setMenu] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const committed = useRef(text);
  const discarding = useRef(false);
  const selection = useRef<[number, number]>([text.length, text.length]);
  const error = useRowError(clip, row);

  useEffect(() => {
    committed.current = text;
    setDraft(text);
  }, [text]);

  const commit = useCallback(
    (next: string) => {
      if (next === committed.current) return;
      committed.current = next;
      onCommit(next);
    },
    [onCommit],
  );

  const remember = () => {
    const el = area.current;
    if (el) selection.current = [el.selectionStart, el.selectionEnd];
  };

  const insert = (item: string) => {
    const [a, b] = selection.current;
    const next = draft.slice(0, a) + item + draft.slice(b);
    setDraft(next);
    setMenu(false);
    selection.current = [a + item.length, a + item.length];
    commit(next);
  };

  const onWhip = useCallback(
    (target: PickTarget) => {
      const ref = pickWhipText(clip, row, target, comp);
      if (ref === undefined) return;
      setDraft(ref);
      commit(ref);
    },
    [clip, row, comp, commit],
  );

  const errorText = on && error ? expressionErrorLine(error.error, error.line) : undefined;
  return (
    <div className="qn-xfield" data-error={errorText ? "" : undefined}>
      <button type="button" className="qn-xfield-f" aria-pressed={on} title={t(on ? "ae.expr.toggle_off" : "ae.expr.toggle_on")} onClick={() => onToggle(!on)}>
        ƒ
      </button>
      <PickWhip onDrop={onWhip} />
      <textarea
        ref={area}
        aria-label={t("ae.expr.text_label")}
        rows={focused ? 5 : 1}
        value={draft}
        spellCheck={false}
        onChange={(e) => setDraft(e.target.value)}
        onFocus={() => setFocused(true)}
        onSelect={remember}
        onKeyUp={remember}
        onBlur={() => {
          remember();
          setFocused(false);
          if (discarding.current) discarding.current = false;
          else commit(draft);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            commit(draft);
          } else if (e.key === "Escape") {
            e.preventDefault();
            discarding.current = true;
            setDraft(committed.current);
            area.current?.blur();
          }
        }}
      />
      <button
        type="button"
        title={t("ae.expr.menu_tip")}
        aria-expanded={menu}
        onMouseDown={remember}
        onClick={() => {
          remember();
          setMenu((m) => !m);
        }}
      >
        ⟩
      </button>
      {errorText ? (
        <span className="qn-xfield-badge" role="img" aria-label={errorText} title={errorText}>
          !
        </span>
      ) : null}
      {errorText ? <div className="qn-xfield-error" role="alert">{errorText}</div> : null}
      {menu ? (
        <div className="qn-xfield-menu">
          <ExprLanguageMenu onPick={insert} />
        </div>
      ) : null}
    </div>
  );
}
