// The discussion of a thread: its messages polled from the service, the
// versions and the closing between them, the queued messages, the input
// with its anchor and reply, reactions and deletion. Every text of a
// message is a text node; only addresses of the allowed schemes link out.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { logAction } from "../../core/actionlog";
import { isAutomation } from "../../core/bridge";
import { openerApi } from "../../core/native/opener";
import { t, useLanguage } from "../../core/texts";
import { confirmDialog, ContextMenu, ContextMenuItem } from "../../frame";
import type { InboxThread } from "../client/inbox";
import { useFb, useFbSnapshot, useServerNow } from "../client/react";
import { fbErrorText } from "../client/texts";
import type { FbError } from "../../core/native";
import { reviewError } from "../../core/native";
import { timecode } from "../model/ops";
import { createChatLoader, emptyChat, type ChatLoader, type ChatState } from "./chat";
import {
  chars,
  COUNTER_FROM,
  INPUT_MAX,
  outgoingAnchor,
  pendingMessages,
  reactionChips,
  reactionToSend,
  readMarkId,
  replyIsMine,
  SEND_MAX,
  sendable,
  textParts,
  writeRule,
  type Anchor,
  type Message,
  type PendingMessage,
  type Reactions,
} from "./messages";
import { chatTime, interleave, momentText, threadEvents, type ChatEvent } from "./timeline";
import "./threads.css";

export interface ViewerContext {
  kind: "video" | "image";
  getT?: () => number;
  itemId?: string | null;
  versionId?: number | null;
  thumbOf?: (itemId: string) => string | null;
  onSeek?: (versionId: number | null, t: number) => void;
  onOpenItem?: (versionId: number | null, itemId: string) => void;
  onOpenRemark?: (versionId: number | null, noteId: string, t: number | null) => void;
}

export interface DiscussionProps {
  thread: InboxThread | null;
  ctx?: ViewerContext;
  /** A moment the host asks to write about; bound to the next message. */
  writeAt?: { t: number } | null;
  onAnchored?: (messages: Message[]) => void;
  bare?: boolean;
}

const READ_SHARE = 0.6;
const PLAYHEAD_MS = 500;

// Under automation a test may set window.__qnTest.chatPollMs to poll sooner than every 15 s.
const pollDelay = (ms: number): number => {
  if (!isAutomation()) return ms;
  const set = (window.__qnTest as unknown as { chatPollMs?: unknown } | undefined)?.chatPollMs;
  return typeof set === "number" && set > 0 ? set : ms;
};

const isChat = (v: unknown): v is ChatState => typeof v === "object" && v !== null && Array.isArray((v as ChatState).messages);

/** The text with addresses of "http:", "https:" and "mailto:" as links opened outside the web view. */
export function MessageText({ text }: { text: string }) {
  return (
    <>
      {textParts(text).map((p, i) =>
        "href" in p ? (
          <a
            key={i}
            href={p.href}
            className="qn-fbchat__link"
            onClick={(e) => {
              e.preventDefault();
              void openerApi.openUrl(p.href).catch(() => undefined);
            }}
          >
            {p.text}
          </a>
        ) : (
          <span key={i}>{p.text}</span>
        ),
      )}
    </>
  );
}

function useChat(thread: InboxThread | null) {
  const fb = useFb();
  const id = thread?.thread_id ?? 0;
  const [chat, setChat] = useState<ChatState>(() => {
    const held = id ? fb.chat.get(id) : null;
    return isChat(held) ? held : emptyChat();
  });
  const root = useRef<HTMLDivElement | null>(null);
  const loader = useRef<ChatLoader | null>(null);

  useEffect(() => {
    if (!id) return;
    const held = fb.chat.get(id);
    const made = createChatLoader(
      {
        load: (after, since) => fb.messages(id, after, since),
        visible: () => document.visibilityState !== "hidden" && !!root.current && root.current.offsetParent !== null,
        setTimer: (fn, ms) => setTimeout(fn, pollDelay(ms)),
        clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
        changed: (state) => fb.chat.set(id, state),
        peerArrived: (list) => fb.chatArrived(id, list.at(-1)?.at ?? 0),
        readAll: () => fb.clearUnreadMessages(id),
      },
      isChat(held) ? held : emptyChat(),
    );
    loader.current = made;
    const stop = fb.chat.subscribe(id, (v) => isChat(v) && setChat(v));
    const stopEvents = fb.onMessageEvent((p) => {
      if (p.type === "msg-sent" && p.thread_id === id) void made.now();
    });
    void made.start();
    return () => {
      made.stop();
      if (loader.current === made) loader.current = null;
      stop();
      stopEvents();
    };
  }, [fb, id]);

  const setLocal = useCallback(
    (change: (s: ChatState) => ChatState) => {
      if (!id) return;
      const next = change(isChat(fb.chat.get(id)) ? (fb.chat.get(id) as ChatState) : chat);
      fb.chat.set(id, next);
    },
    [fb, id, chat],
  );
  return { chat, loader, root, setLocal };
}

/** Messages of the other side seen at 60 % or more report the highest seen id. */
function useReadMarks(list: HTMLElement | null, threadId: number, messages: readonly Message[], readUpto: number) {
  const fb = useFb();
  const reported = useRef(0);
  const seen = useRef(0);
  const busy = useRef(false);
  // What the service already holds as read counts as reported.
  if (readUpto > reported.current && !busy.current) reported.current = readUpto;
  const report = useCallback(() => {
    if (busy.current || seen.current <= reported.current) return;
    const upto = seen.current;
    const before = reported.current;
    reported.current = upto;
    busy.current = true;
    fb.markRead(threadId, upto)
      .catch(() => {
        reported.current = before;
      })
      .finally(() => {
        busy.current = false;
      });
  }, [fb, threadId]);
  useEffect(() => {
    if (!list || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver(
      (entries) => {
        for (const e of entries) {
          if (e.intersectionRatio < READ_SHARE) continue;
          const id = Number((e.target as HTMLElement).dataset.fbMsg);
          if (id > seen.current) seen.current = id;
        }
        report();
      },
      { root: list, threshold: [READ_SHARE] },
    );
    for (const el of list.querySelectorAll<HTMLElement>("[data-fb-msg][data-peer]")) observer.observe(el);
    return () => observer.disconnect();
  }, [list, messages, report]);
}

function EventLine({ event, who }: { event: ChatEvent; who: string }) {
  const text =
    event.kind === "closed" ? t("fb.chat.ev_closed") : event.mine ? t("fb.chat.ev_sent", { n: event.n }) : t("fb.chat.ev_new", { who, n: event.n });
  return (
    <div className="qn-fbchat__event" data-fb-chat-event={event.kind}>
      <span>{text}</span> <span className="qn-fbchat__time">{chatTime(event.at)}</span>
    </div>
  );
}

interface MessageViewProps {
  m: Message;
  peer: string;
  versionN: (id: number | null) => number | null;
  read: boolean;
  ctx: ViewerContext | undefined;
  onMenu: (m: Message, x: number, y: number) => void;
  onReact: (m: Message, emoji: string) => void;
  jump: (id: number) => void;
}

function MessageView({ m, peer, versionN, read, ctx, onMenu, onReact, jump }: MessageViewProps) {
  const a = m.anchor;
  const n = versionN(m.version_id);
  const thumb = a?.item_id ? (ctx?.thumbOf?.(a.item_id) ?? null) : null;
  return (
    <div
      className={m.mine ? "qn-fbchat__msg qn-fbchat__msg--mine" : "qn-fbchat__msg"}
      data-fb-msg={m.id}
      {...(m.mine ? {} : { "data-peer": "" })}
      {...(m.deleted ? { "data-fb-msg-deleted": "" } : {})}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(m, e.clientX, e.clientY);
      }}
    >
      <div className="qn-fbchat__head">
        <span className="qn-fbchat__author">{m.mine ? t("fb.chat.you") : peer}</span>
        {n !== null && <span className="qn-fbchat__ver">v{n}</span>}
        <span className="qn-fbchat__time">{chatTime(m.at)}</span>
        {read && <span className="qn-fbchat__read">· {t("fb.chat.read")}</span>}
        {!m.deleted && (
          <button
            type="button"
            className="qn-fbchat__more"
            title={t("fb.chat.more")}
            data-fb-msg-more={m.id}
            onClick={(e: MouseEvent<HTMLButtonElement>) => {
              const r = e.currentTarget.getBoundingClientRect();
              onMenu(m, r.left, r.bottom);
            }}
          >
            ⋯
          </button>
        )}
      </div>
      {a?.reply && (
        <button type="button" className="qn-fbchat__quote" onClick={() => jump(a.reply!.id)}>
          <span className="qn-fbchat__quote-who">{replyIsMine(m) ? t("fb.chat.you") : peer}</span> {a.reply.q}
        </button>
      )}
      {m.deleted ? (
        <div className="qn-fbchat__text qn-fbchat__text--gone">{t("fb.chat.deleted")}</div>
      ) : (
        <div className="qn-fbchat__text" data-fb-msg-text>
          <MessageText text={m.text} />
        </div>
      )}
      {(a?.remark || a?.t !== undefined || a?.item_id) && !m.deleted && (
        <div className="qn-fbchat__anchors">
          {a?.remark && (
            <button type="button" className="qn-fbchat__chip" onClick={() => ctx?.onOpenRemark?.(m.version_id, a.remark!.id, a.t ?? null)}>
              {a.remark.n ? t("fb.chat.remark_n", { n: a.remark.n }) : t("fb.chat.remark")}
            </button>
          )}
          {a?.t !== undefined && (
            <button type="button" className="qn-fbchat__chip" data-fb-msg-moment={a.t} onClick={() => ctx?.onSeek?.(m.version_id, a.t!)}>
              {momentText(a.t)}
            </button>
          )}
          {a?.item_id && (
            <button type="button" className="qn-fbchat__chip" onClick={() => ctx?.onOpenItem?.(m.version_id, a.item_id!)}>
              {thumb ? <img className="qn-fbchat__thumb" src={thumb} alt="" /> : t("fb.chat.picture")}
            </button>
          )}
        </div>
      )}
      {!m.deleted && reactionChips(m.reactions).length > 0 && (
        <div className="qn-fbchat__reactions">
          {reactionChips(m.reactions).map((c) => (
            <button
              key={c.emoji}
              type="button"
              className={c.mine ? "qn-fbchat__reaction qn-fbchat__reaction--mine" : "qn-fbchat__reaction"}
              data-fb-reaction={c.emoji}
              data-count={c.count}
              onClick={() => onReact(m, c.emoji)}
            >
              {c.emoji}
              {c.count > 1 ? ` ${c.count}` : ""}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function PendingView({ p, onRetry, onDrop }: { p: PendingMessage; onRetry: () => void; onDrop: () => void }) {
  const state = p.state === "failed" ? t("fb.chat.p_failed") : p.state === "waiting" ? t("fb.chat.p_waiting") : t("fb.chat.p_sending");
  return (
    <div className="qn-fbchat__msg qn-fbchat__msg--mine qn-fbchat__msg--pending" data-fb-pending={p.job} data-state={p.state}>
      <div className="qn-fbchat__text">
        <MessageText text={p.text} />
      </div>
      <div className="qn-fbchat__pending">
        <span>{state}</span>
        {p.state === "failed" && p.err && <span className="qn-fbchat__err">{fbErrorText({ code: p.err })}</span>}
        {p.state === "failed" && (
          <button type="button" className="qn-fbchat__link-btn" onClick={onRetry}>
            {t("fb.chat.retry")}
          </button>
        )}
        {p.state !== "sending" && (
          <button type="button" className="qn-fbchat__link-btn" onClick={onDrop}>
            {t("fb.chat.drop")}
          </button>
        )}
      </div>
    </div>
  );
}

export function Discussion({ thread, ctx, writeAt, onAnchored, bare = false }: DiscussionProps) {
  useLanguage();
  const fb = useFb();
  const snap = useFbSnapshot();
  const serverNow = useServerNow();
  const id = thread?.thread_id ?? 0;
  const { chat, loader, root, setLocal } = useChat(thread);
  const [text, setText] = useState("");
  const [bind, setBind] = useState(false);
  const [boundT, setBoundT] = useState<number | null>(null);
  const [reply, setReply] = useState<Message | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string>("");
  const [menu, setMenu] = useState<{ m: Message; x: number; y: number } | null>(null);
  const [playhead, setPlayhead] = useState(0);
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const input = useRef<HTMLTextAreaElement | null>(null);
  const typed = useRef(false);

  const peer = thread ? thread.peer.name || t("fb.chat.student") : "";
  const rule = writeRule(thread, snap.links, serverNow);
  const pending = useMemo(() => (id ? pendingMessages(snap.queue, id) : []), [snap.queue, id]);
  const entries = useMemo(() => interleave(chat.messages, thread ? threadEvents(thread) : []), [chat.messages, thread]);
  const readId = readMarkId(chat.messages, chat.readUptoPeer);
  const versionN = useCallback((vid: number | null) => (vid === null ? null : (thread?.versions.find((v) => v.version_id === vid)?.n ?? null)), [thread]);

  // The open chat: no message toasts for it; the thread counts as seen; its draft fills the input.
  useEffect(() => {
    if (!id) return;
    fb.setOpenChat(id);
    void fb.markThreadSeen(id);
    let live = true;
    fb.drafts().then(
      (d) => {
        const draft = d[String(id)];
        if (live && draft && !typed.current) setText(draft);
      },
      () => undefined,
    );
    return () => {
      live = false;
      if (fb.openChat() === id) fb.setOpenChat(null);
    };
  }, [fb, id]);

  useReadMarks(list, id, chat.messages, chat.readUptoMe);

  useEffect(() => {
    onAnchored?.(chat.messages.filter((m) => m.anchor !== null && !m.deleted));
  }, [chat.messages, onAnchored]);

  // The playhead the anchor offers, refreshed every 500 ms in a video.
  useEffect(() => {
    if (ctx?.kind !== "video" || !ctx.getT) return;
    const read = () => setPlayhead(ctx.getT!());
    read();
    const timer = setInterval(read, PLAYHEAD_MS);
    return () => clearInterval(timer);
  }, [ctx]);

  useEffect(() => {
    if (!writeAt) return;
    setBind(true);
    setBoundT(writeAt.t);
    input.current?.focus();
  }, [writeAt]);

  const change = (value: string) => {
    typed.current = true;
    setText(value);
    if (id) fb.saveDraft(id, value);
  };

  const anchorNow = (): Anchor | null =>
    outgoingAnchor({
      t: bind && ctx?.kind === "video" ? (boundT ?? ctx.getT?.() ?? playhead) : null,
      itemId: bind && ctx?.kind === "image" ? (ctx.itemId ?? null) : null,
      reply,
    });

  const canSend = rule.ok && sendable(text) && !busy;

  async function send(): Promise<void> {
    if (!canSend || !id) return;
    setBusy(true);
    setError("");
    const body = text.trim();
    try {
      await fb.sendMessage(id, body, ctx?.versionId ?? null, anchorNow());
      logAction("review", "cmd", "fb.msg.send", { chars: chars(body) }, true);
      typed.current = false;
      setText("");
      fb.saveDraft(id, "");
      setBind(false);
      setBoundT(null);
      setReply(null);
      void loader.current?.now();
    } catch (e) {
      logAction("review", "cmd", "fb.msg.send", { chars: chars(body) }, false);
      setError(fbErrorText(reviewError(e)));
    } finally {
      setBusy(false);
    }
  }

  function onKey(e: KeyboardEvent<HTMLTextAreaElement>): void {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    void send();
  }

  async function react(m: Message, emoji: string): Promise<void> {
    setMenu(null);
    try {
      const got = await fb.react(m.id, reactionToSend(m.reactions, emoji));
      const r = typeof got === "object" && got !== null ? (got as Record<string, unknown>).reactions : undefined;
      if (typeof r === "object" && r !== null) {
        const rr = r as Record<string, unknown>;
        const next: Reactions = { me: typeof rr.me === "string" ? rr.me : null, peer: typeof rr.peer === "string" ? rr.peer : null };
        setLocal((s) => ({ ...s, messages: s.messages.map((x) => (x.id === m.id ? { ...x, reactions: next } : x)) }));
      } else void loader.current?.now();
      setError("");
    } catch (e) {
      setError(fbErrorText(reviewError(e)));
    }
  }

  async function remove(m: Message): Promise<void> {
    setMenu(null);
    const ok = await confirmDialog({ title: t("fb.chat.delete_q"), message: t("fb.chat.delete_body"), confirmLabel: t("fb.chat.delete"), tone: "danger" });
    if (!ok) return;
    try {
      await fb.deleteMessage(m.id);
      logAction("review", "cmd", "fb.msg.delete", null, true);
      setError("");
      await loader.current?.full();
    } catch (e) {
      logAction("review", "cmd", "fb.msg.delete", null, false);
      setError(fbErrorText(reviewError(e)));
    }
  }

  const pendingAction = (run: Promise<unknown>) => run.catch((e: unknown) => setError(fbErrorText(reviewError(e) as FbError)));
  const jump = (to: number) => list?.querySelector(`[data-fb-msg="${to}"]`)?.scrollIntoView({ block: "center", behavior: "smooth" });
  const counter = chars(text) >= COUNTER_FROM ? t("fb.chat.counter", { n: chars(text) }) : "";

  // New messages keep the list at its end.
  useEffect(() => {
    if (list) list.scrollTop = list.scrollHeight;
  }, [list, chat.messages.length, pending.length]);

  return (
    <div className="qn-fbchat" ref={root} data-fb-chat={id || ""}>
      {!bare && <div className="qn-fbchat__title">{t("fb.chat.title")}</div>}
      <div className="qn-fbchat__list" ref={setList}>
        {entries.length === 0 && pending.length === 0 && chat.loaded && <div className="qn-fbchat__empty">{t("fb.chat.empty")}</div>}
        {entries.map((e) =>
          e.kind === "event" ? (
            <EventLine key={`e-${e.event.kind}-${e.event.at}-${e.event.kind === "version" ? e.event.n : 0}`} event={e.event} who={peer} />
          ) : (
            <MessageView
              key={e.message.id}
              m={e.message}
              peer={peer}
              versionN={versionN}
              read={e.message.id === readId}
              ctx={ctx}
              onMenu={(m, x, y) => setMenu({ m, x, y })}
              onReact={(m, emoji) => void react(m, emoji)}
              jump={jump}
            />
          ),
        )}
        {pending.map((p) => (
          <PendingView key={p.job} p={p} onRetry={() => void pendingAction(fb.retryJob(p.job))} onDrop={() => void pendingAction(fb.dropJob(p.job))} />
        ))}
      </div>
      {(chat.error || error) && (
        <div className="qn-fbchat__error" data-fb-chat-error>
          {error || fbErrorText(chat.error)}
        </div>
      )}
      {rule.ok ? (
        <div className="qn-fbchat__compose">
          {rule.closedNote && <div className="qn-fbchat__note">{t("fb.chat.closed_note")}</div>}
          {reply && (
            <div className="qn-fbchat__replying">
              <span>{t("fb.chat.reply_to", { who: reply.mine ? t("fb.chat.you") : peer })}</span>
              <button type="button" className="qn-fbchat__link-btn" onClick={() => setReply(null)}>
                {t("fb.chat.no_reply")}
              </button>
            </div>
          )}
          {ctx && (
            <label className="qn-fbchat__bind">
              <input type="checkbox" checked={bind} onChange={(e) => (setBind(e.target.checked), setBoundT(null))} />
              <span>{ctx.kind === "video" ? t("fb.chat.anchor_t", { tc: timecode(boundT ?? playhead) }) : t("fb.chat.anchor_item")}</span>
            </label>
          )}
          <textarea
            ref={input}
            className="qn-fbchat__input"
            data-fb-chat-input
            rows={3}
            maxLength={INPUT_MAX}
            value={text}
            placeholder={peer ? t("fb.chat.placeholder", { who: peer }) : t("fb.chat.placeholder_bare")}
            title={t("fb.chat.tip")}
            onChange={(e) => change(e.target.value)}
            onKeyDown={onKey}
          />
          <div className="qn-fbchat__row">
            <span className={chars(text) > SEND_MAX ? "qn-fbchat__counter qn-fbchat__counter--over" : "qn-fbchat__counter"}>{counter}</span>
            <button type="button" className="qn-fbchat__send" data-fb-chat-send disabled={!canSend} onClick={() => void send()}>
              {t("fb.chat.send")}
            </button>
          </div>
        </div>
      ) : (
        rule.why !== "no_thread" && (
          <div className="qn-fbchat__closed" data-fb-chat-closed={rule.why}>
            {rule.why === "peer_deleted" ? t("fb.err.peer_deleted") : t("fb.chat.expired")}
          </div>
        )
      )}
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} width={220} onClose={() => setMenu(null)} marker={{ "data-fb-msg-menu": String(menu.m.id) }}>
          {chat.allowed.length > 0 && (
            <div className="qn-fbchat__emoji">
              {chat.allowed.map((emoji) => (
                <button
                  key={emoji}
                  type="button"
                  className={menu.m.reactions?.me === emoji ? "qn-fbchat__emoji-btn qn-fbchat__emoji-btn--on" : "qn-fbchat__emoji-btn"}
                  data-fb-react={emoji}
                  onClick={() => void react(menu.m, emoji)}
                >
                  {emoji}
                </button>
              ))}
            </div>
          )}
          {rule.ok && (
            <ContextMenuItem
              label={t("fb.chat.reply")}
              onClick={() => {
                setReply(menu.m);
                setMenu(null);
                input.current?.focus();
              }}
            />
          )}
          {menu.m.mine && <ContextMenuItem label={t("fb.chat.delete")} danger marker={{ "data-fb-msg-delete": "" }} onClick={() => void remove(menu.m)} />}
        </ContextMenu>
      )}
    </div>
  );
}
