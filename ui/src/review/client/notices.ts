// Which notices a change of the exchange's data calls for. Pure: the client
// decides whether and how they are shown.
import { t } from "../../core/texts";
import type { Inbox, InboxThread } from "./inbox";
import { peerText } from "./texts";

export type NoticeOpen =
  | { kind: "settings" }
  | { kind: "thread"; threadId: number }
  | { kind: "answer"; threadId: number; versionId: number };

export interface FbNotice {
  text: string;
  tag: string;
  open: NoticeOpen;
  chime: boolean;
  /** Only the system notification, no toast (a message in the open chat). */
  systemOnly?: boolean;
}

export interface LinkMention {
  link_id: number;
  name: string;
}

export function mentions(v: unknown): LinkMention[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((m): m is Record<string, unknown> => typeof m === "object" && m !== null)
    .map((m) => ({ link_id: typeof m.link_id === "number" ? m.link_id : 0, name: typeof m.name === "string" ? m.name : "" }));
}

export function requestNotice(list: LinkMention[]): FbNotice | null {
  const first = list[0];
  if (!first) return null;
  const text =
    list.length > 1
      ? t("fb.notice.req_many", { n: list.length })
      : first.name !== ""
        ? t("fb.notice.req_one", { name: first.name })
        : t("fb.notice.req_anon");
  return { text, tag: `fb-req-${first.link_id}`, open: { kind: "settings" }, chime: false };
}

export function extendNotice(list: LinkMention[]): FbNotice | null {
  const first = list[0];
  if (!first) return null;
  const text =
    list.length > 1
      ? t("fb.notice.ext_many", { n: list.length })
      : t("fb.notice.ext_one", { name: first.name !== "" ? first.name : t("fb.notice.ext_anon") });
  return { text, tag: `fb-ext-${first.link_id}`, open: { kind: "settings" }, chime: true };
}

/** The highest version number of a thread, not counting versions still uploading. */
export const highestShown = (th: InboxThread | undefined): number =>
  Math.max(0, ...(th?.versions ?? []).filter((v) => v.status !== "uploading").map((v) => v.n ?? 0));

export interface InboxNotices {
  notices: FbNotice[];
  /** Incoming threads that joined the fresh set (service without unread counts). */
  fresh: number[];
}

export function inboxNotices(prev: Inbox | null, next: Inbox, openChat: number | null, hidden: boolean): InboxNotices {
  const out: InboxNotices = { notices: [], fresh: [] };
  if (!prev) return out;
  const before = new Map<number, InboxThread>();
  for (const th of prev.threads) if (th.thread_id !== null) before.set(th.thread_id, th);

  const versions: Array<{ th: InboxThread; n: number }> = [];
  const messages: InboxThread[] = [];
  for (const th of next.threads) {
    const id = th.thread_id;
    if (id === null) continue;
    const old = before.get(id);
    if (th.direction === "in") {
      const n = highestShown(th);
      if (th.unread_versions !== null) {
        if (th.unread_versions > (old?.unread_versions ?? 0)) versions.push({ th, n });
      } else if (n > highestShown(old)) {
        versions.push({ th, n });
        out.fresh.push(id);
      }
    }
    if (th.unread_messages > (old?.unread_messages ?? 0)) {
      if (id !== openChat) messages.push(th);
      else if (hidden)
        out.notices.push({
          text: t("fb.notice.msg_one", { name: peerText(th.peer), title: th.title }),
          tag: `fb-msg-${id}-v${next.server_time ?? 0}`,
          open: { kind: "thread", threadId: id },
          chime: false,
          systemOnly: true,
        });
    }
  }
  const v0 = versions[0];
  if (v0) {
    const text =
      versions.length > 1
        ? t("fb.notice.ver_many", { n: versions.length })
        : t("fb.notice.ver_one", { name: peerText(v0.th.peer), n: v0.n, title: v0.th.title });
    out.notices.push({ text, tag: `fb-ver-${v0.th.thread_id}-${v0.n}`, open: { kind: "thread", threadId: v0.th.thread_id! }, chime: true });
  }
  const m0 = messages[0];
  if (m0) {
    const text =
      messages.length > 1
        ? t("fb.notice.msg_many", { n: messages.length })
        : t("fb.notice.msg_one", { name: peerText(m0.peer), title: m0.title });
    out.notices.push({
      text,
      tag: `fb-msg-${m0.thread_id}-${m0.unread_messages}`,
      open: { kind: "thread", threadId: m0.thread_id! },
      chime: true,
    });
  }
  return out;
}

export interface AnswerDone {
  id: number;
  thread_id: number;
  n: number;
}

/**
 * The notice of a downloaded answer: only for an outgoing thread holding
 * that version, none when the service counts no unread answers there.
 */
export function answerNotice(
  inbox: Inbox | null,
  registry: Record<string, unknown>,
  done: AnswerDone,
): { notice: FbNotice | null; fresh: number | null } {
  const th = inbox?.threads.find((x) => x.thread_id === done.thread_id && x.direction === "out");
  const version = th?.versions.find((v) => v.n === done.n || v.answer?.answer_id === done.id);
  if (!th || !version || version.version_id === null || th.unread_answers === 0) return { notice: null, fresh: null };
  const addition = version.answer?.answer_id === done.id ? version.answer.addition_seconds : null;
  const earlier = Object.values(registry).some((item) => {
    if (typeof item !== "object" || item === null) return false;
    const r = item as Record<string, unknown>;
    return (
      r.kind === "answer" &&
      r.id !== done.id &&
      r.thread_id === done.thread_id &&
      r.n === done.n &&
      (r.local === "ok" || (typeof r.downloaded_at === "number" && r.downloaded_at > 0))
    );
  });
  const text =
    addition !== null && addition > 0 && earlier
      ? t("fb.notice.answer_part", { title: th.title, sec: addition })
      : t("fb.notice.answer", { title: th.title, n: done.n });
  return {
    notice: { text, tag: `fb-ans-${done.id}`, open: { kind: "answer", threadId: done.thread_id, versionId: version.version_id }, chime: true },
    fresh: th.unread_answers === null ? done.thread_id : null,
  };
}
