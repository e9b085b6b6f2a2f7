// The exchange panel in place of the review area's tab content, opened by
// the pinned tab "Общее" or by a thread asked for from a notice.
import type { KestrixDocument } from "../../core/model/types";
import { ExchangePanel, loadReviewViews, type InboxThread } from "../../review";

// The panel shows once the review views are here.
export const loadViews = loadReviewViews;

export interface ReviewHomeProps {
  doc: KestrixDocument;
  open: { threadId: number; versionId?: number | null; nonce: number } | null;
  /** Shows a source of an outgoing thread; false when there is no view of it to show. */
  onOpenSource: (key: string) => boolean;
  /** The session of an incoming thread, or of the answer to an own version; false while there is none. */
  onOpenReceived: (thread: InboxThread) => boolean;
  onOpenAnswer: (threadId: number, versionId: number) => void;
  onShowSessions: () => void;
  onNewSession: () => void;
}

/** Whether a source key still names a session or a composition's owner on this computer. */
export function sourceExists(doc: KestrixDocument, key: string): boolean {
  if (!key.includes(":")) return doc.reviews.some((r) => r.id === key);
  const m = /^montage:(.+)\.([^.]+)$/.exec(key);
  if (!m) return false;
  const [, objectId, compId] = m;
  const owner = [...doc.units, ...doc.tasks].find((o) => o.id === objectId);
  const tabs = Array.isArray(owner?.tabs) ? (owner!.tabs as Array<Record<string, unknown>>) : [];
  return tabs.some((p) => p.type === "edit" && typeof p.content === "string" && p.content.includes(`"${compId}"`));
}

export default function ReviewHome({ doc, open, onOpenSource, onOpenReceived, onOpenAnswer, onShowSessions, onNewSession }: ReviewHomeProps) {
  const own = doc.reviews.filter((r) => !r.owner).length;
  return (
    <ExchangePanel
      open={open}
      sourceExists={(key) => sourceExists(doc, key)}
      onOpenSource={onOpenSource}
      onOpenReceived={onOpenReceived}
      onOpenAnswer={onOpenAnswer}
      sessions={{ count: own, show: onShowSessions }}
      onNewSession={onNewSession}
    />
  );
}
