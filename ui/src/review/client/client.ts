// The one module that talks to the native review commands and holds what
// the online exchange knows. Screens read its snapshot and subscribe; every
// command goes through it so that the state is refreshed after it.
import type { FbApi, FbError } from "../../core/native";
import { reviewError } from "../../core/native";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { isRec } from "../../core/model/types";
import { t } from "../../core/texts";
import {
  emptyQueue,
  normalizeInbox,
  normalizeLinks,
  normalizeQueue,
  type Inbox,
  type InboxThread,
  type Links,
  type QueueData,
} from "./inbox";
import { answerNotice, extendNotice, inboxNotices, mentions, requestNotice, type FbNotice } from "./notices";
import { mySide, peerText, stateOf, type FbStateName } from "./texts";
import { ownSourceSession, takeSentEntries } from "../model/ops";
import type { ReviewSession } from "../model/session";

export const LINKS_TTL_MS = 60_000;
export const DRAFT_DELAY_MS = 800;
export const OPEN_THREAD_EVENT = "qn-fb-open-thread";
export const OPEN_ANSWER_EVENT = "qn-fb-open-answer";

export type Activation = { ok: true; me: unknown } | { ok: false; err: FbError };
export type Move = { moved: number; left: number } | { done: number } | { err: FbError } | null;

export interface FbPrefs {
  email: string;
  share: Record<string, boolean>;
  off: boolean;
  notify: boolean;
}

export interface FbSnapshot {
  state: FbStateName;
  me: unknown;
  err: FbError | null;
  inbox: Inbox | null;
  active: InboxThread[];
  closed: InboxThread[];
  waiting: number;
  queue: QueueData["queue"];
  links: Links | null;
  requests: Links["accept_from"];
  extendAsks: Links["accept_from"];
  folder: unknown;
  move: Move;
  registry: Rec;
  sources: Record<string, number>;
  fresh: number[];
  sent: Rec;
  asks: Rec;
  held: QueueData["held"];
  prefs: FbPrefs;
  gone: { deleted: unknown; kept: unknown } | null;
}

/** What the client needs of the page around it; tests give their own. */
export interface ClientDeps {
  api: FbApi;
  doc: () => KestrixDocument | null;
  persist: (doc: KestrixDocument) => void;
  toast: (text: string, action: { label: string; run: () => void }) => void;
  chime: () => void;
  systemNotify: (tag: string, title: string, body: string) => void;
  /** The main window is minimised or not focused. */
  windowHidden: () => boolean;
  dispatch: (name: string, detail: unknown) => void;
  /** Local time in milliseconds. */
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export type SessionBinding = { session: string; threadId: number };
type Listener<T> = (value: T) => void;

const NOTICE_BODY_MAX = 120;
const shortBody = (text: string): string => ([...text].length <= NOTICE_BODY_MAX ? text : [...text].slice(0, NOTICE_BODY_MAX).join(""));

function callAll<T>(set: Set<Listener<T>>, value: T): void {
  for (const fn of [...set]) {
    try {
      fn(value);
    } catch {
      // One broken screen does not keep the others from hearing.
    }
  }
}

const sortByUpdate = (list: InboxThread[]): InboxThread[] => [...list].sort((a, b) => b.updated_at - a.updated_at);

export function createReviewClient(deps: ClientDeps) {
  const now = deps.now ?? (() => Date.now());
  const setTimer = deps.setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const api = deps.api;

  let activation: Activation | null = null;
  let running: Promise<FbSnapshot> | null = null;
  let listening: Promise<void> | null = null;
  let inbox: Inbox | null = null;
  let queue: QueueData = emptyQueue();
  let links: Links | null = null;
  let linksAt = -Infinity;
  let lastErr: FbError | null = null;
  let folder: unknown = null;
  let move: Move = null;
  let offset = 0;
  const fresh = new Set<number>();
  let gone: FbSnapshot["gone"] = null;
  let openChat: number | null = null;
  const shownTags = new Set<string>();
  let drafts: Record<string, string> | null = null;
  // Local draft changes win over what a later first read of fb_drafts says.
  const edits = new Map<string, string>();
  const applyEdits = (base: Record<string, string>): Record<string, string> => {
    const out = { ...base };
    for (const [k, v] of edits) {
      if (v === "") delete out[k];
      else out[k] = v;
    }
    return out;
  };
  const draftTimers = new Map<number, unknown>();
  let cached: FbSnapshot | null = null;

  const listeners = new Set<Listener<FbSnapshot>>();
  const bindListeners = new Set<Listener<SessionBinding>>();
  const messageListeners = new Set<Listener<Rec>>();
  // The last loaded message list of each thread, shared by its panels.
  const chats = new Map<number, unknown>();
  const chatListeners = new Map<number, Set<Listener<unknown>>>();

  // ---- settings in the document

  const settings = (): Rec => (deps.doc()?.settings ?? {}) as Rec;

  function prefs(): FbPrefs {
    const s = settings();
    return {
      email: typeof s.fbEmail === "string" ? s.fbEmail : "",
      share: isRec(s.fbShareEmail) ? (s.fbShareEmail as Record<string, boolean>) : {},
      off: s.fbOff === true,
      notify: s.fbNotify !== false,
    };
  }

  function writeSetting(key: string, value: unknown): void {
    const doc = deps.doc();
    if (!doc) return;
    const old = (doc.settings as Rec)[key];
    if (JSON.stringify(old) === JSON.stringify(value)) return;
    deps.persist({ ...doc, settings: { ...doc.settings, [key]: value } });
  }

  function setShareEntry(linkId: number, value: boolean | null): void {
    const share = { ...prefs().share };
    if (value === null) delete share[String(linkId)];
    else share[String(linkId)] = value;
    writeSetting("fbShareEmail", share);
  }

  // ---- snapshot

  function build(): FbSnapshot {
    const threads = inbox?.threads ?? [];
    const accept = links?.accept_from ?? [];
    return {
      state: stateOf(activation),
      me: activation?.ok ? activation.me : null,
      err: activation && !activation.ok ? activation.err : lastErr,
      inbox,
      active: sortByUpdate(threads.filter((th) => th.status !== "closed")),
      closed: sortByUpdate(threads.filter((th) => th.status === "closed")),
      waiting: threads.filter((th) => th.status !== "closed" && th.waiting_on === mySide(th)).length,
      queue: queue.queue,
      links,
      requests: accept.filter((l) => l.status === "pending"),
      extendAsks: accept.filter((l) => (l.extend_asked_at ?? 0) > 0),
      folder,
      move,
      registry: queue.registry,
      sources: queue.sources,
      fresh: [...fresh],
      sent: queue.sent,
      asks: queue.asks,
      held: queue.held,
      prefs: prefs(),
      gone,
    };
  }

  function snapshot(): FbSnapshot {
    cached ??= build();
    return cached;
  }

  function tell(): void {
    cached = null;
    callAll(listeners, snapshot());
  }

  const serverNow = (): number => Math.floor(now() / 1000) + offset;

  // ---- notices

  function openOf(n: FbNotice): () => void {
    return () => {
      if (n.open.kind === "settings") deps.dispatch("qn-open-settings", { cat: "feedback" });
      else if (n.open.kind === "thread") deps.dispatch(OPEN_THREAD_EVENT, { threadId: n.open.threadId });
      else deps.dispatch(OPEN_ANSWER_EVENT, { threadId: n.open.threadId, versionId: n.open.versionId });
    };
  }

  function show(n: FbNotice | null): void {
    if (!n || !prefs().notify || shownTags.has(n.tag)) return;
    shownTags.add(n.tag);
    const hidden = safe(() => deps.windowHidden(), false);
    if (!n.systemOnly) {
      safe(() => deps.toast(n.text, { label: t("fb.open"), run: openOf(n) }), undefined);
      if (n.chime) safe(() => deps.chime(), undefined);
    }
    if (hidden) safe(() => deps.systemNotify(n.tag, t("fb.title"), shortBody(n.text)), undefined);
  }

  function safe<T>(fn: () => T, fallback: T): T {
    try {
      return fn();
    } catch {
      return fallback;
    }
  }

  // ---- refreshes

  async function refreshQueue(): Promise<void> {
    try {
      queue = normalizeQueue(await api.queue());
      takeSent();
    } catch {
      // The previous queue stays.
    }
    tell();
  }

  // Own source sessions collect what the queue reports as sent from their key.
  function takeSent(): void {
    const doc = deps.doc();
    if (!doc) return;
    let changed = false;
    const reviews = doc.reviews.map((r) => {
      if (typeof r.fbSource !== "string") return r;
      const next = takeSentEntries(r as ReviewSession, queue.sent);
      changed ||= next !== r;
      return next;
    });
    if (changed) deps.persist({ ...doc, reviews });
  }

  /** The own source session of a montage or canvas key, made when missing. */
  function ownSession(key: string, name: string, unitId?: string | null): ReviewSession | null {
    const doc = deps.doc();
    if (!doc) return null;
    const found = doc.reviews.find((r) => r.fbSource === key);
    if (found) return found as ReviewSession;
    const made = ownSourceSession(key, name, unitId);
    // The task the montage belongs to gains the review area with its session.
    const units = unitId
      ? doc.units.map((u) => (u.id === unitId && !(isRec(u.areas) && u.areas.review === true) ? { ...u, areas: { ...(isRec(u.areas) ? u.areas : {}), review: true } } : u))
      : doc.units;
    deps.persist({ ...doc, units, reviews: [...doc.reviews, made] });
    return made;
  }

  async function refreshInbox(): Promise<void> {
    try {
      setInbox(normalizeInbox(await api.inbox()), false);
    } catch (e) {
      lastErr = reviewError(e);
    }
    tell();
  }

  function setInbox(next: Inbox, withNotices: boolean): void {
    if (withNotices) {
      const found = inboxNotices(inbox, next, openChat, safe(() => deps.windowHidden(), false));
      for (const id of found.fresh) fresh.add(id);
      inbox = next;
      for (const n of found.notices) show(n);
    } else inbox = next;
  }

  async function fetchLinks(force = false): Promise<Links | null> {
    if (!force && links && now() - linksAt < LINKS_TTL_MS) return links;
    try {
      links = normalizeLinks(await api.links());
      linksAt = now();
    } catch (e) {
      lastErr = reviewError(e);
    }
    tell();
    return links;
  }

  // ---- activation

  function listenOnce(): Promise<void> {
    listening ??= api.onEvent(handleEvent).then(
      () => undefined,
      () => {
        listening = null;
      },
    );
    return listening;
  }

  function activate(): Promise<FbSnapshot> {
    running ??= (async () => {
      tell();
      await listenOnce();
      try {
        if (prefs().off) await api.online(false);
        const me = await api.activate();
        activation = { ok: true, me };
        const m = isRec(me) ? me : {};
        if (typeof m.email_local === "string" && m.email_local !== "" && prefs().email === "") writeSetting("fbEmail", m.email_local);
        if (typeof m.server_time === "number" && m.server_time > 0) offset = Math.round(m.server_time - now() / 1000);
        lastErr = null;
        try {
          setInbox(normalizeInbox(await api.inbox()), false);
        } catch (e) {
          lastErr = reviewError(e);
        }
      } catch (e) {
        activation = { ok: false, err: reviewError(e) };
      }
      await refreshQueue();
      return snapshot();
    })().finally(() => {
      running = null;
      tell();
    });
    return running;
  }

  /** Activates unless the exchange is on already (a send attempted while it was not). */
  const ensureOn = (): Promise<FbSnapshot> => (snapshot().state === "on" ? Promise.resolve(snapshot()) : activate());

  // ---- "fb-event"

  function bindSession(session: string, threadId: number): void {
    queue = { ...queue, sources: { ...queue.sources, [session]: threadId } };
    if (!session.includes(":")) patchSession(session, { fbThreadId: threadId });
    callAll(bindListeners, { session, threadId });
  }

  function patchSession(id: string, patch: Rec): void {
    const doc = deps.doc();
    if (!doc) return;
    const i = doc.reviews.findIndex((r) => r.id === id);
    const old = doc.reviews[i];
    if (!old || Object.entries(patch).every(([k, v]) => JSON.stringify(old[k]) === JSON.stringify(v))) return;
    const reviews = [...doc.reviews];
    reviews[i] = { ...old, ...patch };
    deps.persist({ ...doc, reviews });
  }

  function handleEvent(payload: unknown): void {
    if (!isRec(payload)) return;
    const type = payload.type;
    switch (type) {
      case "links":
        if (payload.links === undefined) break;
        links = normalizeLinks(payload.links);
        linksAt = now();
        show(requestNotice(mentions(payload.new_requests)));
        show(extendNotice(mentions(payload.new_extend_asks)));
        tell();
        return;
      case "move":
        move = { moved: Number(payload.moved) || 0, left: Number(payload.left) || 0 };
        tell();
        return;
      case "move-done":
        move = { done: Number(payload.moved) || 0 };
        tell();
        void api.folder().then(
          (f) => {
            folder = f;
            tell();
          },
          () => undefined,
        );
        return;
      case "move-fail":
        move = { err: reviewError(payload.err) };
        tell();
        return;
      case "inbox":
        if (!Array.isArray(payload.threads)) break;
        setInbox(normalizeInbox(payload), true);
        tell();
        // The engine's poll got through: an activation that failed for want
        // of the service is taken up again, without anyone opening a page.
        if (activation && !activation.ok && stateOf(activation) === "offline") void activate();
        return;
      case "thread":
        if (typeof payload.session !== "string" || !(typeof payload.thread_id === "number" && payload.thread_id > 0)) break;
        bindSession(payload.session, payload.thread_id);
        tell();
        return;
      case "state":
        if (payload.err === undefined) break;
        lastErr = reviewError(payload.err);
        tell();
        return;
      case "dl-done":
        if (payload.kind === "answer") {
          const done = { id: Number(payload.id), thread_id: Number(payload.thread_id), n: Number(payload.n) };
          void refreshQueue().then(async () => {
            // The answer of a thread the page has not heard of yet: the inbox first.
            if (!inbox?.threads.some((x) => x.thread_id === done.thread_id)) await refreshInbox();
            const found = answerNotice(inbox, queue.registry, done);
            if (found.fresh !== null) fresh.add(found.fresh);
            show(found.notice);
            if (found.fresh !== null) tell();
          });
          return;
        }
        void refreshQueue();
        return;
      case "msg-sent":
      case "msg-fail":
        callAll(messageListeners, payload);
        void refreshQueue();
        return;
      case "up-done":
        void refreshQueue();
        if (payload.kind !== "answer") void refreshInbox();
        return;
      case "progress":
      case "dl-fail":
      case "up-fail":
      case "prep":
        void refreshQueue();
        return;
      default:
        break;
    }
    tell();
  }

  // ---- operations with their refreshes

  async function withRefresh<T>(run: Promise<T>, after: Array<"queue" | "inbox" | "links">, always = false): Promise<T> {
    const refresh = async (): Promise<void> => {
      for (const a of after) {
        if (a === "queue") await refreshQueue();
        else if (a === "inbox") await refreshInbox();
        else await fetchLinks(true);
      }
    };
    try {
      const value = await run;
      await refresh();
      return value;
    } catch (e) {
      if (always) await refresh();
      throw e;
    }
  }

  function saveDraft(threadId: number, text: string): void {
    edits.set(String(threadId), text);
    drafts = applyEdits(drafts ?? {});
    const old = draftTimers.get(threadId);
    if (old !== undefined) clearTimer(old);
    draftTimers.set(
      threadId,
      setTimer(() => {
        draftTimers.delete(threadId);
        api.draftSave(threadId, text).catch(() => undefined);
      }, DRAFT_DELAY_MS),
    );
  }

  let draftsRead = false;
  async function loadDrafts(): Promise<Record<string, string>> {
    if (draftsRead && drafts) return drafts;
    const got = await api.drafts();
    const out: Record<string, string> = {};
    if (isRec(got)) for (const [k, v] of Object.entries(got)) if (typeof v === "string") out[k] = v;
    draftsRead = true;
    drafts = applyEdits(out);
    return drafts;
  }

  async function markThreadSeen(threadId: number): Promise<void> {
    const th = inbox?.threads.find((x) => x.thread_id === threadId);
    const had = fresh.delete(threadId);
    if (!th || !inbox) {
      if (had) tell();
      return;
    }
    const unread = (th.unread_versions ?? 0) > 0 || (th.unread_answers ?? 0) > 0;
    const zero = (n: number | null): number | null => (n === null ? null : 0);
    inbox = {
      ...inbox,
      threads: inbox.threads.map((x) =>
        x === th ? { ...x, unread_versions: zero(x.unread_versions), unread_answers: zero(x.unread_answers) } : x,
      ),
    };
    tell();
    if (unread && inbox.server_time !== null) await api.threadSeen(threadId, inbox.server_time).catch(() => undefined);
  }

  /** The thread's unread messages counted as read here, until the next inbox says otherwise. */
  function clearUnreadMessages(threadId: number): void {
    if (!inbox) return;
    const th = inbox.threads.find((x) => x.thread_id === threadId);
    if (!th || th.unread_messages === 0) return;
    inbox = { ...inbox, threads: inbox.threads.map((x) => (x === th ? { ...x, unread_messages: 0 } : x)) };
    tell();
  }

  /** New messages of the other side in the open chat while the window is hidden: the system notification only. */
  function chatArrived(threadId: number, at: number): void {
    if (!safe(() => deps.windowHidden(), false)) return;
    const th = inbox?.threads.find((x) => x.thread_id === threadId);
    if (!th) return;
    show({
      text: t("fb.notice.msg_one", { name: peerText(th.peer), title: th.title }),
      tag: `fb-msg-${threadId}-v${at}`,
      open: { kind: "thread", threadId },
      chime: false,
      systemOnly: true,
    });
  }

  async function deleteProfile(): Promise<unknown> {
    const answer = await api.meDelete();
    const a = isRec(answer) ? answer : {};
    gone = { deleted: a.threads_deleted, kept: a.threads_kept_by_peer };
    writeSetting("fbOff", true);
    writeSetting("fbShareEmail", {});
    activation = { ok: false, err: { code: "fb_off" } };
    inbox = null;
    links = null;
    linksAt = -Infinity;
    await refreshQueue();
    return answer;
  }

  async function switchOnAgain(): Promise<FbSnapshot> {
    await api.online(true);
    writeSetting("fbOff", false);
    activation = null;
    gone = null;
    return activate();
  }

  return {
    snapshot,
    subscribe(fn: Listener<FbSnapshot>): () => void {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
    onBind(fn: Listener<SessionBinding>): () => void {
      bindListeners.add(fn);
      return () => bindListeners.delete(fn);
    },
    onMessageEvent(fn: Listener<Rec>): () => void {
      messageListeners.add(fn);
      return () => messageListeners.delete(fn);
    },
    serverNow,
    chat: {
      get: (threadId: number): unknown => chats.get(threadId),
      set(threadId: number, value: unknown): void {
        chats.set(threadId, value);
        callAll(chatListeners.get(threadId) ?? new Set<Listener<unknown>>(), value);
      },
      subscribe(threadId: number, fn: Listener<unknown>): () => void {
        let set = chatListeners.get(threadId);
        if (!set) chatListeners.set(threadId, (set = new Set()));
        set.add(fn);
        return () => set.delete(fn);
      },
    },
    clearUnreadMessages,
    chatArrived,
    openChat: (): number | null => openChat,
    /** The document's exchange settings changed: screens read them anew. */
    settingsChanged: tell,
    activate,
    ensureOn,
    handleEvent,
    setOpenChat(threadId: number | null): void {
      openChat = threadId;
    },
    bindSession(session: string, threadId: number): void {
      bindSession(session, threadId);
      tell();
    },
    patchSession,
    ownSession,
    /** The review sessions of the document. */
    sessions: (): ReviewSession[] => (deps.doc()?.reviews ?? []) as ReviewSession[],
    openThread: (threadId: number) => deps.dispatch(OPEN_THREAD_EVENT, { threadId }),
    openAnswer: (threadId: number, versionId: number) => deps.dispatch(OPEN_ANSWER_EVENT, { threadId, versionId }),

    refreshQueue,
    refreshInbox,
    links: fetchLinks,
    async saveProfile(fields: Rec): Promise<unknown> {
      const me = await api.meSave(fields);
      activation = { ok: true, me };
      tell();
      return me;
    },
    async rotateCode(): Promise<unknown> {
      const got = await api.rotateCode();
      if (activation?.ok && isRec(activation.me) && isRec(got) && typeof got.code === "string")
        activation = { ok: true, me: { ...activation.me, code: got.code } };
      await fetchLinks(true);
      return got;
    },
    async requestLink(code: string, share: boolean): Promise<unknown> {
      const email = prefs().email;
      const shareEmail = share && email !== "";
      const got = await api.linkRequest(code, shareEmail, shareEmail ? email : null);
      await fetchLinks(true);
      const id = isRec(got) ? got.link_id : null;
      if (typeof id === "number" && id > 0) setShareEntry(id, shareEmail);
      return got;
    },
    deleteProfile,
    switchOnAgain,
    noticeNeeded: () => api.noticeNeeded().catch(() => false),
    noticeSeen: () => api.noticeAck().catch(() => null),
    decideLink: (linkId: number, allow: boolean, until: string | null, label: string | null) =>
      withRefresh(api.linkDecide(linkId, allow, until, label), ["links"]),
    preapprove: (code: string, label: string | null, until: string | null) => withRefresh(api.linkPreapprove(code, label, until), ["links"]),
    setLinkUntil: (linkId: number, until: string | null) => withRefresh(api.linkUntil(linkId, until), ["links"]),
    setLinkAlias: (linkId: number, alias: string | null) => withRefresh(api.linkAlias(linkId, alias), ["links"]),
    async askExtend(linkId: number): Promise<{ asked_at: number }> {
      const got = await withRefresh(api.linkAskExtend(linkId), ["queue", "links"], true);
      const at = isRec(got) && typeof got.asked_at === "number" ? got.asked_at : serverNow();
      return { asked_at: at };
    },
    async removeLink(linkId: number): Promise<unknown> {
      const got = await withRefresh(api.linkRemove(linkId), ["links"]);
      setShareEntry(linkId, null);
      return got;
    },
    async folder(): Promise<unknown> {
      folder = await api.folder();
      tell();
      return folder;
    },
    async chooseFolder(path: string | null): Promise<unknown> {
      folder = await api.folderSet(path);
      tell();
      return folder;
    },
    async moveFolder(): Promise<unknown> {
      const before = move;
      const got = await api.folderMove();
      const items = isRec(got) && typeof got.items === "number" ? got.items : 0;
      // The move's own events can come before the command's answer: they are newer.
      if (move !== before) return got;
      move = items > 0 ? { moved: 0, left: items } : { done: 0 };
      tell();
      return got;
    },
    sendVersion: (req: Rec) => withRefresh(api.sendVersion(req), ["queue"]),
    fileInfo: (paths: string[]) => api.fileInfo(paths),
    stageImage: (name: string, b64: string) => api.stageImage(name, b64),
    shrinkImage: (path: string) => api.shrinkImage(path),
    reupload: (versionId: number) => withRefresh(api.reupload(versionId), ["queue"], true),
    retryJob: (job: string) => withRefresh(api.jobRetry(job), ["queue"]),
    dropJob: (job: string) => withRefresh(api.jobDrop(job), ["queue"]),
    redownload: (kind: string, id: number) => withRefresh(api.redownload(kind, id), ["queue"]),
    closeThread: (threadId: number) => withRefresh(api.threadClose(threadId), ["inbox"]),
    reopenThread: (threadId: number) => withRefresh(api.threadReopen(threadId), ["inbox"]),
    withdrawVersion: (versionId: number) => withRefresh(api.versionWithdraw(versionId), ["inbox"]),
    stageAnswerFile: (name: string, text: string | null, from: string | null) => api.answerStage(name, text, from),
    sendAnswer: (req: Rec) => withRefresh(api.sendAnswer(req), ["queue"]),
    openAnswerPackage: (answerId: number) => api.answerOpen(answerId),
    fileSha: (path: string) => api.fileSha(path),
    messages: (threadId: number, after = 0, changesSince: number | null = null) => api.messages(threadId, after, changesSince),
    sendMessage: (threadId: number, text: string, versionId: number | null, anchor: unknown) =>
      withRefresh(api.messageSend(threadId, text, versionId, anchor), ["queue"]),
    markRead: (threadId: number, upto: number) => api.threadRead(threadId, upto),
    deleteMessage: (messageId: number) => api.messageDelete(messageId),
    react: (messageId: number, emoji: string | null) => api.messageReact(messageId, emoji),
    drafts: loadDrafts,
    saveDraft,
    markThreadSeen,
  };
}

export type ReviewClient = ReturnType<typeof createReviewClient>;
