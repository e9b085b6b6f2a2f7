// The exchange panel's list: one row per thread of the inbox with what the
// list shows of it, the filters, the order, the groups and the counts.
import type { InboxThread, Links, QueueData } from "../client/inbox";
import { mySide, peerText } from "../client/texts";
import { percentOf, recOf as rec } from "../model/fields";
import { linkTitle } from "../send/targets";

export type Mark = "rework" | "soon" | "closed" | "closed_exp";

export type Transfer =
  | { kind: "prep"; pct: number | null; failed: boolean }
  | { kind: "up"; pct: number; failed: boolean }
  | { kind: "dl"; pct: number; failed: boolean };

export interface ThreadRow {
  thread_id: number;
  direction: "in" | "out";
  peer: string;
  label: string;
  title: string;
  kind: string;
  source: string;
  preset: string;
  n: number;
  count: number;
  mine: boolean;
  waiting_on: string;
  since: number | null;
  updated: number;
  closed_at: number | null;
  status: string;
  marks: Mark[];
  transfer: Transfer | null;
  unread: boolean;
  canClose: boolean;
  thread: InboxThread;
}


export const newestVersion = (th: InboxThread) =>
  th.versions.reduce<InboxThread["versions"][number] | null>((best, v) => ((v.n ?? 0) >= (best?.n ?? 0) ? v : best), null);

/** Outgoing threads show the send-to link's title; others the peer; a deleted peer reads so. */
export function rowPeer(th: InboxThread, links: Links | null): string {
  if (th.peer.deleted) return peerText(th.peer);
  if (th.direction === "out") {
    const link = links?.send_to.find((l) => l.link_id !== null && l.link_id === th.link_id);
    if (link) return linkTitle(link);
  }
  return peerText(th.peer);
}

export function marksOf(th: InboxThread): Mark[] {
  const out: Mark[] = [];
  if (th.finishing) out.push("rework");
  if (th.versions.some((v) => v.expires_soon || v.answer?.expires_soon)) out.push("soon");
  if (th.status === "closed") out.push(th.closed_reason === "expired" ? "closed_exp" : "closed");
  return out;
}

/** The first queue entry of the thread: an upload (being prepared or sending), else a download. */
export function transferOf(threadId: number, queue: QueueData["queue"]): Transfer | null {
  const up = queue.ups.map(rec).find((u) => u.thread_id === threadId);
  if (up) {
    const prep = up.prep === null || up.prep === undefined ? null : rec(up.prep);
    if (prep) return { kind: "prep", pct: typeof prep.pct === "number" ? Math.round(prep.pct * 100) : null, failed: prep.failed === true };
    return { kind: "up", pct: percentOf(up.sent, up.total), failed: up.stuck === true };
  }
  const dl = queue.dls.map(rec).find((d) => d.thread_id === threadId);
  if (!dl) return null;
  return { kind: "dl", pct: percentOf(dl.done, dl.files), failed: dl.no_space === true || (typeof dl.err === "string" && dl.err !== "") };
}

export function unreadOf(th: InboxThread, fresh: ReadonlySet<number>): boolean {
  if (th.unread_messages > 0) return true;
  if (th.unread_versions !== null || th.unread_answers !== null) return (th.unread_versions ?? 0) + (th.unread_answers ?? 0) > 0;
  return th.thread_id !== null && fresh.has(th.thread_id);
}

export function threadRow(th: InboxThread, ctx: { links: Links | null; queue: QueueData["queue"]; fresh: ReadonlySet<number> }): ThreadRow {
  const id = th.thread_id!;
  const top = newestVersion(th);
  const open = th.status !== "closed";
  return {
    thread_id: id,
    direction: th.direction,
    peer: rowPeer(th, ctx.links),
    label: th.label,
    title: th.title,
    kind: th.kind,
    source: top?.source ?? "",
    preset: top?.preset ?? "",
    n: top?.n ?? th.versions_count,
    count: th.versions.length,
    mine: open && th.waiting_on === mySide(th),
    waiting_on: th.waiting_on,
    since: th.waiting_since,
    updated: th.updated_at,
    closed_at: th.closed_at,
    status: th.status,
    marks: marksOf(th),
    transfer: transferOf(id, ctx.queue),
    unread: unreadOf(th, ctx.fresh),
    canClose: open && th.direction === "in",
    thread: th,
  };
}

export function threadRows(threads: readonly InboxThread[], ctx: Parameters<typeof threadRow>[1]): ThreadRow[] {
  return threads.filter((th) => th.thread_id !== null && th.thread_id > 0).map((th) => threadRow(th, ctx));
}

export interface ListFilter {
  state: "active" | "closed";
  direction: "all" | "in" | "out";
  label: string | null;
  peer: string | null;
  search: string;
  kind: "video" | "images" | "canvas" | null;
}

export const DEFAULT_FILTER: ListFilter = { state: "active", direction: "all", label: null, peer: null, search: "", kind: null };

const isClosed = (r: Pick<ThreadRow, "status">): boolean => r.status === "closed";

/** Every part of the filter but the state. */
function passesRest(r: ThreadRow, f: ListFilter): boolean {
  if (f.direction !== "all" && r.direction !== f.direction) return false;
  if (f.label !== null && r.label !== f.label) return false;
  if (f.peer !== null && r.peer !== f.peer) return false;
  const q = f.search.trim().toLowerCase();
  if (q && !r.title.toLowerCase().includes(q) && !r.peer.toLowerCase().includes(q)) return false;
  if (f.kind === "canvas") return r.source === "canvas" || r.kind === "frame";
  if (f.kind !== null && r.kind !== f.kind) return false;
  return true;
}

export const passes = (r: ThreadRow, f: ListFilter): boolean => (f.state === "closed") === isClosed(r) && passesRest(r, f);

/** Closed: newest closing first. Active: the user's turn first, longest waiting first; the rest newest first. */
export function compareRows(a: ThreadRow, b: ThreadRow): number {
  if (isClosed(a) && isClosed(b)) return (b.closed_at ?? b.updated) - (a.closed_at ?? a.updated) || b.thread_id - a.thread_id;
  if (a.mine !== b.mine) return a.mine ? -1 : 1;
  if (a.mine) return (a.since ?? a.updated) - (b.since ?? b.updated) || a.thread_id - b.thread_id;
  return b.updated - a.updated || b.thread_id - a.thread_id;
}

export const listRows = (rows: readonly ThreadRow[], f: ListFilter): ThreadRow[] => rows.filter((r) => passes(r, f)).sort(compareRows);

export type GroupId = "yours" | "theirs" | "rest" | "closed";

/** Active rows in "Ждут вас", "Ждут ответа" and "Остальные", closed ones in one group; empty groups left out. */
export function groupRows(sorted: readonly ThreadRow[]): Array<{ id: GroupId; rows: ThreadRow[] }> {
  const groups: Record<GroupId, ThreadRow[]> = { yours: [], theirs: [], rest: [], closed: [] };
  for (const r of sorted) {
    if (isClosed(r)) groups.closed.push(r);
    else if (r.mine) groups.yours.push(r);
    else if (r.waiting_on !== "" && r.waiting_on !== mySide(r)) groups.theirs.push(r);
    else groups.rest.push(r);
  }
  return (["yours", "theirs", "rest", "closed"] as const).filter((id) => groups[id].length > 0).map((id) => ({ id, rows: groups[id] }));
}

/** Labels or peers present, sorted by locale comparison, each with its count under the current state. */
export function facets(rows: readonly ThreadRow[], f: ListFilter, pick: "label" | "peer"): Array<{ value: string; count: number }> {
  const counts = new Map<string, number>();
  for (const r of rows) {
    const v = r[pick];
    if (v === "" || (f.state === "closed") !== isClosed(r)) continue;
    counts.set(v, (counts.get(v) ?? 0) + 1);
  }
  return [...counts].sort(([a], [b]) => a.localeCompare(b)).map(([value, count]) => ({ value, count }));
}

/** Row counts of the two states under the rest of the filter. */
export function stateCounts(rows: readonly ThreadRow[], f: ListFilter): { active: number; closed: number } {
  let active = 0;
  let closed = 0;
  for (const r of rows) {
    if (!passesRest(r, f)) continue;
    if (isClosed(r)) closed += 1;
    else active += 1;
  }
  return { active, closed };
}

/** The first letters of the first two words, upper case. */
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => [...w][0] ?? "")
    .join("")
    .toUpperCase();
}

export const BADGE_COLOURS = ["var(--qn-amber)", "var(--qn-accent)", "var(--qn-ok)", "var(--qn-info)", "var(--qn-danger)"] as const;

/** A 31-multiplier hash of the name over the five badge colours. */
export function badgeColour(name: string): string {
  let h = 0;
  for (const ch of name) h = (Math.imul(h, 31) + (ch.codePointAt(0) ?? 0)) | 0;
  return BADGE_COLOURS[Math.abs(h) % BADGE_COLOURS.length]!;
}

/** Unix seconds of waiting as "{n} мин" below an hour (at least 1), "{n} ч" below a day, else "{n} дн.". */
export function waitParts(seconds: number): { unit: "min" | "h" | "d"; n: number } {
  const s = Math.max(0, seconds);
  if (s < 3600) return { unit: "min", n: Math.max(1, Math.floor(s / 60)) };
  if (s < 86400) return { unit: "h", n: Math.floor(s / 3600) };
  return { unit: "d", n: Math.floor(s / 86400) };
}
