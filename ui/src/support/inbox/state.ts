// The one support state of the interface: the inbox as last answered, the
// threads built from it, which answers are new, polling, the announcement of
// new answers, previews, drafts, and the operations the views call.
import { isAutomation } from "../../core/bridge";
import { messageOf } from "../../core/native/errors";
import { storageApi } from "../../core/native/storage";
import { onSupportFileProgress, supportApi, type SupportAttach, type SupportKind } from "../../core/native/support";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import {
  buildThreads,
  normalizeMessage,
  supportCanDelete,
  supportCanReact,
  supportEmoji,
  supportTime,
  type SupportAttachment,
  type SupportMessage,
  type SupportThread,
} from "./model";

export interface SupportReactFail {
  id: number;
  code: string;
  at: number;
}

export interface SupportSnapshot {
  items: SupportMessage[];
  err: string;
  /** When `err` was set (Unix milliseconds), so that a wait it names counts down; 0 without one. */
  errAt: number;
  /** The list is the copy kept from an earlier run, of this time (Unix milliseconds); 0 for a list loaded now. */
  savedAt: number;
  unread: boolean;
  threads: SupportThread[];
  loaded: boolean;
  reactFail: SupportReactFail | null;
}

export interface SupportDraftShot {
  mime: string;
  data: string;
  [key: string]: unknown;
}

export interface SupportDraft<S = SupportDraftShot> {
  text: string;
  shots: S[];
}

export const POLL_WATCHED_MS = 20_000;
export const POLL_OPEN_MS = 120_000;
export const POLL_IDLE_MS = 900_000;
export const LOAD_GAP_MS = 5_000;
export const PREVIEW_CACHE_MAX = 48;

type Listener = (s: SupportSnapshot) => void;
type RepliesListener = (threads: SupportThread[]) => void;

interface State {
  items: SupportMessage[];
  err: string;
  errAt: number;
  savedAt: number;
  savedAsked: boolean;
  loaded: boolean;
  reactFail: SupportReactFail | null;
  overrides: Map<number, string | null>;
  loading: Promise<SupportSnapshot> | null;
  lastEnd: number;
  forced: boolean;
  rootAsked: Promise<void> | null;
  rootUnset: boolean | null;
  startedAt: number;
  polling: boolean;
  watched: number;
  timer: ReturnType<typeof setTimeout> | null;
  previews: Map<string, string>;
  previewFails: Map<string, string>;
  previewChain: Promise<unknown>;
  drafts: Map<number, SupportDraft<unknown>>;
  openRequest: number | null;
  threads: SupportThread[] | null;
}

const fresh = (): State => ({
  items: [],
  err: "",
  errAt: 0,
  savedAt: 0,
  savedAsked: false,
  loaded: false,
  reactFail: null,
  overrides: new Map(),
  loading: null,
  lastEnd: 0,
  forced: false,
  rootAsked: null,
  rootUnset: null,
  startedAt: Date.now(),
  polling: false,
  watched: 0,
  timer: null,
  previews: new Map(),
  previewFails: new Map(),
  previewChain: Promise.resolve(),
  drafts: new Map(),
  openRequest: null,
  threads: null,
});

let st: State = fresh();
const listeners = new Set<Listener>();
const replyListeners = new Set<RepliesListener>();

/** Back to a fresh start (tests). */
export function supportResetForTests(): void {
  if (st.timer !== null) clearTimeout(st.timer);
  st = fresh();
  listeners.clear();
  replyListeners.clear();
}

// ---- Marks kept in the preferences ----------------------------------------

const prefNum = (key: string): number => {
  const v = getUiPrefs()[key];
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
};

function seenByMap(): Record<string, number> {
  const v = getUiPrefs().supportSeenBy;
  return typeof v === "object" && v !== null ? (v as Record<string, number>) : {};
}

const globalSeen = (): number => {
  const v = getUiPrefs().supportSeen;
  return typeof v === "string" && v !== "" ? supportTime(v) : 0;
};

/** The time before which no answer counts as new. */
export function supportBaseline(): number {
  const since = prefNum("supportSince");
  if (since > 0) return since;
  const marks = prefNum("supportNotified") > 0 || globalSeen() > 0 || Object.keys(seenByMap()).length > 0;
  return st.rootUnset === true && !marks ? st.startedAt : 0;
}

function storeBaseline(): void {
  if (st.rootUnset === null || prefNum("supportSince") > 0) return;
  const base = supportBaseline();
  if (base > 0) patchUiPrefs({ supportSince: base });
}

const seenTime = (t: SupportThread): number =>
  Math.max(seenByMap()[String(t.id)] ?? 0, globalSeen(), supportBaseline());

export const supportIsUnread = (t: SupportThread): boolean => t.lastReply > 0 && t.lastReply > seenTime(t);

// ---- Snapshot and notification ----------------------------------------------

function threads(): SupportThread[] {
  if (st.threads) return st.threads;
  const items =
    st.overrides.size === 0
      ? st.items
      : st.items.map((m) =>
          m.id !== null && st.overrides.has(m.id) ? { ...m, reactions: { ...m.reactions, user: st.overrides.get(m.id)! } } : m,
        );
  st.threads = buildThreads(items);
  return st.threads;
}

export function supportSnapshot(): SupportSnapshot {
  const list = threads();
  return {
    items: st.items,
    err: st.err,
    errAt: st.errAt,
    savedAt: st.savedAt,
    unread: list.some(supportIsUnread),
    threads: list,
    loaded: st.loaded,
    reactFail: st.reactFail,
  };
}

function notify(): void {
  st.threads = null;
  const snap = supportSnapshot();
  for (const l of [...listeners]) {
    try {
      l(snap);
    } catch (e) {
      console.warn("support listener failed", e);
    }
  }
}

export function supportSubscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function supportOnNewReplies(listener: RepliesListener): () => void {
  replyListeners.add(listener);
  return () => replyListeners.delete(listener);
}

// ---- Loading and polling ------------------------------------------------------

function askRoot(): Promise<void> {
  st.rootAsked ??= storageApi.getStorageRoot().then(
    (root) => {
      st.rootUnset = root === null || root === "";
      storeBaseline();
    },
    () => {
      st.rootUnset = false;
    },
  );
  return st.rootAsked;
}

function announce(): void {
  const base = supportBaseline();
  const threshold = Math.max(prefNum("supportNotified"), globalSeen(), base);
  const list = threads().filter((t) => supportIsUnread(t) && t.lastReply > threshold);
  let newest = 0;
  for (const m of st.items) if (m.author === "support") newest = Math.max(newest, supportTime(m.at));
  if (newest > prefNum("supportNotified")) patchUiPrefs({ supportNotified: newest });
  if (list.length === 0) return;
  for (const l of [...replyListeners]) {
    try {
      l(list);
    } catch (e) {
      console.warn("support reply listener failed", e);
    }
  }
}

// A shorter poll of a watched request for end-to-end runs (automation mode only); none: the real one.
let testWatchedPollMs: number | null = null;

export function supportPollInterval(): number {
  if (st.watched > 0) return testWatchedPollMs ?? POLL_WATCHED_MS;
  return threads().some((t) => t.status === "open") ? POLL_OPEN_MS : POLL_IDLE_MS;
}

function arm(): void {
  if (!st.polling) return;
  if (st.timer !== null) clearTimeout(st.timer);
  st.timer = setTimeout(() => {
    st.timer = null;
    void supportRefresh();
  }, supportPollInterval());
}

async function load(): Promise<SupportSnapshot> {
  await askRoot();
  try {
    const answer: unknown = await supportApi.inbox();
    st.items = (Array.isArray(answer) ? answer : []).map(normalizeMessage);
    st.err = "";
    st.errAt = 0;
    st.savedAt = 0;
    st.loaded = true;
    st.threads = null;
    storeBaseline();
    announce();
  } catch (e) {
    st.err = messageOf(e);
    st.errAt = Date.now();
    if (!st.loaded) await takeSaved();
  }
  st.lastEnd = Date.now();
  notify();
  arm();
  return supportSnapshot();
}

// Without the service in this run, the requests as the last good load of an
// earlier one answered: readable, never announced again.
async function takeSaved(): Promise<void> {
  if (st.savedAsked) return;
  st.savedAsked = true;
  try {
    const saved = await supportApi.inboxSaved();
    if (st.loaded || !saved || !Array.isArray(saved.items)) return;
    st.items = saved.items.map(normalizeMessage);
    st.savedAt = typeof saved.saved_at === "number" && saved.saved_at > 0 ? saved.saved_at : 0;
    st.threads = null;
  } catch {
    // No copy: the list stays as it was.
  }
}

export function supportRefresh(): Promise<SupportSnapshot> {
  if (st.loading) return st.loading;
  if (!st.forced && st.loaded && Date.now() - st.lastEnd < LOAD_GAP_MS) return Promise.resolve(supportSnapshot());
  st.forced = false;
  const run = load().finally(() => {
    if (st.loading === run) st.loading = null;
  });
  st.loading = run;
  return run;
}

function forceLoad(): Promise<SupportSnapshot> {
  st.forced = true;
  return (st.loading ?? Promise.resolve()).then(() => {
    st.forced = true;
    return supportRefresh();
  });
}

/**
 * End-to-end benchmarks ask for a load at once, and tests for a watched
 * request's poll that comes sooner, no sooner than a load may follow the last
 * (automation mode only).
 */
function exposeForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const pollWatchedEvery = (ms: number | null) => {
    testWatchedPollMs = ms === null ? null : Math.max(LOAD_GAP_MS + 500, ms);
    arm();
  };
  (window.__qnTest as unknown as Record<string, unknown>).support = { reload: forceLoad, snapshot: supportSnapshot, pollWatchedEvery };
}

export function supportStartPolling(): void {
  if (st.polling) return;
  st.polling = true;
  exposeForTests();
  void supportRefresh();
}

export function supportWatchThread(): () => void {
  st.watched += 1;
  arm();
  let done = false;
  return () => {
    if (done) return;
    done = true;
    st.watched -= 1;
    arm();
  };
}

export function supportMarkSeen(ticketId: number): void {
  const thread = threads().find((t) => t.id === ticketId);
  if (!thread || thread.lastReply <= 0) return;
  const key = String(ticketId);
  const map = seenByMap();
  if ((map[key] ?? 0) >= thread.lastReply) return;
  const next: Record<string, number> = {};
  for (const [k, v] of Object.entries(map)) if (k !== key) next[k] = v;
  next[key] = thread.lastReply;
  patchUiPrefs({ supportSeenBy: next });
  notify();
}

// ---- Writing ------------------------------------------------------------------

const attachList = (list: readonly { mime: string; data: string }[]): SupportAttach[] | null =>
  list.length === 0 ? null : list.map((a) => ({ mime: a.mime as SupportAttach["mime"], data: a.data }));
const orNull = <T>(v: T | null | undefined | ""): T | null => (v === "" || v === undefined ? null : v);

export async function supportSend(
  kind: SupportKind,
  text: string,
  email: string | null,
  diag: unknown,
  attachments: readonly { mime: string; data: string }[],
  retryKey: string | null,
): Promise<{ id: number; diagDropped: boolean; messageId: number | null }> {
  const r = await supportApi.send({ kind, text, email: orNull(email), diag: orNull(diag), attachments: attachList(attachments), retryKey: orNull(retryKey) });
  void forceLoad();
  return { id: r.id, diagDropped: r.diag_dropped === true, messageId: Number.isInteger(r.message_id) ? r.message_id : null };
}

export async function supportReply(
  ticketId: number,
  text: string,
  attachments: readonly { mime: string; data: string }[],
  diag: unknown,
  retryKey: string | null,
): Promise<{ ok: boolean; diagDropped: boolean; messageId: number | null }> {
  const r = await supportApi.reply({ ticketId, text, diag: orNull(diag), attachments: attachList(attachments), retryKey: orNull(retryKey) });
  await forceLoad();
  return { ok: r.ok !== false, diagDropped: r.diag_dropped === true, messageId: Number.isInteger(r.message_id) ? r.message_id : null };
}

const findMessage = (id: number): SupportMessage | undefined => st.items.find((m) => m.id === id);

export async function supportReact(messageId: number, picked: string | null): Promise<boolean> {
  const message = findMessage(messageId);
  if (!message || !supportCanReact(message)) return false;
  const emoji = supportEmoji(picked);
  st.overrides.set(messageId, emoji);
  if (st.reactFail?.id === messageId) st.reactFail = null;
  notify();
  const dropOverride = () => {
    if (st.overrides.has(messageId) && st.overrides.get(messageId) === emoji) st.overrides.delete(messageId);
  };
  try {
    await supportApi.react(messageId, emoji);
    st.items = st.items.map((m) => (m.id === messageId ? { ...m, reactions: { ...m.reactions, user: emoji } } : m));
    dropOverride();
    notify();
    return true;
  } catch (e) {
    dropOverride();
    st.reactFail = { id: messageId, code: messageOf(e), at: Date.now() };
    notify();
    return false;
  }
}

export async function supportDeleteMessage(messageId: number): Promise<void> {
  const message = findMessage(messageId);
  if (!message || !supportCanDelete(message)) throw new Error("support:msg_gone");
  await supportApi.deleteMessage(messageId);
  st.overrides.delete(messageId);
  st.items = st.items.map((m) => (m.id === messageId ? { ...m, deleted: true, reactions: { user: null, support: null }, attachments: [] } : m));
  notify();
  void forceLoad();
}

export async function supportCloseTicket(ticketId: number): Promise<void> {
  await supportApi.close(ticketId);
  await forceLoad();
}

export const supportDeleteEmail = (): Promise<boolean> => supportApi.deleteEmail();

// ---- Files --------------------------------------------------------------------

export function supportCachedPreview(id: string): string | null {
  return st.previews.get(id) ?? null;
}

function touchPreview(id: string, data: string): void {
  st.previews.delete(id);
  st.previews.set(id, data);
  while (st.previews.size > PREVIEW_CACHE_MAX) st.previews.delete(st.previews.keys().next().value!);
}

export function supportPreview(a: SupportAttachment): Promise<string> {
  const cached = st.previews.get(a.id);
  if (cached !== undefined) {
    touchPreview(a.id, cached);
    return Promise.resolve(cached);
  }
  const failed = st.previewFails.get(a.id);
  if (failed !== undefined) return Promise.reject(new Error(failed));
  const run = st.previewChain.then(async () => {
    const again = st.previews.get(a.id);
    if (again !== undefined) return again;
    try {
      const r = await supportApi.preview(a);
      touchPreview(a.id, r.data);
      return r.data;
    } catch (e) {
      const code = messageOf(e);
      if (!code.startsWith("net:")) st.previewFails.set(a.id, code);
      throw new Error(code);
    }
  });
  st.previewChain = run.catch(() => undefined);
  return run;
}

export async function supportSaveFile(
  a: SupportAttachment,
  onProgress: (p: { done: number; total: number }) => void,
): Promise<{ path: string; bytes: number } | null> {
  const stop = await onSupportFileProgress((p) => {
    if (p.id === a.id) onProgress({ done: p.done, total: p.total });
  });
  try {
    return await supportApi.save(a.id, a.name === "" ? "file" : a.name);
  } finally {
    stop();
  }
}

// ---- Keys, drafts, the open request -------------------------------------------

export function supportRetryKey(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  let tail = "";
  for (let i = 0; i < 8; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `k-${Date.now().toString(36)}-${tail}`;
}

export function supportRequestOpen(ticketId: number): void {
  st.openRequest = ticketId;
  notify();
}

export function supportTakeOpenRequest(): number | null {
  const id = st.openRequest;
  st.openRequest = null;
  return id;
}

export function supportDraft<S = SupportDraftShot>(ticketId: number): SupportDraft<S> | null {
  return (st.drafts.get(ticketId) as SupportDraft<S> | undefined) ?? null;
}

export function supportSetDraft<S>(ticketId: number, draft: SupportDraft<S> | null): void {
  if (!draft || (draft.text === "" && draft.shots.length === 0)) st.drafts.delete(ticketId);
  else st.drafts.set(ticketId, draft);
}
