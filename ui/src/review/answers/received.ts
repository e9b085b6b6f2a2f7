// The received thread's session kept in step with the registry: built when
// the thread opens and again whenever its downloaded versions change.
import { useEffect } from "react";
import { uid } from "../../core/model/uid";
import type { FbSnapshot } from "../client/client";
import type { InboxThread } from "../client/inbox";
import { useFbSnapshot } from "../client/react";
import type { ReviewSession } from "../model/session";
import type { ReviewStore } from "../session/patching";
import { buildReceivedSession } from "./receivedSession";

const ownerOf = (reviews: readonly ReviewSession[], threadId: number): ReviewSession | null =>
  reviews.find((r) => r.owner?.kind === "fb_thread" && r.owner.thread_id === threadId) ?? null;

/** Adds the thread's new local versions to its session (making it first); true when a session exists after. */
export function ensureReceivedSession(store: ReviewStore, thread: InboxThread, snap: Pick<FbSnapshot, "registry">): boolean {
  const d = store.getState().data;
  if (!d || thread.thread_id === null || thread.direction !== "in") return false;
  const existing = ownerOf(d.reviews as ReviewSession[], thread.thread_id);
  const built = buildReceivedSession(thread, snap.registry, existing, { makeId: uid, now: new Date().toISOString() });
  if (built) store.getState().persist({ ...d, reviews: existing ? d.reviews.map((r) => (r.id === built.id ? built : r)) : [built, ...d.reviews] });
  return built !== null || existing !== null;
}

export function useReceivedSession(threadId: number | null, store: ReviewStore): void {
  const snap = useFbSnapshot();
  const thread = threadId === null ? null : (snap.inbox?.threads.find((x) => x.thread_id === threadId) ?? null);
  useEffect(() => {
    if (thread) ensureReceivedSession(store, thread, snap);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [thread, snap.registry, store]);
}
