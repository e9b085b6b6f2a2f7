// The composer: the focus row, the text with its mention popup, the
// attachment chips, the attach button and send or stop. Enter sends;
// Ctrl+Enter or Shift+Enter breaks the line.
import { useRef, useState, useSyncExternalStore } from "react";
import { messageOf } from "../../core/native/errors";
import { fileDialogApi } from "../../core/native/projects";
import { appStore } from "../../core/store";
import { t } from "../../core/texts";
import type { Attachment } from "../chats";
import { current as currentContext, subscribe as subscribeContext } from "../context";
import { dialogFilters, withFiles } from "./attachments";
import { focusLabel, insertMention, mentionAt, mentionItems, withAt, type Mention, type MentionItem } from "./mentions";

export interface ComposerProps {
  text: string;
  files: Attachment[];
  busy: boolean;
  canSend: boolean;
  textOnly: boolean;
  placeholder: string;
  server: boolean;
  onText: (text: string) => void;
  onFiles: (files: Attachment[]) => void;
  /** Files pasted into the text, which have no path yet. */
  onPasteFiles: (files: File[]) => void;
  /** The chat's cost and the context meter, beside the attach button. */
  status?: React.ReactNode;
  /** A line about the attached pictures, above their chips. */
  warning?: string | null;
  onSend: () => void;
  onStop: () => void;
  onError: (text: string) => void;
  /** Dictation: its microphone button, its bar above the text, its cost line below. */
  mic?: React.ReactNode;
  dictationBar?: React.ReactNode;
  dictationCost?: string | null;
  readOnly?: boolean;
  inputRef: React.RefObject<HTMLTextAreaElement | null>;
}

interface Popup {
  at: Mention;
  items: MentionItem[];
  index: number;
}

export function Composer(p: ComposerProps) {
  const picking = useRef(false);
  const [popup, setPopup] = useState<Popup | null>(null);
  const ctx = useSyncExternalStore(subscribeContext, currentContext);
  const focus = focusLabel(ctx);

  const readMention = (text: string, caret: number) => {
    const at = mentionAt(text, caret);
    const items = at ? mentionItems(at, appStore.getState().data, currentContext()) : [];
    setPopup(at && items.length ? { at, items, index: 0 } : null);
  };
  const setText = (text: string, caret: number) => {
    p.onText(text);
    requestAnimationFrame(() => {
      const el = p.inputRef.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(caret, caret);
    });
    readMention(text, caret);
  };
  const choose = (item: MentionItem) => {
    if (!popup) return;
    const next = insertMention(p.text, popup.at, item);
    setPopup(null);
    setText(next.text, next.caret);
  };
  const addContext = () => {
    const el = p.inputRef.current;
    const caret = el ? el.selectionStart : p.text.length;
    const next = withAt(p.text, caret);
    setText(next.text, next.caret);
  };
  const popupKey = (e: React.KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (!popup) return false;
    const n = popup.items.length;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      const step = e.key === "ArrowDown" ? 1 : n - 1;
      setPopup({ ...popup, index: (popup.index + step) % n });
    } else if ((e.key === "Enter" && !e.ctrlKey && !e.metaKey && !e.shiftKey && !e.altKey) || e.key === "Tab") {
      choose(popup.items[popup.index]!);
    } else if (e.key === "Escape") {
      setPopup(null);
    } else {
      return false;
    }
    e.preventDefault();
    e.stopPropagation();
    return true;
  };
  const attach = async () => {
    if (picking.current) return;
    picking.current = true;
    try {
      const paths = await fileDialogApi.pickOpenFiles(dialogFilters());
      if (paths?.length) p.onFiles(withFiles(p.files, paths));
    } catch (e) {
      p.onError(messageOf(e));
    } finally {
      picking.current = false;
    }
  };
  const onKey = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (popupKey(e)) return;
    if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
    if (e.ctrlKey || e.metaKey) {
      e.preventDefault();
      const el = e.currentTarget;
      const at = el.selectionStart;
      p.onText(`${p.text.slice(0, at)}\n${p.text.slice(el.selectionEnd)}`);
      requestAnimationFrame(() => el.setSelectionRange(at + 1, at + 1));
      return;
    }
    if (e.shiftKey || e.altKey) return;
    e.preventDefault();
    if (p.canSend) p.onSend();
  };
  return (
    <div className="qn-as-compose">
      <div className="qn-as-focus">
        {focus && (
          <span className="qn-as-focus-now" title={t("panel.focus_tip", { v0: t("ai.name") })} data-assistant-focus>
            @ {focus}
          </span>
        )}
        <span className="qn-as-grow" />
        <button type="button" className="qn-as-addctx" title={t("panel.add_ctx_tip")} onClick={addContext} data-assistant-add-context>
          {t("panel.add_ctx")}
        </button>
      </div>
      {p.warning && (
        <p className="qn-as-warn" data-assistant-pic-warning>
          {p.warning}
        </p>
      )}
      {p.files.length > 0 && (
        <div className="qn-as-files">
          {p.files.map((f) => (
            <span key={f.id} className="qn-as-file" data-attachment={f.kind}>
              {f.kind === "image" ? "▣" : f.kind === "other" ? "▢" : "▤"} {f.name}
              <button type="button" title={t("panel.remove")} onClick={() => p.onFiles(p.files.filter((x) => x.id !== f.id))}>
                ✕
              </button>
            </span>
          ))}
        </div>
      )}
      {p.dictationBar}
      <textarea
        ref={p.inputRef}
        data-assistant-input
        rows={2}
        readOnly={p.readOnly}
        value={p.text}
        placeholder={p.placeholder}
        onChange={(e) => {
          p.onText(e.target.value);
          readMention(e.target.value, e.target.selectionStart);
        }}
        onPaste={(e) => {
          const pasted = [...e.clipboardData.files];
          if (!pasted.length) return;
          e.preventDefault();
          p.onPasteFiles(pasted);
        }}
        onClick={(e) => readMention(e.currentTarget.value, e.currentTarget.selectionStart)}
        onKeyDown={onKey}
        onBlur={() => setPopup(null)}
      />
      {popup && (
        <div className="qn-as-mentions" role="listbox" data-mention-popup={popup.at.kind}>
          {popup.items.map((item, i) => (
            <button
              key={item.key}
              type="button"
              role="option"
              aria-selected={i === popup.index}
              data-mention-item={item.key}
              // Before the text area's blur closes the popup.
              onMouseDown={(e) => {
                e.preventDefault();
                choose(item);
              }}
            >
              <span>{item.label}</span>
              <span className="qn-dim">{item.sub}</span>
            </button>
          ))}
        </div>
      )}
      <div className="qn-as-compose-row">
        <button type="button" className="qn-as-attach" title={p.textOnly ? t("panel.attach_text_only") : t("panel.attach_tip")} disabled={p.textOnly || p.busy} onClick={() => void attach()}>
          +
        </button>
        {p.status}
        <span className="qn-as-grow" />
        {p.mic}
        {p.busy ? (
          <button type="button" className="qn-as-stop" data-assistant-stop title={t("panel.stop")} onClick={p.onStop}>
            {t("panel.stop_label")}
          </button>
        ) : (
          <button type="button" className="qn-as-send" data-assistant-send title={t("panel.send")} disabled={!p.canSend} onClick={p.onSend}>
            ➤
          </button>
        )}
      </div>
      {p.dictationCost && (
        <p className="qn-as-privacy" data-dictation-cost>
          {p.dictationCost}
        </p>
      )}
      {p.server && <p className="qn-as-privacy">{t("panel.privacy")}</p>}
    </div>
  );
}
