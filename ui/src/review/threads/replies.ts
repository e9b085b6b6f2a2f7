// Replies a student adds to a reviewer's notes of a received answer: kept in
// the session under the note's id and sent with the next version.
import { uid } from "../../core/model/uid";
import { normalizeSession, REPLY_AUTHOR_MAX, REPLY_TEXT_MAX, type ReviewSession } from "../model/session";

export type Reply = { id: string; author: string; text: string; at: string };

/** The session with the reply added; unchanged for a blank text. */
export function addReply(s: ReviewSession, noteId: string, text: string, author: string, at = new Date().toISOString()): ReviewSession {
  const body = [...text.trim()].slice(0, REPLY_TEXT_MAX).join("");
  if (body === "") return s;
  const reply: Reply = { id: uid(), author: [...author].slice(0, REPLY_AUTHOR_MAX).join(""), text: body, at };
  const replies = { ...(s.fbReplies ?? {}), [noteId]: [...(s.fbReplies?.[noteId] ?? []), reply] };
  return normalizeSession({ ...s, fbReplies: replies }) ?? s;
}

export function dropReply(s: ReviewSession, noteId: string, replyId: string): ReviewSession {
  const list = (s.fbReplies?.[noteId] ?? []).filter((r) => r.id !== replyId);
  const replies = { ...(s.fbReplies ?? {}) };
  if (list.length) replies[noteId] = list;
  else delete replies[noteId];
  return normalizeSession({ ...s, fbReplies: replies }) ?? s;
}
