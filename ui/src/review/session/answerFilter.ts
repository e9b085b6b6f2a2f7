// An answer session is the other side's review, shown read-only: of a
// change only what the receiver may change of it passes. Note statuses
// (also kept in `fbStates`), replies, the board, the active version, the
// scope, the frame modes and the switches of the looks; the looks'
// settings only when the reviewer shared them.
import type { ReviewNote, ReviewSession, ReviewVersion } from "../model/session";
import type { Rec } from "../model/fields";

export const isAnswer = (s: Pick<ReviewSession, "owner"> | null | undefined): boolean => s?.owner?.kind === "fb_answer";

function looks(before: readonly Rec[], after: readonly Rec[], shared: boolean): Rec[] {
  return before.map((fx) => {
    const now = after.find((a) => a.id === fx.id);
    if (!now) return fx;
    return shared ? { ...now, id: fx.id, type: fx.type } : { ...fx, on: now.on !== false };
  });
}

function note(before: ReviewNote, after: ReviewNote | undefined, shared: boolean): ReviewNote {
  if (!after) return before;
  return { ...before, status: after.status, done: after.status === "done", fx: looks(before.fx, after.fx, shared) };
}

function version(before: ReviewVersion, after: ReviewVersion | undefined, shared: boolean): ReviewVersion {
  if (!after) return before;
  return { ...before, comments: before.comments.map((c) => note(c, after.comments.find((a) => a.id === c.id), shared)) };
}

const KEPT = ["board", "fbFrameMode", "fbReplies"] as const;

/** What of `after` an answer session keeps; other sessions keep all of it. */
export function answerFilter(before: ReviewSession, after: ReviewSession): ReviewSession {
  if (before.owner?.kind !== "fb_answer") return after;
  const shared = before.owner.share_fx;
  const out: ReviewSession = {
    ...before,
    activeId: after.activeId,
    scope: after.scope,
    versions: before.versions.map((v) => version(v, after.versions.find((a) => a.id === v.id), shared)),
  };
  for (const key of KEPT) {
    if (after[key] === undefined) delete out[key];
    else (out as Rec)[key] = after[key];
  }
  const states: Record<string, ReviewNote["status"]> = { ...(before.fbStates ?? {}) };
  for (const v of out.versions) {
    const old = before.versions.find((x) => x.id === v.id);
    for (const c of v.comments) if (old?.comments.find((x) => x.id === c.id)?.status !== c.status) states[c.id] = c.status;
  }
  if (Object.keys(states).length > 0) out.fbStates = states;
  return out;
}
