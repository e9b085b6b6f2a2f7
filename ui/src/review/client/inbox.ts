// The exchange's answers in the shapes the screens read: every field has
// one type, service texts stay plain strings (nothing here is markup).
import { isRec, type Rec } from "../../core/model/types";

const posNum = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : null);
const count = (v: unknown, def: number | null): number | null =>
  typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : def;
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const bool = (v: unknown): boolean => v === true;
const rec = (v: unknown): Rec => (isRec(v) ? v : {});
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export interface InboxAnswer {
  answer_id: number | null;
  revision: number | null;
  addition_seconds: number | null;
  status: string;
  share_effect_settings: boolean;
  expires_at: number | null;
  expires_soon: boolean;
  missed: boolean;
}

export interface InboxVersion {
  version_id: number | null;
  n: number | null;
  status: string;
  size: number | null;
  created_at: number | null;
  expires_at: number | null;
  expires_soon: boolean;
  source: string;
  preset: string;
  can_reupload: boolean;
  answer: InboxAnswer | null;
}

export interface InboxThread {
  thread_id: number | null;
  direction: "in" | "out";
  kind: string;
  status: string;
  closed_at: number | null;
  versions_count: number;
  closed_reason: string;
  waiting_on: string;
  waiting_since: number | null;
  link_id: number | null;
  label: string;
  until: string;
  finishing: boolean;
  origin: "project" | "direct";
  peer: { name: string; code: string; deleted: boolean };
  title: string;
  updated_at: number;
  unread_messages: number;
  unread_versions: number | null;
  unread_answers: number | null;
  versions: InboxVersion[];
}

export interface Inbox {
  server_time: number | null;
  threads: InboxThread[];
}

function answer(v: unknown): InboxAnswer | null {
  if (!isRec(v)) return null;
  return {
    answer_id: posNum(v.answer_id),
    revision: posNum(v.revision),
    addition_seconds: posNum(v.addition_seconds),
    status: str(v.status),
    share_effect_settings: bool(v.share_effect_settings),
    expires_at: posNum(v.expires_at),
    expires_soon: bool(v.expires_soon),
    missed: bool(v.missed),
  };
}

function version(raw: unknown): InboxVersion {
  const v = rec(raw);
  return {
    version_id: posNum(v.version_id),
    n: posNum(v.n),
    status: str(v.status),
    size: posNum(v.size),
    created_at: posNum(v.created_at),
    expires_at: posNum(v.expires_at),
    expires_soon: bool(v.expires_soon),
    source: str(v.source),
    preset: str(v.preset),
    can_reupload: bool(v.can_reupload),
    answer: answer(v.answer),
  };
}

function thread(raw: unknown): InboxThread {
  const t = rec(raw);
  const peer = rec(t.peer);
  return {
    thread_id: posNum(t.thread_id),
    direction: t.direction === "in" ? "in" : "out",
    kind: str(t.kind),
    status: str(t.status),
    closed_at: posNum(t.closed_at),
    versions_count: count(t.versions_count, 0)!,
    closed_reason: str(t.closed_reason),
    waiting_on: str(t.waiting_on),
    waiting_since: posNum(t.waiting_since),
    link_id: posNum(t.link_id),
    label: str(t.label),
    until: typeof t.until === "string" && /^\d{4}-\d{2}-\d{2}$/.test(t.until) ? t.until : "",
    finishing: bool(t.finishing),
    origin: t.origin === "project" ? "project" : "direct",
    peer: { name: str(peer.name), code: str(peer.code), deleted: bool(peer.deleted) },
    title: str(t.title),
    updated_at: count(t.updated_at, 0)!,
    unread_messages: count(t.unread_messages, 0)!,
    unread_versions: count(t.unread_versions, null),
    unread_answers: count(t.unread_answers, null),
    versions: list(t.versions).map(version),
  };
}

export function normalizeInbox(raw: unknown): Inbox {
  const v = rec(raw);
  return { server_time: posNum(v.server_time), threads: list(v.threads).map(thread) };
}

export interface FbLink {
  link_id: number | null;
  code: string;
  name: string;
  email: string;
  label: string;
  alias: string;
  status: string;
  until: string;
  created_at: number | null;
  extend_asked_at: number | null;
  extend_retry_at: number | null;
  extend_server: boolean;
}

export interface Links {
  send_to: FbLink[];
  accept_from: FbLink[];
}

function link(raw: unknown): FbLink {
  const l = rec(raw);
  return {
    link_id: posNum(l.link_id),
    code: str(l.code),
    name: str(l.name),
    email: str(l.email),
    label: str(l.label),
    alias: str(l.alias),
    status: str(l.status),
    until: str(l.until),
    created_at: posNum(l.created_at),
    extend_asked_at: posNum(l.extend_asked_at),
    extend_retry_at: posNum(l.extend_retry_at),
    extend_server: Object.hasOwn(l, "extend_retry_at"),
  };
}

export function normalizeLinks(raw: unknown): Links {
  const v = rec(raw);
  return { send_to: list(v.send_to).map(link), accept_from: list(v.accept_from).map(link) };
}

export interface QueueData {
  queue: { ups: unknown[]; dls: unknown[]; [key: string]: unknown };
  registry: Rec;
  sources: Record<string, number>;
  sent: Rec;
  asks: Rec;
  held: { files: number; bytes: number };
}

export const emptyQueue = (): QueueData => ({
  queue: { ups: [], dls: [] },
  registry: {},
  sources: {},
  sent: {},
  asks: {},
  held: { files: 0, bytes: 0 },
});

export function normalizeQueue(raw: unknown): QueueData {
  const v = rec(raw);
  const q = rec(v.queue);
  const sources: Record<string, number> = {};
  for (const [k, id] of Object.entries(rec(v.sources))) if (posNum(id) !== null) sources[k] = id as number;
  const held = rec(v.held);
  return {
    queue: { ...q, ups: list(q.ups), dls: list(q.dls) },
    registry: rec(v.registry),
    sources,
    sent: rec(v.sent),
    asks: rec(v.asks),
    held: { files: count(held.files, 0)!, bytes: count(held.bytes, 0)! },
  };
}
