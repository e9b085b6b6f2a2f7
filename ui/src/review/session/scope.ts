// Which sessions a review area shows: those of a task, the free ones, or the
// one of an exchange thread (its answer session for an answered version).
import type { KestrixDocument } from "../../core/model/types";
import type { ReviewSession } from "../model/session";

export interface ExchangeScope {
  threadId: number;
  /** The answered version, for an answer session. */
  versionId?: number | null;
  onBack(): void;
}

const isFree = (r: { unitId?: unknown }): boolean => typeof r.unitId !== "string" || r.unitId === "";

export function sessionsInScope(doc: KestrixDocument, unitId: string | null, exchange: Pick<ExchangeScope, "threadId" | "versionId"> | null | undefined): ReviewSession[] {
  const all = doc.reviews as ReviewSession[];
  if (exchange) {
    return all.filter((r) =>
      exchange.versionId
        ? r.owner?.kind === "fb_answer" && r.owner.thread_id === exchange.threadId && r.owner.version_id === exchange.versionId
        : r.owner?.kind === "fb_thread" && r.owner.thread_id === exchange.threadId,
    );
  }
  return all.filter((r) => !r.owner && (unitId ? r.unitId === unitId : isFree(r)));
}
