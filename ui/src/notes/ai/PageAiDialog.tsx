// The AI writing dialog of a page: the request, the answer shown first, and
// the answer handed to the editor to insert or to put in place of the fragment.
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { QuickModelHead, quickReady } from "../../assistant";
import { messageOf } from "../../core/native/errors";
import { t } from "../../core/texts";
import { askNoteText } from "./askNoteText";
import "./PageAiDialog.css";

export interface PageAiDialogProps {
  /** The selected fragment; empty for writing at the caret. */
  source: string;
  onInsert(answer: string): void;
  onClose(): void;
}

type Status = "idle" | "run" | "done";

export function PageAiDialog({ source, onInsert, onClose }: PageAiDialogProps) {
  const [request, setRequest] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  const [answer, setAnswer] = useState("");
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  // A question still running when the dialog closes is answered to nobody.
  const asked = useRef(0);
  const ready = quickReady().ready;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const close = () => {
    asked.current += 1;
    closeRef.current();
  };

  useLayoutEffect(() => {
    field.current?.focus();
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      e.preventDefault();
      asked.current += 1;
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  const canAsk = status !== "run" && request.trim() !== "" && ready;
  const ask = async () => {
    if (!canAsk) return;
    const mine = ++asked.current;
    setError(null);
    setStatus("run");
    try {
      const text = await askNoteText({ prompt: request, source });
      if (mine !== asked.current) return;
      setAnswer(text);
      setStatus("done");
    } catch (e) {
      if (mine !== asked.current) return;
      setError(messageOf(e));
      setStatus("idle");
    }
  };
  const onFieldKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") e.stopPropagation();
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void ask();
    }
  };
  const replace = source !== "";
  return (
    <div className="qn-aidlg" onMouseDown={(e) => e.target === e.currentTarget && close()} data-page-ai-dialog={replace ? "replace" : "insert"}>
      <div className="qn-aidlg__box" role="dialog" aria-modal="true">
        <div className="qn-aidlg__head">
          <h2 className="qn-aidlg__title">{t(replace ? "ai.refine" : "page.ai.write")}</h2>
          <QuickModelHead />
        </div>
        <p className="qn-aidlg__note">{t(replace ? "page.ai.replace.note" : "page.ai.insert.note")}</p>
        {replace && <div className="qn-aidlg__source" data-page-ai-source>{source}</div>}
        <textarea
          ref={field}
          className="qn-aidlg__field"
          rows={3}
          value={request}
          placeholder={t(replace ? "page.ai.frag.ph" : "page.ai.about.ph")}
          onChange={(e) => setRequest(e.target.value)}
          onKeyDown={onFieldKey}
          data-page-ai-request
        />
        {!ready && (
          <p className="qn-aidlg__danger" data-page-ai-no-model>
            {t("ai.no_model_hint")}
          </p>
        )}
        {error && (
          <p className="qn-aidlg__danger" data-page-ai-error>
            {error}
          </p>
        )}
        {status === "done" && (
          <div className="qn-aidlg__answer" data-page-ai-answer>
            {answer}
          </div>
        )}
        <div className="qn-aidlg__buttons">
          <button type="button" className="qn-aidlg__btn" onClick={close}>
            {t("common.cancel")}
          </button>
          {status === "done" ? (
            <>
              <button type="button" className="qn-aidlg__btn" onClick={() => void ask()} disabled={!canAsk} data-page-ai-again>
                {t("ai.ask_again")}
              </button>
              <button
                type="button"
                className="qn-aidlg__btn qn-aidlg__btn--main"
                onClick={() => {
                  close();
                  onInsert(answer);
                }}
                data-page-ai-insert
              >
                {t(replace ? "common.replace" : "common.insert")}
              </button>
            </>
          ) : (
            <button type="button" className="qn-aidlg__btn qn-aidlg__btn--main" onClick={() => void ask()} disabled={!canAsk} data-page-ai-ask>
              {status === "run" ? t("ai.thinking_short") : t("common.ask")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
