// The send status of a source beside its send button, in the thread card
// and wherever a session, canvas or montage was sent.
import { useState } from "react";
import { logAction } from "../../core/actionlog";
import { reviewError } from "../../core/native";
import { t, useLanguage } from "../../core/texts";
import type { InboxVersion } from "../client/inbox";
import { useFb, useFbSnapshot } from "../client/react";
import { eventTimeText, fbErrorText } from "../client/texts";
import { resendOf, sendStatusOf, type Resend } from "./sendStatus";
import "./threads.css";


const VERSION_TEXT: Readonly<Record<string, string>> = {
  waiting: "fb.ss.waiting",
  downloaded: "fb.ss.downloaded",
  answered: "fb.ss.answered",
  withdrawn: "fb.ss.withdrawn",
  expired: "fb.ss.expired",
};

export const versionStatusText = (status: string): string => (VERSION_TEXT[status] ? t(VERSION_TEXT[status]!) : status);

/** The line that offers to send a version again, says its files are gone, or how long it waits on the server. */
export function ResendLine({ resend }: { resend: Resend | null }) {
  const fb = useFb();
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  if (!resend) return null;
  if (resend.kind === "until") return <span className="qn-fbss__note">{t("fb.ss.until", { when: eventTimeText(resend.at) })}</span>;
  if (resend.kind === "gone") return <span className="qn-fbss__note">{t("fb.ss.resend_gone")}</span>;
  return (
    <span className="qn-fbss__note">
      {t("fb.ss.resend_offer")}{" "}
      <button
        type="button"
        className="qn-fbss__btn"
        disabled={resend.queued || busy}
        onClick={() => {
          setBusy(true);
          fb.reupload(resend.versionId).then(
            () => setError(""),
            (e: unknown) => setError(fbErrorText(reviewError(e))),
          ).finally(() => setBusy(false));
        }}
      >
        {t("fb.ss.resend")}
      </button>
      {error && <span className="qn-fbss__err">{error}</span>}
    </span>
  );
}

export function VersionResend({ version }: { version: InboxVersion }) {
  const snap = useFbSnapshot();
  return <ResendLine resend={resendOf(version, { queue: snap.queue, sent: snap.sent })} />;
}

export interface SendStatusProps {
  /** The source key. */
  source: string;
  threadId: number | null;
  compact?: boolean;
}

export function SendStatusLine({ source, threadId, compact = false }: SendStatusProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const [error, setError] = useState("");
  const thread = threadId ?? snap.sources[source] ?? null;
  const status = sendStatusOf(source, thread, { queue: snap.queue, threads: snap.inbox?.threads ?? [], sent: snap.sent });
  if (!status) return null;
  const retry = (job: string) => (
    <button
      type="button"
      className="qn-fbss__btn"
      onClick={() => {
        fb.retryJob(job).then(
          () => {
            logAction("review", "cmd", "fb.job.retry", null, true);
            setError("");
          },
          (e: unknown) => setError(fbErrorText(reviewError(e))),
        );
      }}
    >
      {t("fb.ss.retry")}
    </button>
  );
  let body;
  switch (status.kind) {
    case "prep_failed":
      body = (
        <>
          <span className="qn-fbss__text qn-fbss__text--bad">{t("fb.ss.prep_failed")}</span> {retry(status.job)}
        </>
      );
      break;
    case "preparing":
      body = <span className="qn-fbss__text">{status.pct === null ? t("fb.ss.preparing") : t("fb.ss.preparing_pct", { pct: status.pct })}</span>;
      break;
    case "stuck":
      body = (
        <>
          <span className="qn-fbss__text qn-fbss__text--bad">{t("fb.ss.stuck", { err: fbErrorText({ code: status.err }) })}</span> {retry(status.job)}
        </>
      );
      break;
    case "sending":
      body = <span className="qn-fbss__text">{t("fb.ss.sending", { pct: status.pct })}</span>;
      break;
    case "version": {
      const { version, thread: th } = status;
      const answered = version.status === "answered" && version.version_id !== null && th.thread_id !== null;
      body = (
        <>
          <span className="qn-fbss__text" data-fb-send-status={version.status}>
            {versionStatusText(version.status)}
          </span>
          {answered && (
            <button type="button" className="qn-fbss__btn" onClick={() => fb.openAnswer(th.thread_id!, version.version_id!)}>
              {t("fb.card.open_answer")}
            </button>
          )}
          {compact && th.thread_id !== null && (
            <button type="button" className="qn-fbss__btn" onClick={() => fb.openThread(th.thread_id!)}>
              {t("fb.ss.chat")}
              {th.unread_messages > 0 ? ` · ${th.unread_messages}` : ""}
            </button>
          )}
          <ResendLine resend={status.resend} />
        </>
      );
      break;
    }
  }
  return (
    <span className="qn-fbss" data-fb-send-state={status.kind}>
      {body}
      {error && <span className="qn-fbss__err">{error}</span>}
    </span>
  );
}
