// Whom a version can go to and into which work: the send-to links that
// still take versions, and the three thread options with what blocks each.
import type { FbLink, InboxThread, Links } from "../client/inbox";
import { untilPassed } from "../client/texts";

export type SendKind = "video" | "images" | "frame";

export interface Target {
  link_id: number;
  title: string;
  name: string;
  code: string;
  until: string;
  expired: boolean;
}

export const linkTitle = (l: Pick<FbLink, "alias" | "name" | "code">): string => l.alias || l.name || l.code;

/** The send-to links that are allowed or expired, the one this source used last first. */
export function sendTargets(links: Links | null, lastLinkId: number | null | undefined, serverNow: number): Target[] {
  const list = (links?.send_to ?? [])
    .filter((l) => l.link_id !== null && (l.status === "allowed" || l.status === "expired"))
    .map((l) => ({
      link_id: l.link_id!,
      title: linkTitle(l),
      name: l.name,
      code: l.code,
      until: l.until,
      expired: l.status === "expired" || untilPassed(l.until, serverNow),
    }));
  const last = list.findIndex((t) => t.link_id === lastLinkId);
  if (last > 0) list.unshift(...list.splice(last, 1));
  return list;
}

export const targetMode = (targets: readonly Target[]): "none" | "one" | "menu" =>
  targets.length === 0 ? "none" : targets.length === 1 ? "one" : "menu";

export type OptionId = "current" | "continue" | "new";
export type Blocked = "peer_deleted" | "closed_after_deadline" | "kind_mismatch" | "link_expired";

export interface ThreadOption {
  id: OptionId;
  threadId: number | null;
  title: string;
  /** The number the new version gets (current), or the last sent one (continue). */
  n: number | null;
  /** When the last version of a continued thread was sent (Unix seconds). */
  sentAt: number | null;
  blocked: Blocked | null;
}

const highest = (th: InboxThread): number => Math.max(0, ...th.versions.map((v) => v.n ?? 0));
const newest = (th: InboxThread) => th.versions.reduce<InboxThread["versions"][number] | null>((b, v) => ((v.n ?? 0) > (b?.n ?? 0) ? v : b), null);

/** The options for the chosen target and the kind being sent, in their order. */
export function threadOptions(
  target: Target,
  kind: SendKind,
  sourceThreadId: number | null | undefined,
  threads: readonly InboxThread[],
): ThreadOption[] {
  const out: ThreadOption[] = [];
  const own = sourceThreadId ? threads.find((t) => t.thread_id === sourceThreadId) : undefined;
  if (sourceThreadId && !own) {
    out.push({ id: "current", threadId: sourceThreadId, title: "", n: null, sentAt: null, blocked: null });
  } else if (own && own.direction === "out" && (own.link_id === null || own.link_id === target.link_id)) {
    const blocked: Blocked | null = own.peer.deleted
      ? "peer_deleted"
      : own.status === "closed" && target.expired
        ? "closed_after_deadline"
        : own.kind !== "" && own.kind !== kind
          ? "kind_mismatch"
          : null;
    out.push({ id: "current", threadId: sourceThreadId!, title: own.title, n: highest(own) + 1, sentAt: null, blocked });
  } else {
    const best = threads
      .filter(
        (t) =>
          t.thread_id !== null &&
          t.direction === "out" &&
          t.link_id === target.link_id &&
          t.kind === kind &&
          !t.peer.deleted &&
          (t.status !== "closed" || !target.expired),
      )
      .sort((a, b) => Number(b.status !== "closed") - Number(a.status !== "closed") || b.updated_at - a.updated_at)[0];
    if (best)
      out.push({ id: "continue", threadId: best.thread_id, title: best.title, n: highest(best) || null, sentAt: newest(best)?.created_at ?? null, blocked: null });
  }
  out.push({ id: "new", threadId: null, title: "", n: null, sentAt: null, blocked: target.expired ? "link_expired" : null });
  return out;
}

/** The first option that is not blocked. */
export const preferredOption = (options: readonly ThreadOption[]): ThreadOption | null => options.find((o) => o.blocked === null) ?? null;
