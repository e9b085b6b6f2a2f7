// The new-request form and the reply box, sharing the pictures, the
// diagnostics and the error texts. Each keeps one retry key until a send
// succeeds, so a repeated send is the same message for the service.
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { useKeyPresence } from "../../core/accountKey";
import { hotkeyMatches } from "../../core/hotkeys";
import { NoKeyPrompt } from "../../core/widgets/NoKeyPrompt";
import type { SupportKind } from "../../core/native/support";
import { t } from "../../core/texts";
import { SUPPORT_TEXT_MAX } from "../inbox/model";
import { supportDraft, supportReply, supportRetryKey, supportSend, supportSetDraft } from "../inbox/state";
import { supportContacts } from "./contacts";
import { DiagSwitch, diagForSend } from "./Diag";
import { failureOf, useLiveCode, type Failure } from "./countdown";
import { supportClosedError, supportErrorText } from "./errors";
import { ShotControl, transferImages, useShotDrop, useSupportShots, type ShotsController } from "./Shots";
import type { SupportShot } from "./shots";

const KINDS: readonly [SupportKind, string][] = [
  ["support", "sup.kind.support"],
  ["bugreport", "sup.kind.bugreport"],
  ["suggestion", "sup.kind.suggestion"],
];

/** Whether the text may go: not blank and within the limit (UTF-16 code units). */
export const supportTextReady = (text: string): boolean => text.trim() !== "" && text.length <= SUPPORT_TEXT_MAX;

const onPasteShots = (ctl: ShotsController) => (e: ClipboardEvent) => {
  const files = transferImages(e.clipboardData);
  if (files.length === 0) return;
  e.preventDefault();
  void ctl.add(files);
};

const sendKey = (send: () => void) => (e: KeyboardEvent) => {
  if (!hotkeyMatches(e.nativeEvent, "global.send")) return;
  e.preventDefault();
  send();
};

interface Sending {
  sending: boolean;
  error: string;
  info: string;
  setInfo: (info: string) => void;
  setError: (error: string) => void;
  /** A failed send shown with its text; a wait it names counts down. */
  fail: (error: unknown, suffix?: string) => void;
  /** Sends once with the form's retry key, which is renewed only after a send went through. */
  run: <R>(send: (key: string) => Promise<R>, sent: (r: R) => void, failed: (e: unknown) => void) => Promise<void>;
}

function useSending(): Sending {
  const [sending, setSending] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [info, setInfo] = useState("");
  const live = useLiveCode(failure?.code ?? "", failure?.at ?? 0);
  const error = failure === null ? "" : failure.at === 0 ? failure.code : [supportErrorText(live), failure.suffix].filter(Boolean).join(" ");
  const setError = (text: string) => setFailure(text === "" ? null : { code: text, at: 0, suffix: "" });
  const fail = (e: unknown, suffix = "") => setFailure(failureOf(e, suffix));
  const key = useRef(supportRetryKey());
  const run = async <R,>(send: (key: string) => Promise<R>, sent: (r: R) => void, failed: (e: unknown) => void) => {
    setSending(true);
    setError("");
    setInfo("");
    try {
      const r = await send(key.current);
      key.current = supportRetryKey();
      sent(r);
    } catch (e) {
      failed(e);
    } finally {
      setSending(false);
    }
  };
  return { sending, error, info, setInfo, setError, fail, run };
}

/** Said before the user writes, not at Send, when no account key is stored. */
function SupportNoKey() {
  const presence = useKeyPresence();
  return presence === "absent" ? <NoKeyPrompt place="support" text={t("nokey.support", { v0: supportContacts().support })} /> : null;
}

export function NewRequestForm({
  narrow,
  onBack,
  onSent,
  onStarted,
}: {
  narrow: boolean;
  onBack: () => void;
  onSent: (id: number) => void;
  /** The user's first press, key, paste or drop in the form: from then on the form is the user's choice. */
  onStarted?: () => void;
}) {
  const [kind, setKind] = useState<SupportKind>("support");
  const [text, setText] = useState("");
  const [email, setEmail] = useState("");
  const [diag, setDiag] = useState(true);
  const { sending, error, info, setInfo, fail, run } = useSending();
  const shots = useSupportShots();
  const drop = useShotDrop(shots);
  const field = useRef<HTMLTextAreaElement>(null);
  useEffect(() => field.current?.focus(), []);
  const ready = !sending && !shots.busy && supportTextReady(text);

  const send = async () => {
    if (!ready) return;
    await run(
      async (key) => supportSend(kind, text, email.trim() || null, await diagForSend(diag), shots.shots, key),
      (r) => {
        setText("");
        shots.clear();
        if (r.diagDropped) setInfo(t("sup.diag_dropped"));
        onSent(r.id);
      },
      (e) => fail(e, t("sup.kept")),
    );
  };

  return (
    <div
      className={`sup-compose${drop.over ? " sup-drop" : ""}`}
      data-support-compose
      {...drop.handlers}
      onPointerDownCapture={onStarted}
      onKeyDownCapture={onStarted}
      onPasteCapture={onStarted}
      onDropCapture={onStarted}
    >
      <h3 className="sup-compose__title">
        {narrow && <button type="button" className="sup-link" data-support-back onClick={onBack}>{t("sup.back")}</button>}
        {t("sup.new")}
      </h3>
      <div className="sup-kinds">
        {KINDS.map(([id, label]) => (
          <button key={id} type="button" className="qs-btn" aria-pressed={kind === id} data-sup-kind={id} onClick={() => setKind(id)}>
            {t(label)}
          </button>
        ))}
      </div>
      <SupportNoKey />
      <textarea
        ref={field}
        className="sup-text"
        rows={6}
        value={text}
        placeholder={t("sup.text_ph")}
        title={t("sup.send_tip")}
        data-sup-text
        onChange={(e) => setText(e.currentTarget.value)}
        onPaste={onPasteShots(shots)}
        onKeyDown={sendKey(() => void send())}
      />
      <div className="sup-under">
        <span className="sup-dim">{t("sup.no_secrets")}</span>
        <span className={text.length > SUPPORT_TEXT_MAX ? "sup-danger" : "sup-dim"} data-sup-count>{`${text.length} / ${SUPPORT_TEXT_MAX}`}</span>
      </div>
      <ShotControl ctl={shots} disabled={sending} />
      <input type="email" className="sup-email" value={email} placeholder={t("sup.email_ph")} data-sup-email onChange={(e) => setEmail(e.currentTarget.value)} />
      <DiagSwitch on={diag} onChange={setDiag} />
      <div className="sup-actions">
        <button type="button" className="qs-btn qs-btn--accent" disabled={!ready} data-sup-send onClick={() => void send()}>
          {sending ? t("sup.sending") : t("sup.send")}
        </button>
      </div>
      {error !== "" && <div className="sup-danger" data-sup-error>{error}</div>}
      {info !== "" && <div className="sup-dim" data-sup-info>{info}</div>}
    </div>
  );
}

export function ReplyBox({ ticketId, onClosed }: { ticketId: number; onClosed: () => void }) {
  const draft = supportDraft<SupportShot>(ticketId);
  const [text, setText] = useState(draft?.text ?? "");
  const [diag, setDiag] = useState(true);
  const { sending, error, info, setInfo, fail, run } = useSending();
  const shots = useSupportShots(draft?.shots ?? []);
  const drop = useShotDrop(shots);
  const ready = !sending && !shots.busy && supportTextReady(text);

  useEffect(() => supportSetDraft(ticketId, { text, shots: shots.shots }), [ticketId, text, shots.shots]);

  const send = async () => {
    if (!ready) return;
    await run(
      async (key) => supportReply(ticketId, text, shots.shots, await diagForSend(diag), key),
      (r) => {
        setText("");
        shots.clear();
        setInfo(r.diagDropped ? `${t("sup.reply_sent")} ${t("sup.diag_dropped")}` : t("sup.reply_sent"));
      },
      (e) => {
        const closed = supportClosedError(e);
        fail(e, closed ? "" : t("sup.kept"));
        if (closed) onClosed();
      },
    );
  };

  return (
    <div className={`sup-reply${drop.over ? " sup-drop" : ""}`} data-sup-reply {...drop.handlers}>
      <div className="sup-reply__main">
        <textarea
          className="sup-text"
          rows={2}
          value={text}
          placeholder={t("sup.reply_ph")}
          title={t("sup.send_tip")}
          data-sup-text
          onChange={(e) => {
            setText(e.currentTarget.value);
            setInfo("");
          }}
          onPaste={onPasteShots(shots)}
          onKeyDown={sendKey(() => void send())}
        />
        <div className="sup-reply__row">
          <DiagSwitch on={diag} onChange={setDiag} compact />
          <button type="button" className="qs-btn qs-btn--accent" disabled={!ready} data-sup-send onClick={() => void send()}>
            {sending ? t("sup.sending") : t("sup.send")}
          </button>
        </div>
      </div>
      <ShotControl ctl={shots} compact disabled={sending} />
      {error !== "" && <div className="sup-danger" data-sup-error>{error}</div>}
      {info !== "" && <div className="sup-dim" data-sup-info>{info}</div>}
    </div>
  );
}
