// What the support views know of the user's requests, built from the inbox
// answer: normalised messages, threads with their status and times, and the
// small rules the list, the messages and the files share.
import type { InboxMessage } from "../../core/native/support";

export interface SupportAttachment {
  id: string;
  name: string;
  size: number;
  mime: string;
  inline_safe: boolean;
}

export interface SupportReactions {
  user: string | null;
  support: string | null;
}

export interface SupportMessage {
  id: number | null;
  ticket_id: number;
  author: string;
  text: string;
  at: unknown;
  status: string;
  deleted: boolean;
  reactions: SupportReactions;
  attachments: SupportAttachment[];
}

export type SupportStatus = "open" | "answered" | "closed";

export interface SupportThread {
  id: number;
  messages: SupportMessage[];
  status: SupportStatus;
  last: number;
  lastReply: number;
}

export const SUPPORT_TEXT_MAX = 4000;
export const SUPPORT_EMOJIS = ["👍", "👎", "❤️", "🔥", "😂", "😮", "😢", "🙏", "👌", "🎉", "🤝", "👀"] as const;
export const SUPPORT_QUICK_EMOJI = "👍";

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const bareEmoji = (s: string) => s.replace(/\uFE0F/g, "");

/** One of the twelve reactions, compared without the variation selector; anything else is null. */
export function supportEmoji(text: unknown): string | null {
  if (typeof text !== "string") return null;
  const bare = bareEmoji(text.trim());
  if (bare === "") return null;
  return SUPPORT_EMOJIS.find((e) => bareEmoji(e) === bare) ?? null;
}

export function normalizeAttachment(v: unknown): SupportAttachment | null {
  if (!isRecord(v)) return null;
  const id = typeof v.id === "number" && Number.isFinite(v.id) ? String(v.id) : typeof v.id === "string" ? v.id.trim() : "";
  if (id === "") return null;
  return {
    id,
    name: typeof v.name === "string" ? v.name : "",
    size: typeof v.size === "number" && Number.isFinite(v.size) && v.size > 0 ? v.size : 0,
    mime: typeof v.mime === "string" ? v.mime.trim().toLowerCase() : "",
    inline_safe: v.inline_safe === true,
  };
}

export function normalizeMessage(v: unknown): SupportMessage {
  const r: Record<string, unknown> = isRecord(v) ? v : {};
  const deleted = r.deleted === true;
  const reactions = isRecord(r.reactions) ? r.reactions : {};
  const files = Array.isArray(r.attachments) ? r.attachments : [];
  return {
    ...(r as Partial<InboxMessage>),
    id: Number.isInteger(r.id) ? (r.id as number) : null,
    ticket_id: r.ticket_id as number,
    author: r.author as string,
    text: r.text as string,
    at: r.at,
    status: r.status as string,
    deleted,
    reactions: deleted
      ? { user: null, support: null }
      : { user: supportEmoji(reactions.user), support: supportEmoji(reactions.support) },
    attachments: deleted ? [] : files.map(normalizeAttachment).filter((a): a is SupportAttachment => a !== null),
  };
}

/** Unix milliseconds of a message time: seconds below 10^12, numeric texts as numbers, other texts as dates, else 0. */
export function supportTime(at: unknown): number {
  let n: number;
  if (typeof at === "number") n = at;
  else if (typeof at === "string" && at.trim() !== "" && Number.isFinite(Number(at))) n = Number(at);
  else if (typeof at === "string") {
    const parsed = Date.parse(at);
    return Number.isFinite(parsed) ? parsed : 0;
  } else return 0;
  if (!Number.isFinite(n)) return 0;
  return n > 1e12 ? n : n * 1000;
}

const STATUSES: readonly string[] = ["open", "answered", "closed"];

/** Threads by ticket id, newest first; each thread's messages oldest first. */
export function buildThreads(messages: readonly SupportMessage[]): SupportThread[] {
  const groups = new Map<number, SupportMessage[]>();
  for (const m of messages) {
    const list = groups.get(m.ticket_id);
    if (list) list.push(m);
    else groups.set(m.ticket_id, [m]);
  }
  const threads: SupportThread[] = [];
  for (const [id, list] of groups) {
    const timed = list.map((m, i) => ({ m, t: supportTime(m.at), i }));
    timed.sort((a, b) => a.t - b.t || a.i - b.i);
    const sorted = timed.map((x) => x.m);
    const newest = timed[timed.length - 1]!;
    let lastReply = 0;
    for (const x of timed) if (x.m.author === "support" && x.t > lastReply) lastReply = x.t;
    const given = list.find((m) => typeof m.status === "string" && m.status !== "")?.status ?? "";
    const status = (STATUSES.includes(given) ? given : newest.m.author === "support" ? "answered" : "open") as SupportStatus;
    threads.push({ id, messages: sorted, status, last: newest.t, lastReply });
  }
  return threads.sort((a, b) => b.last - a.last);
}

/** The line shown for a thread in the list. */
export function supportThreadTitle(thread: SupportThread, max = 60): string {
  const first = thread.messages.find((m) => m.author !== "support") ?? thread.messages[0];
  if (!first) return "";
  const text = typeof first.text === "string" ? first.text : "";
  let line = text.split(/\r?\n/).map((l) => l.trim()).find((l) => l !== "") ?? "";
  if (line === "" && first.attachments.length > 0) line = `📎 ${supportFileName(first.attachments[0]!.name)}`;
  const chars = Array.from(line);
  return chars.length > max ? `${chars.slice(0, max - 1).join("")}…` : line;
}

export function supportSplitThreads(
  threads: readonly SupportThread[],
  isUnread: (t: SupportThread) => boolean,
): { live: SupportThread[]; closed: SupportThread[] } {
  const byNewest = (a: SupportThread, b: SupportThread) => b.last - a.last;
  const open = threads.filter((t) => t.status !== "closed");
  const unread = open.filter(isUnread).sort(byNewest);
  const rest = open.filter((t) => !isUnread(t)).sort(byNewest);
  return { live: [...unread, ...rest], closed: threads.filter((t) => t.status === "closed").sort(byNewest) };
}

export function supportInitialPick(
  threads: readonly SupportThread[],
  isUnread: (t: SupportThread) => boolean,
): "new" | number | null {
  if (threads.length === 0) return "new";
  return supportSplitThreads(threads, isUnread).live[0]?.id ?? null;
}

export const supportCanReact = (m: SupportMessage): boolean => m.id !== null && !m.deleted;
export const supportCanDelete = (m: SupportMessage): boolean => m.author === "user" && m.id !== null && !m.deleted;
export const supportToggleReaction = (current: string | null, picked: string | null): string | null =>
  picked === current ? null : picked;
export const supportPreviewable = (a: SupportAttachment): boolean => a.inline_safe && a.mime.startsWith("image/");

export type SupportFileKind = "image" | "doc" | "sheet" | "slides" | "archive" | "video" | "blender" | "text" | "file";

const KINDS: readonly [SupportFileKind, string, readonly string[]][] = [
  ["image", "🖼️", ["png", "jpg", "jpeg", "webp", "gif"]],
  ["doc", "📄", ["pdf", "doc", "docx", "odt", "rtf"]],
  ["sheet", "📊", ["xls", "xlsx", "ods", "csv"]],
  ["slides", "📽️", ["ppt", "pptx", "odp"]],
  ["archive", "🗜️", ["zip", "7z", "rar", "gz", "tar"]],
  ["video", "🎞️", ["mp4", "mov", "m4v", "webm"]],
  ["blender", "🧊", ["blend"]],
  ["text", "📝", ["txt", "log", "md", "json"]],
];

/** The shown name of a file: the last segment after "/" or "\", trimmed. */
export const supportFileName = (name: string): string => (name.split(/[/\\]/).pop() ?? "").trim();

export function supportFileKind(a: Pick<SupportAttachment, "name">): { kind: SupportFileKind; icon: string } {
  const name = supportFileName(a.name);
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  const hit = KINDS.find(([, , exts]) => exts.includes(ext));
  return hit ? { kind: hit[0], icon: hit[1] } : { kind: "file", icon: "📎" };
}
