// The assistant panel of a task or note window: ready requests, the kept
// conversation, the inputs it may see and the pictures it may be sent.
import { useEffect, useRef, useState } from "react";
import { NoModelNotice, QuickModelHead, quickChat, quickReady } from "../../assistant";
import { getMediaPath, isManagedRef, libraryPathForRow } from "../../core/media/refs";
import { appStore } from "../../core/store";
import { t } from "../../core/texts";
import { copyText } from "../money/printCopy";
import {
  ASSISTANT_MAX_TOKENS,
  assistantSystem,
  chatMessages,
  gatherMedia,
  questionText,
  READY_ACTS,
  withEntry,
  type AssistantInput,
  type ChatEntry,
  type ReadyAct,
} from "./assistantModel";
import "./ObjectAssistant.css";

export interface ObjectAssistantProps {
  title: string;
  objectId: string;
  projectName: string;
  inputs: readonly AssistantInput[];
  currentPage: { id: string } | null;
  allPages: readonly unknown[];
  chat: readonly ChatEntry[];
  onSaveChat(chat: ChatEntry[]): void;
  onClose(): void;
  onInsert(text: string): void;
}

const LOOKUPS = { isManaged: isManagedRef, managedPath: getMediaPath, rowPath: libraryPathForRow };

export function ObjectAssistant(p: ObjectAssistantProps) {
  const [draft, setDraft] = useState("");
  const [visible, setVisible] = useState<Set<string>>(() => new Set(p.inputs.map((i) => i.id)));
  const [media, setMedia] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [copyBox, setCopyBox] = useState<string | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const ready = quickReady().ready;
  const questions = Math.floor(p.chat.length / 2);

  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [p.chat.length, loading]);

  const ask = async (act: ReadyAct | null) => {
    const text = questionText(act, draft);
    if (loading || text === "") return;
    const doc = appStore.getState().data;
    if (!doc) return;
    setDraft("");
    setLoading(true);
    setError("");
    const before = [...p.chat];
    const asked = withEntry(before, "user", text);
    p.onSaveChat(asked);
    try {
      const system = assistantSystem({ doc, title: p.title, objectId: p.objectId, projectName: p.projectName, inputs: p.inputs, visible, currentPageId: p.currentPage?.id ?? null });
      const messages = chatMessages(asked);
      if (media) {
        const shown = p.inputs.filter((i) => visible.has(i.id)).map((i) => i.tabs);
        const files = await gatherMedia(doc, [[...p.allPages], ...shown], LOOKUPS);
        if (files.length > 0) messages[messages.length - 1] = { ...messages.at(-1)!, files: files.map((f) => f.path) };
      }
      const answer = (await quickChat({ data: doc, system, messages, maxTokens: ASSISTANT_MAX_TOKENS })).trim();
      if (answer === "") throw new Error("empty");
      p.onSaveChat(withEntry(asked, "assistant", answer));
    } catch {
      setError(t("ai.no_answer"));
      p.onSaveChat(before);
    } finally {
      setLoading(false);
    }
  };

  const flip = (id: string) => {
    const next = new Set(visible);
    if (!next.delete(id)) next.add(id);
    setVisible(next);
  };

  return (
    <section className="qm-assist" data-object-assistant={p.objectId} data-loading={loading ? "" : undefined}>
      <header className="qm-assist__head">
        <strong>{t("ai.assistant")}</strong>
        <QuickModelHead />
        {p.chat.length > 0 && (
          <span className="qm-dim" data-assist-remembers={questions}>
            {t("ai.remembers")} {questions} {t(questions === 1 ? "count.question.one" : "count.question.few")}
          </span>
        )}
        {p.inputs.length > 0 && <span className="qm-dim">{t("ai.sees")}</span>}
        {p.inputs.map((i) => (
          <button key={i.id} type="button" className={visible.has(i.id) ? "qm-chip qm-chip--on" : "qm-chip"} data-assist-input={i.id} aria-pressed={visible.has(i.id)} onClick={() => flip(i.id)}>
            {visible.has(i.id) ? "✓ " : ""}
            {i.title}
          </button>
        ))}
        <button type="button" className={media ? "qm-chip qm-chip--on" : "qm-chip"} title={t("ai.send_media.tip")} data-assist-media aria-pressed={media} onClick={() => setMedia(!media)}>
          {media ? "✓ " : ""}
          {t("ai.send_media")}
        </button>
        <span className="qm-win__grow" />
        {p.chat.length > 0 && (
          <button type="button" className="qm-btn qm-btn--ghost" title={t("ai.reset.tip")} data-assist-reset onClick={() => p.onSaveChat([])}>
            {t("common.reset_lc")}
          </button>
        )}
        <button type="button" className="qm-icon-btn" aria-label={t("common.close")} onClick={p.onClose}>
          ✕
        </button>
      </header>
      {!ready ? (
        <NoModelNotice />
      ) : (
        <>
          <div className="qm-assist__list" ref={list}>
            {p.chat.map((e, i) => (
              <div key={i} className={e.role === "user" ? "qm-assist__msg qm-assist__msg--user" : "qm-assist__msg"} data-assist-msg={e.role}>
                <div className="qm-assist__text">{e.content}</div>
                {e.role === "assistant" && (
                  <div className="qm-assist__acts">
                    <button type="button" className="qm-btn qm-btn--ghost" data-assist-insert onClick={() => p.onInsert(e.content)}>
                      {t("ai.insert_page")}
                    </button>
                    <button type="button" className="qm-btn qm-btn--ghost" onClick={() => setCopyBox(copyText(e.content) ? null : e.content)}>
                      {t("common.copy_lc")}
                    </button>
                  </div>
                )}
              </div>
            ))}
            {loading && <div className="qm-assist__msg qm-dim">{p.chat.length <= 1 ? t(media ? "ai.loading_media" : "ai.loading_inputs") : t("ai.thinking")}</div>}
          </div>
          {copyBox !== null && <textarea className="qm-aidlg__field" readOnly rows={4} value={copyBox} />}
          {p.chat.length === 0 && !loading && (
            <div className="qm-assist__acts" data-assist-ready>
              {READY_ACTS.map((a) => (
                <button key={a.id} type="button" className="qm-chip" data-assist-act={a.id} onClick={() => void ask(a)}>
                  {t(a.label)}
                </button>
              ))}
            </div>
          )}
          {error && (
            <p className="qm-aidlg__error" data-assist-error>
              {error}
            </p>
          )}
          {media && !loading && <p className="qm-aidlg__note">{t("ai.media.note")}</p>}
          <div className="qm-assist__ask">
            <textarea
              className="qm-aidlg__field"
              rows={2}
              value={draft}
              placeholder={t(p.chat.length > 0 ? "ai.continue_ph" : "ai.own_words_ph")}
              data-assist-draft
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !e.shiftKey) {
                  e.preventDefault();
                  void ask(null);
                }
              }}
            />
            <button type="button" className="qm-btn qm-btn--accent" data-assist-ask disabled={loading} onClick={() => void ask(null)}>
              {loading ? "…" : t("common.ask")}
            </button>
          </div>
        </>
      )}
    </section>
  );
}
