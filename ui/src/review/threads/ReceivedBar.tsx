// The bar over the session of an incoming thread: where the newest
// version's download stands, the peer's state, and closing or reopening
// the work.
import { useState, type ReactNode } from "react";
import { logAction } from "../../core/actionlog";
import { reviewError } from "../../core/native";
import { t, useLanguage } from "../../core/texts";
import { confirmDialog } from "../../frame";
import type { InboxThread, QueueData } from "../client/inbox";
import { useFb, useFbSnapshot } from "../client/react";
import { fbErrorText } from "../client/texts";
import { percentOf, recOf as rec } from "../model/fields";
import { newestVersion } from "./rows";
import "./threads.css";


export type DownloadState = { kind: "downloading"; pct: number } | { kind: "waiting" } | { kind: "again"; id: number } | { kind: "gone" } | { kind: "here" };

/** The newest version's download: in the queue, kept here, missing and fetchable again, or gone on both sides. */
export function downloadState(th: InboxThread, queue: QueueData["queue"], registry: Record<string, unknown>): DownloadState | null {
  const v = newestVersion(th);
  if (!v || v.version_id === null) return null;
  const dl = queue.dls.map(rec).find((d) => d.kind !== "answer" && d.id === v.version_id);
  if (dl) {
    return { kind: "downloading", pct: percentOf(dl.done, dl.files) };
  }
  const item = registry[`v:${v.version_id}`];
  if (!item) return { kind: "waiting" };
  const r = rec(item);
  if (r.local === "ok") return { kind: "here" };
  return r.server_expired === true ? { kind: "gone" } : { kind: "again", id: v.version_id };
}

export interface ReceivedBarProps {
  thread: InboxThread;
  /** The answer button of the received-answer view. */
  answer?: ReactNode;
}

export function ReceivedBar({ thread, answer }: ReceivedBarProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const [error, setError] = useState("");
  const id = thread.thread_id!;
  const state = downloadState(thread, snap.queue, snap.registry);
  const act = async (name: string, run: () => Promise<unknown>) => {
    try {
      await run();
      logAction("review", "cmd", name, null, true);
      setError("");
    } catch (e) {
      logAction("review", "cmd", name, null, false);
      setError(fbErrorText(reviewError(e)));
    }
  };
  const close = async () => {
    const ok = await confirmDialog({ title: t("fb.bar.close_q"), message: t("fb.bar.close_body"), confirmLabel: t("fb.bar.close"), tone: "accent" });
    if (ok) await act("fb.thread.close", () => fb.closeThread(id));
  };
  return (
    <div className="qn-fbbar" data-fb-received-bar={id}>
      {state?.kind === "downloading" && <span>{t("fb.bar.dl", { pct: state.pct })}</span>}
      {state?.kind === "waiting" && <span>{t("fb.bar.wait_dl")}</span>}
      {state?.kind === "gone" && <span>{t("fb.bar.gone")}</span>}
      {state?.kind === "again" && (
        <button type="button" className="qn-fbss__btn" onClick={() => void act("fb.redownload", () => fb.redownload("version", state.id))}>
          {t("fb.bar.redownload")}
        </button>
      )}
      {answer}
      {thread.peer.deleted && <span className="qn-fbbar__peer">{t("fb.peer_deleted")}</span>}
      <span className="qn-fbbar__spacer" />
      {thread.status === "closed" ? (
        <button type="button" className="qn-fbss__btn" disabled={thread.peer.deleted} onClick={() => void act("fb.thread.reopen", () => fb.reopenThread(id))}>
          {t("fb.bar.reopen")}
        </button>
      ) : (
        <button type="button" className="qn-fbss__btn" data-fb-thread-close onClick={() => void close()}>
          {t("fb.bar.close")}
        </button>
      )}
      {error && <span className="qn-fbss__err">{error}</span>}
    </div>
  );
}
