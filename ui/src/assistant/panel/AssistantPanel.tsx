// The assistant's floating panel: the open chat with its notes, a composer,
// the chips that choose the model and the tone, the list of chats in full
// screen, and the output of a chat to PDF. It starts turns and stops them;
// a stop lands at once, and nothing of a stopped turn is written after it.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { inlineExportImages } from "../../core/export/inlineExportImages";
import { assetUrl } from "../../core/media/assetUrl";
import type { Rec } from "../../core/model/types";
import { assistantToolsApi } from "../../core/native/assistantTools";
import { messageOf } from "../../core/native/errors";
import { llmApi } from "../../core/native/llm";
import { openerApi } from "../../core/native/opener";
import { toast } from "../../core/notices/toast";
import { appStore } from "../../core/store";
import { currentLanguage, t } from "../../core/texts";
import {
  chatModelId,
  chatTitle,
  chatsByRecency,
  chatsRecord,
  deleteChat,
  deleteMessages,
  findChat,
  messagesRecord,
  newChat,
  pushRecord,
  repliesOf,
  restore,
  sectionOf,
  updateAssistant,
  type Attachment,
  type Chat,
  type Message,
  type UndoRecord,
  updateMessage,
} from "../chats";
import { genRunner } from "../genRunner";
import { blenderLink, connectBlender, linkTrust, onBlenderLink } from "../blenderLink";
import { ensureEngine, engineForTurn, engineStartError, engineStatus, engineUrl, refreshEngine, setEnginePath } from "../engine";
import { servedNow } from "../serverModels";
import { EngineHint } from "../engine/EngineCard";
import { abortJob, jobIdOf } from "../paid";
import { contextFallback, needsEngine } from "../models";
import { budget as contextBudget, systemText } from "../prompt";
import { registeredTools } from "../tools";
import { chatJob, historyOf, keepStopped, sendTurn } from "../send";
import type { ToolDef } from "../tools";
import type { TurnSignal } from "../turn";
import { MAX_FILES, pictureWarning, storeFiles, withAttachments } from "./attachments";
import { chatHtml } from "./chatPdf";
import { BlenderChip } from "./BlenderChip";
import { ChatStatus } from "./ChatStatus";
import { runCode, skipCode } from "./codeCard";
import { cancelGen, genStep, runGen, type GenAsk } from "./genCard";
import { cancelCardJob } from "../gen/chatGen";
import { current } from "../context";
import type { GenModelChoice } from "../chats";
import { GenDefaultsChip } from "./GenDefaultsChip";
import { addCostEntry } from "../chats";
import { uid } from "../../core/model/uid";
import { resolveLocalMedia } from "../../core/media/refs";
import { VoiceConversation } from "../voice/conversation";
import { recordClip } from "../voice/recordClip";
import { hush, voiceSave, voiceTurn } from "../voice/voiceTurn";
import { VoicePanel } from "../voice/VoicePanel";
import { useDictation, withDictated } from "../voice/DictationBar";
import { appendMessage } from "../chats";

/** The picture models an area (or the assistant itself) offers. */
function pictureChoices(): GenModelChoice[] {
  const gen = current().gen as { models?: () => GenModelChoice[] } | undefined;
  try {
    return typeof gen?.models === "function" ? gen.models() : [];
  } catch {
    return [];
  }
}
import { ChatList } from "./ChatList";
import { Composer } from "./Composer";
import { LiveAnswer, MessageView } from "./MessageView";
import { ModelPicker, ToneChip } from "./ModelChip";
import { setSetting, useSetup } from "./setup";
import { ASSISTANT_NEW_CHAT } from "./newChat";
import "./panel.css";

export interface AssistantPanelProps {
  open: boolean;
  compact?: boolean;
  onClose: () => void;
  onOpenSettings?: (section?: string) => void;
  onReveal?: (path: string) => void;
  tools?: readonly ToolDef[];
}

type PanelState = "idle" | "busy" | "cancelled";

// The voice turns live as long as the panel, never in the document.
function newConversation(): VoiceConversation {
  return new VoiceConversation({
    turn: (args) => voiceTurn(args),
    record: (o) => recordClip(o),
    hush,
    save: voiceSave,
    playable: resolveLocalMedia,
    onSpend: (spend) => {
      const now = sectionOf(appStore.getState().data);
      const chatId = now.openId && findChat(now, now.openId) ? now.openId : null;
      if (chatId) updateAssistant((s) => addCostEntry(s, chatId, "talk", spend));
    },
    now: () => Date.now(),
    id: uid,
    release: (url) => URL.revokeObjectURL(url),
  });
}

interface Prefs {
  width: number;
  full: boolean;
  outline: boolean;
  side: number;
}

export const WIDTH_MIN = 340;
export const WIDTH_MAX = 980;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function readPrefs(): Prefs {
  const ui = ((appStore.getState().data?.settings as Rec | undefined)?.ui ?? {}) as Rec;
  const p = ((ui.panelPrefs as Rec | undefined)?.assistant ?? {}) as Rec;
  return {
    width: typeof p.width === "number" ? clamp(p.width, WIDTH_MIN, WIDTH_MAX) : 440,
    full: p.full === true,
    outline: p.outline !== false,
    side: typeof p.side === "number" ? clamp(p.side, 140, 420) : 208,
  };
}

function savePrefs(next: Prefs): void {
  const ui = ((appStore.getState().data?.settings as Rec | undefined)?.ui ?? {}) as Rec;
  setSetting("ui", { ...ui, panelPrefs: { ...((ui.panelPrefs as Rec | undefined) ?? {}), assistant: next } });
}

async function exportChat(chat: Chat, onReveal?: (path: string) => void): Promise<void> {
  toast(t("panel.pdf_saving"));
  const paths = chat.msgs.flatMap((m) => [...(m.files ?? []).filter((f) => f.kind === "image").map((f) => f.path), ...(m.pic ? [m.pic] : [])]);
  const rows = await inlineExportImages(
    paths.map((src) => ({ kind: "img", src }) as never),
    async (src) => (src.startsWith("data:") ? src : assetUrl(src)),
  );
  const pictures = new Map<string, string>();
  rows.forEach((row, i) => {
    const data = (row as { data?: unknown }).data;
    if (typeof data === "string") pictures.set(paths[i]!, data);
  });
  const title = chatTitle(chat) || t("panel.pdf_name");
  const html = chatHtml({ chat, title, persona: t("ai.name"), you: t("panel.you"), lang: currentLanguage(), now: Date.now(), pictures });
  try {
    const path = await assistantToolsApi.printHtmlToPdf(html, chat.title || t("panel.pdf_name"));
    if (!path) {
      toast(t("panel.pdf_failed", { v0: t("panel.pdf_no_print") }));
      return;
    }
    toast(t("panel.pdf_saved", { v0: path }), { label: t("panel.pdf_open"), run: () => (onReveal ? onReveal(path) : void openerApi.revealItemInDir(path).catch(() => undefined)) });
  } catch (e) {
    toast(t("panel.pdf_failed", { v0: messageOf(e) }));
  }
}

export function AssistantPanel({ open, compact = false, onClose, onOpenSettings, onReveal, tools }: AssistantPanelProps) {
  const setup = useSetup(open);
  const { section, model, caps } = setup;
  const chat = findChat(section, section.openId);
  const [prefs, setPrefs] = useState(readPrefs);
  const [text, setText] = useState("");
  const [files, setFiles] = useState<Attachment[]>([]);
  const [state, setState] = useState<PanelState>("idle");
  const [live, setLive] = useState<string | null>(null);
  const [typingId, setTypingId] = useState<string | null>(null);
  const [menu, setMenu] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [undo, setUndo] = useState<UndoRecord[]>([]);
  const [voice, setVoice] = useState(false);
  const conv = useRef<VoiceConversation | null>(null);
  conv.current ??= newConversation();
  const dictation = useDictation({
    settings: () => (appStore.getState().data?.settings ?? {}) as Rec,
    onText: (words) => setText((now) => withDictated(now, words)),
    onNote: (note, err) => {
      const now = sectionOf(appStore.getState().data);
      const chatId = (now.openId && findChat(now, now.openId) ? now.openId : null) ?? updateAssistant((x) => newChat(x, Date.now()))?.openId;
      if (chatId) updateAssistant((x) => appendMessage(x, chatId, { role: "note", text: note, ...(err ? { err: true } : {}) }, Date.now()));
    },
    onSpend: (spend) => {
      const chatId = sectionOf(appStore.getState().data).openId;
      if (chatId) updateAssistant((x) => addCostEntry(x, chatId, "stt", spend));
    },
  });
  const cancelDictation = dictation.cancel;
  const signal = useRef<TurnSignal | null>(null);
  const pendingLive = useRef("");
  const liveFrame = useRef<number | null>(null);
  const jobOf = useRef("");
  const input = useRef<HTMLTextAreaElement | null>(null);
  const list = useRef<HTMLDivElement | null>(null);
  const busy = state === "busy";
  const full = prefs.full && !compact;
  const genModels = pictureChoices();
  const link = useSyncExternalStore(onBlenderLink, blenderLink);
  const trust = linkTrust(link);
  const filesNow = useRef(files);
  filesNow.current = files;

  // Pasted and dropped files come without a path: stored first, then attached.
  const attachDropped = async (list: File[]) => {
    if (!list.length || caps?.textOnly) return;
    try {
      const added = await storeFiles(list, MAX_FILES - filesNow.current.length);
      setFiles((now) => withAttachments(now, added));
    } catch (e) {
      toast(messageOf(e));
    }
  };
  const dropProps = {
    onDragOver: (e: React.DragEvent) => {
      if (!e.dataTransfer.types.includes("Files")) return;
      e.preventDefault();
      e.stopPropagation();
    },
    onDrop: (e: React.DragEvent) => {
      if (!e.dataTransfer.files.length) return;
      e.preventDefault();
      e.stopPropagation();
      void attachDropped([...e.dataTransfer.files]);
    },
  };

  const changePrefs = (p: Partial<Prefs>) => {
    const next = { ...prefs, ...p };
    setPrefs(next);
    savePrefs(next);
  };

  const stop = useCallback(() => {
    const s = signal.current;
    if (!s) return;
    s.stop = true;
    signal.current = null;
    // The answer shown so far stays; nothing of the turn is written after it.
    keepStopped(jobIdOf("chat", jobOf.current), pendingLive.current);
    pendingLive.current = "";
    setState("cancelled");
    setLive(null);
    void abortJob(jobOf.current);
  }, []);

  // Closing (or unmounting) stops the turn that runs and throws a dictation away.
  useEffect(() => {
    if (open) return;
    stop();
    cancelDictation();
  }, [open, stop, cancelDictation]);
  useEffect(() => stop, [stop]);

  useEffect(() => {
    if (!open) return;
    const active = document.activeElement;
    if (!active || active === document.body || active.closest("[data-shell-head]")) input.current?.focus();
    // A known program is started once per opening; a failed start waits for the user.
    if (needsEngine(model) && !engineStartError())
      void refreshEngine().then((now) => (now?.exe && !now.running && !engineStartError() ? ensureEngine(model) : null)).catch(() => undefined);
  }, [open, model]);

  // With the bridge on in the settings, the panel learns the add-on's facts once it opens.
  const bridgeOn = section.bridge.on;
  const bridgePort = section.bridge.port;
  useEffect(() => {
    if (open && bridgeOn && blenderLink().status === "off") void connectBlender(bridgePort);
  }, [open, bridgeOn, bridgePort]);

  const count = chat?.msgs.length ?? 0;
  useEffect(() => {
    list.current?.scrollTo({ top: list.current.scrollHeight });
  }, [count, live]);

  // The live text follows the open chat.
  useEffect(() => setLive((l) => (busy ? l : null)), [section.openId, busy]);

  const send = async () => {
    if (busy || !model || caps?.unavailable || dictation.holding) return;
    const body = text.trim();
    if (!body && files.length === 0) return;
    if (needsEngine(model) && !engineStatus()?.running && files.length === 0) {
      const check = await llmApi.llamaCheckPath(body).catch(() => null);
      if (check?.is_path) {
        setText("");
        await invokeSetPath(check.exe);
        return;
      }
    }
    const sent = caps?.textOnly ? [] : files;
    dictation.clearCost();
    setText("");
    setFiles([]);
    const s: TurnSignal = { stop: false };
    signal.current = s;
    setState("busy");
    setLive("");
    pendingLive.current = "";
    try {
      let chatId = section.openId && findChat(section, section.openId) ? section.openId : null;
      chatId ??= updateAssistant((x) => newChat(x, Date.now()))?.openId ?? null;
      jobOf.current = chatId ? chatJob(chatId) : "";
      const named = ((appStore.getState().data?.settings ?? {}) as Rec).llmServer;
      const answering = await servedNow(model, named);
      await engineForTurn(answering);
      if (s.stop) throw new Error("");
      // The address as the server answers now, not as the last render knew it.
      const baseUrl = answering.kind === "local" ? engineUrl(named) : "";
      await sendTurn(body, sent, { model: answering, baseUrl, tone: setup.tone, selfRun: setup.selfRun, engineCtx: setup.engineCtx, extraTools: tools ?? [] }, {
        signal: s,
        onStream: (t) => {
          // One render a frame, however many pieces arrive in it.
          pendingLive.current = t;
          if (liveFrame.current !== null) return;
          liveFrame.current = requestAnimationFrame(() => {
            liveFrame.current = null;
            if (!s.stop) setLive(pendingLive.current);
          });
        },
        onAssistant: (id, streamed) => {
          if (!s.stop) {
            setTypingId(streamed ? null : id);
            setLive("");
          }
        },
        onGiveBack: (backText, backFiles) => {
          setText((now) => (now ? now : backText));
          setFiles((now) => (now.length ? now : backFiles));
        },
      });
    } catch (e) {
      if (!s.stop) {
        toast(messageOf(e));
        setText((now) => now || body);
      }
    }
    if (signal.current === s) {
      signal.current = null;
      setState("idle");
      setLive(null);
    }
  };

  // Read afresh: a row keeps the handler of the render it was drawn in.
  const deleteMsgs = (msgId: string, withReplies: boolean) => {
    const now = sectionOf(appStore.getState().data);
    const chat = findChat(now, now.openId);
    if (!chat || signal.current) return;
    const ids = [msgId, ...(withReplies ? repliesOf(chat, msgId) : [])];
    const record = messagesRecord(now, chat.id, ids);
    updateAssistant((s) => deleteMessages(s, chat.id, ids));
    setUndo((u) => pushRecord(u, record));
    toast(ids.length === 1 ? t("panel.msg_deleted") : t("panel.msgs_deleted", { v0: ids.length }), record ? { label: t("panel.undo"), run: () => undoLast(record) } : null);
  };

  const undoLast = (record?: UndoRecord) => {
    const r = record ?? undo.at(-1);
    if (!r) return;
    updateAssistant((s) => restore(s, r));
    setUndo((u) => u.filter((x) => x !== r));
    toast(t("panel.restored"));
  };

  // A card waits for the user; running its code holds the panel busy like a turn.
  const codeCard = async (msgId: string, ask: Message["ask"], run: boolean) => {
    const now = sectionOf(appStore.getState().data);
    const chatId = now.openId;
    if (!chatId || ask?.kind !== "code" || signal.current) return;
    if (!run) return skipCode(chatId, msgId);
    const s: TurnSignal = { stop: false };
    signal.current = s;
    setState("busy");
    await runCode(chatId, msgId, ask.code, now.bridge.port);
    if (signal.current === s) {
      signal.current = null;
      setState("idle");
    }
  };

  // A pick is stored in the card; the press runs the registered generation.
  const genCard = async (msgId: string, fields: Partial<GenAsk> | null) => {
    const chatId = sectionOf(appStore.getState().data).openId;
    const msg = chatId ? findChat(sectionOf(appStore.getState().data), chatId)?.msgs.find((m) => m.id === msgId) : null;
    if (!chatId || msg?.ask?.kind !== "gen" || signal.current) return;
    if (fields) {
      updateAssistant((s) => updateMessage(s, chatId, msgId, { ask: { ...msg.ask!, ...fields } as GenAsk }, Date.now()));
      return;
    }
    const run = genRunner();
    if (!run || genStep(msg.ask) !== "ready") return;
    const s: TurnSignal = { stop: false };
    signal.current = s;
    setState("busy");
    await runGen(chatId, msgId, msg.ask, run);
    if (signal.current === s) {
      signal.current = null;
      setState("idle");
    }
  };

  // Not behind the panel's busy gate: the run being cancelled holds it.
  const genCancel = (msgId: string) => {
    const chatId = sectionOf(appStore.getState().data).openId;
    const msg = chatId ? findChat(sectionOf(appStore.getState().data), chatId)?.msgs.find((m) => m.id === msgId) : null;
    if (!chatId || msg?.ask?.kind !== "gen") return;
    void cancelGen(chatId, msgId, msg.ask, cancelCardJob);
  };

  const [asking, setAsking] = useState<Chat | null>(null);
  const removeChat = (c: Chat) => {
    setAsking(null);
    const record = chatsRecord(section, [c.id]);
    updateAssistant((s) => {
      const next = deleteChat(s, c.id);
      return next.openId ? next : { ...next, openId: chatsByRecency(next)[0]?.id ?? null };
    });
    setUndo((u) => pushRecord(u, record));
    toast(t("panel.chat_deleted", { v0: chatTitle(c) }), record ? { label: t("panel.undo"), run: () => undoLast(record) } : null);
  };

  const startNew = () => {
    if (busy) return;
    // The new chat answers with the model the user chose, not the default.
    updateAssistant((s) => newChat(s, Date.now(), null, chatModelId(s)));
    setState("idle");
    input.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      const field = target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable);
      if (e.key === "Escape" && (!field || target === input.current)) {
        e.preventDefault();
        onClose();
      } else if ((e.ctrlKey || e.metaKey) && e.code === "KeyZ" && !field && undo.length) {
        e.preventDefault();
        undoLast();
      }
    };
    const onNewChat = () => startNew();
    window.addEventListener("keydown", onKey);
    window.addEventListener(ASSISTANT_NEW_CHAT, onNewChat);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(ASSISTANT_NEW_CHAT, onNewChat);
    };
  });

  const onDrag = (e: React.MouseEvent) => {
    if (full || compact || e.button !== 0) return;
    e.preventDefault();
    const right = window.innerWidth;
    const move = (ev: MouseEvent) => setPrefs((p) => ({ ...p, width: clamp(right - ev.clientX, WIDTH_MIN, WIDTH_MAX) }));
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      setPrefs((p) => {
        savePrefs(p);
        return p;
      });
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  if (!open) return null;
  const persona = t("ai.name");
  const canSend = !busy && !dictation.holding && model !== null && !caps?.unavailable && (text.trim() !== "" || files.length > 0);
  const placeholder = !model ? t("panel.ph_none") : needsEngine(model) && !engineStatus()?.exe ? t("panel.ph_engine") : t("panel.ph");
  const budget = chat && model
    ? contextBudget({
        msgs: historyOf(chat, caps?.textOnly === true),
        fold: chat.fold,
        model: caps,
        fallback: contextFallback(model, setup.engineCtx),
        system: systemText({ hasTools: registeredTools().length + (tools?.length ?? 0) > 0, tone: setup.tone }),
        used: chat.ctxUsed,
      })
    : null;
  const userIdsWithReplies = new Set(chat ? chat.msgs.filter((m) => m.role === "user" && repliesOf(chat, m.id).length > 0).map((m) => m.id) : []);
  // Above the areas' own floating layers, which live at the top of the page.
  return createPortal(
    <aside
      className="qn-assistant"
      data-assistant-panel
      data-state={state}
      data-full={full ? "" : undefined}
      data-compact={compact ? "" : undefined}
      style={full || compact ? undefined : { width: prefs.width }}
    >
      {!full && !compact && <div className="qn-as-drag" title={t("panel.drag_tip")} onMouseDown={onDrag} />}
      <header className="qn-as-head">
        <span className="qn-as-mark">✦</span>
        <span className="qn-as-name">{persona}</span>
        <span className="qn-as-title" data-chat-title>{chat ? chatTitle(chat) : t("panel.new_conv")}</span>
        <button type="button" title={t("panel.new_chat_tip", { v0: "Ctrl+Alt+Shift+N" })} onClick={startNew} disabled={busy} data-assistant-new>
          ＋
        </button>
        <button type="button" title={t(voice ? "voice.mode_off" : "voice.mode_on")} aria-pressed={voice} onClick={() => {
            if (!voice) dictation.cancel();
            setVoice(!voice);
          }} data-assistant-voice={voice ? "on" : "off"}>
          {voice ? "✎" : "🎙"}
        </button>
        {!compact && (
          <button type="button" title={t(full ? "panel.side_tip" : "panel.full_tip")} onClick={() => changePrefs({ full: !prefs.full })}>
            {full ? "⤡" : "⤢"}
          </button>
        )}
        <span className="qn-chip-wrap">
          <button type="button" title={t("panel.menu_tip")} onClick={() => setMenu(!menu)} data-assistant-menu>
            ⋯
          </button>
          {menu && (
            <div className="qn-as-menu qn-as-menu--right" role="menu" onMouseLeave={() => setMenu(false)}>
              <div className="qn-as-menu-head">{t("panel.how")}</div>
              <button
                type="button"
                role="menuitemcheckbox"
                aria-checked={setup.selfRun}
                title={setup.selfRun ? t("panel.self_on_tip", { v0: persona, v1: 5 }) : t("panel.self_off_tip")}
                onClick={() => setSetting("assistantSelfRun", !setup.selfRun)}
              >
                {t(setup.selfRun ? "panel.self_on" : "panel.self_off")}
              </button>
              <div className="qn-as-menu-head">{t("panel.this_chat")}</div>
              {full && (
                <button type="button" onClick={() => changePrefs({ outline: !prefs.outline })}>
                  {t(prefs.outline ? "panel.list_hide" : "panel.list_show")}
                </button>
              )}
              <button
                type="button"
                data-assistant-pdf
                title={t("panel.pdf_tip")}
                disabled={exporting || !chat || !chat.msgs.some((m) => m.role === "user" || m.role === "assistant")}
                onClick={() => {
                  if (!chat) return;
                  setMenu(false);
                  setExporting(true);
                  void exportChat(chat, onReveal).finally(() => setExporting(false));
                }}
              >
                {t("panel.pdf")}
              </button>
            </div>
          )}
        </span>
        <button type="button" title={t("panel.close_tip")} onClick={onClose} data-assistant-close>
          ✕
        </button>
      </header>
      <div className="qn-as-chips">
        <ModelPicker model={model} list={setup.list} onSettings={() => onOpenSettings?.("ai")} />
        {!compact && <ToneChip tone={setup.tone} />}
        {!compact && genModels.length > 0 && <GenDefaultsChip raw={(appStore.getState().data?.settings as Rec | undefined)?.genDefault} models={genModels} />}
        {section.bridge.on && <BlenderChip link={link} chat={chat} port={section.bridge.port} model={model} onSettings={() => onOpenSettings?.("ai")} />}
      </div>
      <div className="qn-as-body">
        {full && prefs.outline && (
          <div className="qn-as-side" style={{ width: prefs.side }}>
            <ChatList section={section} onOpen={(id) => updateAssistant((s) => ({ ...s, openId: id }))} onNew={startNew} onDelete={setAsking} />
          </div>
        )}
        {asking && (
          <div className="qn-as-ask" role="alertdialog" data-assistant-ask>
            <p>{t("panel.ask_delete", { v0: chatTitle(asking) })}</p>
            <button type="button" className="qn-as-ask-yes" onClick={() => removeChat(asking)}>
              {t("panel.delete")}
            </button>
            <button type="button" onClick={() => setAsking(null)}>
              {t("panel.cancel")}
            </button>
          </div>
        )}
        <div className="qn-as-main">
          {!model && (
            <div className="qn-as-notset" data-assistant-not-set>
              <strong>{persona}</strong> {t("panel.not_set")}
              <p>{t("panel.not_set_body")}</p>
              <button type="button" onClick={() => onOpenSettings?.("ai")}>
                {t("panel.settings_btn")} {persona}
              </button>
            </div>
          )}
          {voice ? (
            <VoicePanel conv={conv.current} persona={persona} />
          ) : (
            <>
            <div className="qn-as-msgs" ref={list} data-assistant-drop {...dropProps}>
              {(!chat || !chat.msgs.some((m) => m.role === "user" || m.role === "assistant")) && !busy && (
                <div className="qn-as-empty">
                  <p>{t("panel.empty")}</p>
                  <p className="qn-dim">{t("panel.empty_what", { v0: persona })}</p>
                  <p className="qn-dim">{t("panel.empty_examples")}</p>
                </div>
              )}
              {chat?.msgs.map((m) => (
                <MessageView
                  key={m.id}
                  msg={m}
                  typing={m.id === typingId}
                  busy={busy}
                  persona={persona}
                  hasReplies={userIdsWithReplies.has(m.id)}
                  onDelete={(withReplies) => deleteMsgs(m.id, withReplies)}
                  trust={trust}
                  onCode={(run) => void codeCard(m.id, m.ask, run)}
                  onGen={(fields) => void genCard(m.id, fields)}
                  onGenCancel={() => genCancel(m.id)}
                  genReady={genRunner() !== null}
                  onReveal={onReveal}
                />
              ))}
              {busy && live !== null && <LiveAnswer text={live} persona={persona} />}
            </div>
            {model && needsEngine(model) && <EngineHint model={model} onSettings={() => onOpenSettings?.("ai")} />}
            {budget?.hint && (
              <div className="qn-as-hint" data-assistant-hint>
                <span>{t("panel.ctx_hint")}</span>
                <button type="button" onClick={startNew} disabled={busy}>
                  {t("panel.new_chat")}
                </button>
              </div>
            )}
            <Composer
              text={text}
              files={files}
              busy={busy}
              canSend={canSend}
              textOnly={caps?.textOnly === true}
              placeholder={placeholder}
              server={model?.kind === "server"}
              onText={setText}
              onFiles={setFiles}
              onPasteFiles={(pasted) => void attachDropped(pasted)}
              warning={pictureWarning(files, model)}
              status={<ChatStatus cost={chat?.cost ?? null} budget={budget} modelLabel={model?.label ?? ""} />}
              onSend={() => void send()}
              onStop={stop}
              onError={(m) => toast(m)}
              mic={dictation.mic}
              dictationBar={dictation.bar}
              dictationCost={dictation.cost}
              readOnly={dictation.phase === "transcribing" || dictation.phase === "failed"}
              inputRef={input}
            />
            </>
          )}
        </div>
      </div>
    </aside>,
    document.body,
  );
}

async function invokeSetPath(exe: string): Promise<void> {
  try {
    setSetting("llamaPath", exe);
    await setEnginePath(exe, (appStore.getState().data?.settings ?? {}) as Rec);
  } catch (e) {
    toast(messageOf(e));
  }
}
