// The card of a thread: its versions newest first with their status, the
// answer and withdrawal of outgoing ones, the transfer, and the discussion
// beside it.
import { useState } from "react";
import { logAction } from "../../core/actionlog";
import { reviewError } from "../../core/native";
import { t, useLanguage } from "../../core/texts";
import type { InboxThread } from "../client/inbox";
import { useFb, useFbSnapshot } from "../client/react";
import { eventTimeText, fbErrorText, statusText } from "../client/texts";
import { Discussion } from "./Discussion";
import { rowPeer, transferOf, type Transfer } from "./rows";
import { VersionResend } from "./SendStatus";
import "./threads.css";

export function transferText(tr: Transfer | null): string {
  if (!tr) return "";
  if (tr.kind === "dl") return t("fb.tr.dl", { pct: tr.pct });
  if (tr.kind === "prep") return tr.failed ? t("fb.ss.prep_failed") : tr.pct === null ? t("fb.ss.preparing") : t("fb.ss.preparing_pct", { pct: tr.pct });
  return tr.failed ? t("fb.ss.stopped") : t("fb.ss.sending", { pct: tr.pct });
}

export interface ThreadCardProps {
  thread: InboxThread;
  /** The source of an outgoing thread is not on this computer. */
  noSource?: boolean;
  onBack: () => void;
}

export function ThreadCard({ thread, noSource = false, onBack }: ThreadCardProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const [error, setError] = useState("");
  const id = thread.thread_id!;
  const out = thread.direction === "out";
  const versions = [...thread.versions].sort((a, b) => (b.n ?? 0) - (a.n ?? 0));
  const transfer = transferText(transferOf(id, snap.queue));

  async function withdraw(versionId: number): Promise<void> {
    try {
      await fb.withdrawVersion(versionId);
      logAction("review", "cmd", "fb.version.withdraw", null, true);
      setError("");
    } catch (e) {
      logAction("review", "cmd", "fb.version.withdraw", null, false);
      setError(fbErrorText(reviewError(e)));
    }
  }

  return (
    <div className="qn-fbcard" data-fb-thread-card={id}>
      <div className="qn-fbcard__main">
        <button type="button" className="qn-fbcard__back" data-fb-card-back onClick={onBack}>
          ← {t("fb.card.back")}
        </button>
        <h2 className="qn-fbcard__title">{thread.title}</h2>
        <div className="qn-fbcard__meta">
          <span>{out ? `→ ${rowPeer(thread, snap.links)}` : rowPeer(thread, snap.links)}</span>
          {thread.label && <span className="qn-fbcard__label">{thread.label}</span>}
        </div>
        {out && noSource && <p className="qn-fbcard__note">{t("fb.card.no_source")}</p>}
        {transfer && <p className="qn-fbcard__transfer">{transfer}</p>}
        <h3 className="qn-fbcard__head">{t("fb.card.versions")}</h3>
        <ul className="qn-fbcard__versions">
          {versions.map((v) => {
            const sent = v.status !== "" && v.status !== "uploading";
            const answer = v.answer && v.answer.status !== "uploading" ? v.answer : null;
            return (
              <li
                key={v.version_id ?? v.n ?? 0}
                className="qn-fbcard__version"
                data-fb-version={v.version_id ?? ""}
                {...(sent && v.version_id !== null ? { "data-fb-version-sent": String(v.version_id) } : {})}
              >
                <span className="qn-fbcard__n">v{v.n}</span>
                <span className="qn-fbcard__status">{statusText("version", v.status)}</span>
                {v.created_at !== null && <span className="qn-fbcard__date">{eventTimeText(v.created_at)}</span>}
                {out && answer && v.version_id !== null && (
                  <button type="button" className="qn-fbss__btn" data-fb-open-answer={v.version_id} onClick={() => fb.openAnswer(id, v.version_id!)}>
                    {t("fb.card.open_answer")}
                  </button>
                )}
                {out && v.status === "waiting" && v.version_id !== null && (
                  <button type="button" className="qn-fbss__btn" data-fb-withdraw={v.version_id} onClick={() => void withdraw(v.version_id!)}>
                    {t("fb.card.withdraw")}
                  </button>
                )}
                {out && v.status === "downloaded" && <span className="qn-fbss__note">{t("fb.card.downloaded")}</span>}
                {out && <VersionResend version={v} />}
              </li>
            );
          })}
        </ul>
        {error && <p className="qn-fbss__err">{error}</p>}
      </div>
      <aside className="qn-fbcard__chat">
        <Discussion thread={thread} />
      </aside>
    </div>
  );
}
