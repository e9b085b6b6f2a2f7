// The composer: the text, the attachment chips, the attach button and
// send or stop. Enter sends; Ctrl+Enter or Shift+Enter breaks the line.
import { useRef } from "react";
import { messageOf } from "../../core/native/errors";
import { fileDialogApi } from "../../core/native/projects";
import { t } from "../../core/texts";
import type { Attachment } from "../chats";
import { dialogFilters, withFiles } from "./attachments";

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
  onSend: () => void;
  onStop: () => void;
  onError: (text: string) => void;
  inputRef: React.RefObject<HTMLTextAreaElement | null>;
}

export function Composer(p: ComposerProps) {
  const picking = useRef(false);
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
      <textarea
        ref={p.inputRef}
        data-assistant-input
        rows={2}
        value={p.text}
        placeholder={p.placeholder}
        onChange={(e) => p.onText(e.target.value)}
        onKeyDown={onKey}
      />
      <div className="qn-as-compose-row">
        <button type="button" className="qn-as-attach" title={p.textOnly ? t("panel.attach_text_only") : t("panel.attach_tip")} disabled={p.textOnly || p.busy} onClick={() => void attach()}>
          +
        </button>
        <span className="qn-as-grow" />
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
      {p.server && <p className="qn-as-privacy">{t("panel.privacy")}</p>}
    </div>
  );
}
