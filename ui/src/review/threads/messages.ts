// The messages of a thread as the discussion shows them: read from the
// service's answer, merged by id, the pending ones from the queue, what may
// be sent and where writing is closed. Message texts stay plain strings.
import type { InboxThread, Links, QueueData } from "../client/inbox";
import { untilPassed } from "../client/texts";

export const SEND_MAX = 4000;
export const INPUT_MAX = 8000;
export const COUNTER_FROM = 3500;
const QUOTE_MAX = 200;
const REMARK_ID_MAX = 64;
const EMOJI_MAX = 16;
const ALLOWED_MAX = 12;

export interface Anchor {
  t?: number;
  item_id?: string;
  remark?: { id: string; n?: number };
  reply?: { id: number; q: string; mine: boolean };
}

export interface Reactions {
  me: string | null;
  peer: string | null;
}

export interface Message {
  id: number;
  mine: boolean;
  text: string;
  version_id: number | null;
  anchor: Anchor | null;
  at: number;
  deleted: boolean;
  reactions: Reactions | null;
}

const rec = (v: unknown): Record<string, unknown> | null => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const posInt = (v: unknown): v is number => typeof v === "number" && Number.isSafeInteger(v) && v > 0;
export const chars = (s: string): number => [...s].length;

/** Blanks collapsed and cut to 200 characters (199 and "…" when longer). */
export function quoteOf(text: string): string {
  const flat = text.replace(/\s+/gu, " ").trim();
  const list = [...flat];
  return list.length <= QUOTE_MAX ? flat : `${list.slice(0, QUOTE_MAX - 1).join("")}…`;
}

function emoji(v: unknown): string | null {
  return typeof v === "string" && v !== "" && chars(v) <= EMOJI_MAX ? v : null;
}

export function normalizeAnchor(raw: unknown): Anchor | null {
  const a = rec(raw);
  if (!a) return null;
  const out: Anchor = {};
  if (typeof a.t === "number" && Number.isFinite(a.t) && a.t >= 0) out.t = a.t;
  if (typeof a.item_id === "string" && a.item_id !== "") out.item_id = a.item_id;
  const remark = rec(a.remark);
  if (remark && typeof remark.id === "string" && remark.id !== "" && chars(remark.id) <= REMARK_ID_MAX)
    out.remark = posInt(remark.n) ? { id: remark.id, n: remark.n } : { id: remark.id };
  const reply = rec(a.reply);
  if (reply && posInt(reply.id)) out.reply = { id: reply.id, q: quoteOf(typeof reply.q === "string" ? reply.q : ""), mine: reply.mine === true };
  return Object.keys(out).length ? out : null;
}

export function normalizeMessage(raw: unknown): Message | null {
  const m = rec(raw);
  if (!m || !posInt(m.id)) return null;
  const r = rec(m.reactions);
  const deleted = m.deleted === true;
  return {
    id: m.id,
    mine: m.from === "me",
    text: deleted || typeof m.text !== "string" ? "" : m.text,
    version_id: posInt(m.version_id) ? m.version_id : null,
    anchor: normalizeAnchor(m.anchor),
    at: typeof m.created_at === "number" && Number.isFinite(m.created_at) ? m.created_at : 0,
    deleted,
    reactions: r ? { me: emoji(r.me), peer: emoji(r.peer) } : null,
  };
}

export interface MessagesAnswer {
  messages: Message[];
  server_time: number | null;
  read_upto_peer: number;
  read_upto_me: number;
  reactions_allowed: string[] | null;
}

export function readAnswer(raw: unknown): MessagesAnswer {
  const a = rec(raw) ?? {};
  const list = Array.isArray(a.messages) ? a.messages : [];
  const allowed = Array.isArray(a.reactions_allowed)
    ? [...new Set(a.reactions_allowed.map(emoji).filter((e): e is string => e !== null))].slice(0, ALLOWED_MAX)
    : null;
  return {
    messages: list.map(normalizeMessage).filter((m): m is Message => m !== null),
    server_time: typeof a.server_time === "number" && a.server_time > 0 ? a.server_time : null,
    read_upto_peer: typeof a.read_upto_peer === "number" ? a.read_upto_peer : 0,
    read_upto_me: typeof a.read_upto_me === "number" ? a.read_upto_me : 0,
    reactions_allowed: allowed,
  };
}

/** Messages by id, the newer answer winning; a full reload starts from nothing. Sorted by id. */
export function mergeMessages(held: readonly Message[], got: readonly Message[], full: boolean): Message[] {
  const byId = new Map<number, Message>(full ? [] : held.map((m) => [m.id, m]));
  for (const m of got) byId.set(m.id, m);
  return [...byId.values()].sort((a, b) => a.id - b.id);
}

/** The quoted message's side as this user sees it: in a message of the other side the flag is reversed. */
export const replyIsMine = (m: Pick<Message, "mine" | "anchor">): boolean => (m.mine ? m.anchor?.reply?.mine === true : m.anchor?.reply?.mine !== true);

export interface ReactionChip {
  emoji: string;
  count: number;
  mine: boolean;
}

/** One chip per emoji; the same emoji from both sides is one chip with 2. */
export function reactionChips(r: Reactions | null): ReactionChip[] {
  if (!r) return [];
  if (r.me !== null && r.me === r.peer) return [{ emoji: r.me, count: 2, mine: true }];
  const out: ReactionChip[] = [];
  if (r.peer !== null) out.push({ emoji: r.peer, count: 1, mine: false });
  if (r.me !== null) out.push({ emoji: r.me, count: 1, mine: true });
  return out;
}

/** The reaction to send on a choice: choosing the one already set removes it. */
export const reactionToSend = (r: Reactions | null, chosen: string): string | null => (r?.me === chosen ? null : chosen);

/** The newest own message at or below the other side's read mark: the one marked "прочитано". */
export function readMarkId(list: readonly Message[], readUptoPeer: number): number | null {
  let found: number | null = null;
  for (const m of list) if (m.mine && m.id <= readUptoPeer) found = m.id;
  return found;
}

export const newestPeerId = (list: readonly Message[]): number => list.reduce((n, m) => (!m.mine && m.id > n ? m.id : n), 0);

export type PendingState = "failed" | "waiting" | "sending";

export interface PendingMessage {
  job: string;
  text: string;
  version_id: number | null;
  anchor: Anchor | null;
  at: number;
  state: PendingState;
  err: string;
}

/** The thread's messages still in the queue: stuck ones failed, ones that failed before waiting, the rest sending. */
export function pendingMessages(queue: QueueData["queue"], threadId: number): PendingMessage[] {
  const msgs = Array.isArray(queue.msgs) ? queue.msgs : [];
  return msgs
    .map(rec)
    .filter((m): m is Record<string, unknown> => m !== null && m.thread_id === threadId && typeof m.job === "string")
    .map((m) => ({
      job: m.job as string,
      text: typeof m.text === "string" ? m.text : "",
      version_id: posInt(m.version_id) ? m.version_id : null,
      anchor: normalizeAnchor(m.anchor),
      at: typeof m.created_at === "number" ? m.created_at : 0,
      state: m.stuck === true ? "failed" : typeof m.fails === "number" && m.fails > 0 ? "waiting" : "sending",
      err: typeof m.err === "string" ? m.err : "",
    }));
}

/** The anchor of a message to send: the moment (to 0.01 s) or the picture, plus the note and the reply; null when empty. */
export function outgoingAnchor(o: { t?: number | null; itemId?: string | null; remark?: Anchor["remark"] | null; reply?: Message | null }): Anchor | null {
  const out: Anchor = {};
  if (typeof o.t === "number" && Number.isFinite(o.t)) out.t = Math.max(0, Math.round(o.t * 100) / 100);
  else if (o.itemId) out.item_id = o.itemId;
  if (o.remark) out.remark = o.remark;
  if (o.reply) out.reply = { id: o.reply.id, q: quoteOf(o.reply.text), mine: o.reply.mine };
  return Object.keys(out).length ? out : null;
}

/** A trimmed text of 1 to 4,000 characters may be sent. */
export const sendable = (text: string): boolean => {
  const n = chars(text.trim());
  return n > 0 && n <= SEND_MAX;
};

export type WriteRule = { ok: true; closedNote: boolean } | { ok: false; why: "no_thread" | "peer_deleted" | "expired" };

/** Whether the thread takes messages, and the note of a closed one. */
export function writeRule(th: InboxThread | null | undefined, links: Links | null, serverNow: number): WriteRule {
  if (!th) return { ok: false, why: "no_thread" };
  if (th.peer.deleted) return { ok: false, why: "peer_deleted" };
  const open = th.status !== "closed";
  if (th.direction === "out") {
    const until = th.until || links?.send_to.find((l) => l.link_id !== null && l.link_id === th.link_id)?.until || "";
    if (untilPassed(until, serverNow) && !(open && th.finishing)) return { ok: false, why: "expired" };
  }
  return { ok: true, closedNote: !open };
}

export type TextPart = { text: string } | { text: string; href: string };

const ADDRESS = /\b(?:https?:\/\/|mailto:)[^\s<>"']+/giu;
const TRAILING = /[.,;:!?)\]»”'"]+$/u;

/** The text cut into plain runs and addresses of "http:", "https:" and "mailto:" only. */
export function textParts(text: string): TextPart[] {
  const out: TextPart[] = [];
  let at = 0;
  for (const m of text.matchAll(ADDRESS)) {
    const start = m.index ?? 0;
    const href = m[0].replace(TRAILING, "");
    if (!href.includes(":") || href.endsWith(":") || /^(https?:\/\/|mailto:)$/i.test(href)) continue;
    if (start > at) out.push({ text: text.slice(at, start) });
    out.push({ text: href, href });
    at = start + href.length;
  }
  if (at < text.length) out.push({ text: text.slice(at) });
  return out;
}
