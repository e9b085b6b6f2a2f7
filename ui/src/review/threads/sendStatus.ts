// Where a sent source stands: its queue entry while it is being prepared or
// sent, else the newest version of its thread, with the re-send line of a
// version the recipient has not downloaded.
import type { InboxThread, InboxVersion, QueueData } from "../client/inbox";
import { percentOf, recOf as rec } from "../model/fields";
import { newestVersion } from "./rows";


export type SendStatus =
  | { kind: "prep_failed"; job: string }
  | { kind: "preparing"; pct: number | null }
  | { kind: "stuck"; job: string; err: string }
  | { kind: "sending"; pct: number }
  | { kind: "version"; thread: InboxThread; version: InboxVersion; resend: Resend | null }
  | null;

export type Resend =
  | { kind: "offer"; versionId: number; queued: boolean }
  | { kind: "gone" }
  | { kind: "until"; at: number };

/** The queue entry of the source key first; else the newest version of the source's thread. */
export function sendStatusOf(
  key: string,
  threadId: number | null,
  ctx: { queue: QueueData["queue"]; threads: readonly InboxThread[]; sent: Record<string, unknown> },
): SendStatus {
  const up = ctx.queue.ups.map(rec).find((u) => u.session === key && u.kind !== "answer");
  if (up) {
    const job = typeof up.job === "string" ? up.job : "";
    const prep = up.prep === null || up.prep === undefined ? null : rec(up.prep);
    if (prep?.failed === true) return { kind: "prep_failed", job };
    if (prep) return { kind: "preparing", pct: typeof prep.pct === "number" ? Math.round(prep.pct * 100) : null };
    if (up.stuck === true) return { kind: "stuck", job, err: typeof up.err === "string" ? up.err : "" };
    return { kind: "sending", pct: percentOf(up.sent, up.total) };
  }
  const thread = threadId ? ctx.threads.find((t) => t.thread_id === threadId) : undefined;
  const version = thread ? newestVersion(thread) : null;
  if (!thread || !version) return null;
  return { kind: "version", thread, version, resend: resendOf(version, ctx) };
}

/** For waiting and expired versions: the offer to send again, the note that the files are gone, or how long it stays. */
export function resendOf(v: InboxVersion, ctx: { queue: QueueData["queue"]; sent: Record<string, unknown> }): Resend | null {
  if (v.status !== "waiting" && v.status !== "expired") return null;
  if (v.can_reupload && v.version_id !== null) {
    const entry = rec(ctx.sent[String(v.version_id)]);
    if (entry.source_ok === false) return { kind: "gone" };
    const queued = ctx.queue.ups.map(rec).some((u) => u.reupload === v.version_id);
    return { kind: "offer", versionId: v.version_id, queued };
  }
  if (v.status === "waiting" && v.expires_at !== null) return { kind: "until", at: v.expires_at };
  return null;
}
