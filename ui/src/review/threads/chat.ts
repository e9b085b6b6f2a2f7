// Loading a thread's messages: a first load at once, then a poll every 15 s
// that asks only for what changed since the service's last time (less 5 s),
// or, when the service gives no time, for newer ids with a full reload on
// every fourth poll. One load runs at a time; a load asked for meanwhile
// follows it.
import type { FbError } from "../../core/native";
import { reviewError } from "../../core/native";
import { mergeMessages, newestPeerId, readAnswer, type Message } from "./messages";

export const POLL_MS = 15_000;
export const CHANGES_BACK_S = 5;
const FULL_EVERY = 4;

export interface Query {
  after: number;
  changesSince: number | null;
}

/** The query of poll number `index` (0 for the first), given what the last answer said. */
export function pollQuery(index: number, maxId: number, serverTime: number | null): Query {
  if (index === 0) return { after: 0, changesSince: null };
  if (serverTime !== null && serverTime > 0) return { after: maxId, changesSince: serverTime - CHANGES_BACK_S };
  return index % FULL_EVERY === FULL_EVERY - 1 ? { after: 0, changesSince: null } : { after: maxId, changesSince: null };
}

export interface ChatState {
  messages: Message[];
  loaded: boolean;
  serverTime: number | null;
  readUptoPeer: number;
  readUptoMe: number;
  allowed: string[];
  error: FbError | null;
}

export const emptyChat = (): ChatState => ({ messages: [], loaded: false, serverTime: null, readUptoPeer: 0, readUptoMe: 0, allowed: [], error: null });

export interface ChatDeps {
  load: (after: number, changesSince: number | null) => Promise<unknown>;
  /** The page is shown and the panel displayed. */
  visible: () => boolean;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  changed: (state: ChatState) => void;
  /** Messages of the other side that arrived after the first load. */
  peerArrived?: (list: Message[]) => void;
  /** The user has read up to the newest message of the other side. */
  readAll?: () => void;
}

type Kind = "poll" | "now" | "full";

export function createChatLoader(deps: ChatDeps, start: ChatState = emptyChat()) {
  let state = start;
  let polls = 0;
  let timer: unknown = null;
  let running = false;
  let queued: Kind | null = null;
  let stopped = false;

  const maxId = (): number => state.messages.reduce((n, m) => Math.max(n, m.id), 0);

  function queryOf(kind: Kind): Query & { full: boolean } {
    if (kind === "full") return { after: 0, changesSince: null, full: true };
    if (kind === "now") {
      // Never the periodic full reload: only what is newer or changed.
      if (!state.loaded) return { after: 0, changesSince: null, full: true };
      const since = state.serverTime !== null ? state.serverTime - CHANGES_BACK_S : null;
      return { after: maxId(), changesSince: since, full: false };
    }
    const q = pollQuery(polls, maxId(), state.serverTime);
    polls += 1;
    return { ...q, full: q.after === 0 };
  }

  async function run(kind: Kind): Promise<void> {
    if (running) {
      queued = queued === "full" || kind === "full" ? "full" : "now";
      return;
    }
    running = true;
    try {
      const q = queryOf(kind);
      const first = !state.loaded;
      try {
        const got = readAnswer(await deps.load(q.after, q.changesSince));
        const before = newestPeerId(state.messages);
        const messages = mergeMessages(state.messages, got.messages, q.full);
        state = {
          messages,
          loaded: true,
          serverTime: got.server_time,
          readUptoPeer: got.read_upto_peer,
          readUptoMe: got.read_upto_me,
          allowed: got.reactions_allowed ?? state.allowed,
          error: null,
        };
        if (!first) {
          const arrived = messages.filter((m) => !m.mine && m.id > before);
          if (arrived.length) deps.peerArrived?.(arrived);
        }
        const peerTop = newestPeerId(messages);
        if (peerTop > 0 && got.read_upto_me >= peerTop) deps.readAll?.();
      } catch (e) {
        // The messages held stay; the next poll tries again.
        state = { ...state, error: reviewError(e) };
      }
      if (!stopped) deps.changed(state);
    } finally {
      running = false;
    }
    const next = queued;
    queued = null;
    if (next && !stopped) await run(next);
  }

  function schedule(): void {
    if (stopped) return;
    timer = deps.setTimer(() => {
      timer = null;
      const go = deps.visible() ? run("poll") : Promise.resolve();
      void go.finally(schedule);
    }, POLL_MS);
  }

  return {
    /** The first load at once, then the polls. */
    start(): Promise<void> {
      const first = run("poll");
      schedule();
      return first;
    },
    /** An incremental load now (a message was sent). */
    now: (): Promise<void> => run("now"),
    /** Everything again (after a deletion). */
    full: (): Promise<void> => run("full"),
    state: (): ChatState => state,
    stop(): void {
      stopped = true;
      if (timer !== null) deps.clearTimer(timer);
      timer = null;
    },
  };
}

export type ChatLoader = ReturnType<typeof createChatLoader>;
