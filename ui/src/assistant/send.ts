// Sending a turn from the panel: the user's message goes into the chat, the
// prompt is assembled (the history folded when it grows past the share of
// the context its model allows), the tool loop runs with every step written
// into the chat as it happens, and after it the follow-ups and the spend
// note. The chat is re-read before every write, so that nothing written
// while the loop runs is lost to a stale copy.
import { messageOf } from "../core/native/errors";
import { genApi } from "../core/native/gen";
import type { LlmMessage } from "../core/native/llm";
import { appStore } from "../core/store";
import { t } from "../core/texts";
import {
  addCostEntry,
  appendMessage,
  conversation,
  findChat,
  memoryText,
  newChat,
  patchChat,
  sectionOf,
  updateAssistant,
  type Attachment,
  type Chat,
} from "./chats";
import { current as currentContext } from "./context";
import { runFollowUps } from "./followUps";
import { contextFallback, type ChatModel } from "./models";
import { jobKey } from "./paid";
import { chatCaps } from "./paidCaps";
import { AggError, classify } from "./paidErrors";
import { ensureRate } from "./paidMoney";
import { applyFold, appendToLastUser, foldFor, foldThreshold, systemText, turnBlock, type PromptMessage, type Tone } from "./prompt";
import { historyTokens } from "./chats";
import { spendBegin, spendTake } from "./spend";
import { streamClear, streamSubscribe } from "./stream";
import { registeredTools, turnTools, type ToolDef } from "./tools";
import { beginToolTurn, mcpTurnTools } from "./tools/index";
import { runTurn, STOPPED, type TurnEvent, type TurnSignal } from "./turn";

export interface SendSetup {
  model: ChatModel;
  baseUrl: string;
  tone: Tone;
  selfRun: boolean;
  engineCtx?: number | null;
  extraTools?: readonly ToolDef[];
}

export interface SendHooks {
  signal: TurnSignal;
  /** The live text of the stream, "" when it is cleared. */
  onStream?: (text: string) => void;
  /** An assistant message stored; `streamed` when it arrived piece by piece. */
  onAssistant?: (messageId: string, streamed: boolean) => void;
  /** The user's text and files to put back into an empty composer after a failure. */
  onGiveBack?: (text: string, files: Attachment[]) => void;
}

export const chatJob = (chatId: string): string => jobKey("chat", chatId);

/** The user and assistant messages as the model reads them; attachments left out for a text-only model. */
export function historyOf(chat: Chat, textOnly: boolean): PromptMessage[] {
  return conversation(chat.msgs).map((m) => ({
    role: m.role as "user" | "assistant",
    text: m.text,
    ...(!textOnly && m.files?.length ? { files: m.files } : {}),
  }));
}

/** A new fold when the folded history's estimate passes the threshold of the limit; null otherwise. */
export function foldNeeded(chat: Chat, history: readonly PromptMessage[], limit: number, promptCache: boolean): Chat["fold"] | null {
  if (limit <= 0) return null;
  if (historyTokens(applyFold(history, chat.fold)) <= foldThreshold(limit, promptCache)) return null;
  const fold = foldFor(history, { digest: chat.digest?.text ?? "" });
  return fold ? { ...fold, at: Date.now() } : null;
}

const today = (): string => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

const chatNow = (id: string): Chat | null => findChat(sectionOf(appStore.getState().data), id);

// The service's own sentences for a request that got no answer, and for a call made without the account key.
const NO_LINK = /^(?:сервер недоступен|связь оборвалась): /u;
const NO_KEY = /^нет ключа учётной записи/u;

/** What a failed turn says in the chat; "" says nothing. */
export function failureText(error: unknown): string {
  const text = messageOf(error);
  if (NO_LINK.test(text)) return t("turn.no_link");
  if (!(error instanceof AggError) || error.code === 0) return text;
  if (error.code === 401 && NO_KEY.test(text)) return t("net.err.no_key");
  const c = classify(error);
  if (c.kind === "bug" || c.kind === "other") console.error("[agg] отказ:", error);
  return c.text;
}

function failureNote(chatId: string, error: unknown): void {
  const text = failureText(error);
  if (text) updateAssistant((s) => appendMessage(s, chatId, { role: "note", text, err: true }, Date.now()));
}

const READ_KINDS: ReadonlySet<string> = new Set(["pdf", "doc"]);

// The reader's reason without the library's English detail after it, and without a final dot.
function readerReason(why: string): string {
  const at = why.indexOf(": ");
  const head = at > 0 && !/\p{Script=Cyrillic}/u.test(why.slice(at + 2)) ? why.slice(0, at) : why;
  return head.replace(/[.\s]+$/u, "");
}

/**
 * The attached documents whose text cannot be read (a file named .pdf that
 * is none, a scan without a text layer): one note each, so that the user
 * knows the model sees only the name.
 */
export async function unreadNotes(files: readonly Attachment[], read: (path: string) => Promise<unknown> = genApi.readDocument): Promise<string[]> {
  const notes: string[] = [];
  for (const file of files) {
    if (!READ_KINDS.has(file.kind)) continue;
    const why = await read(file.path).then(() => null, (e: unknown) => readerReason(messageOf(e)) || t("turn.file_unread_why"));
    if (why !== null) notes.push(t("turn.file_unread", { v0: file.name, v1: why }));
  }
  return notes;
}

/** Runs one turn to its end; resolves when the chat is settled (the follow-ups go on in the background). */
export async function sendTurn(text: string, files: Attachment[], setup: SendSetup, hooks: SendHooks): Promise<{ ok: boolean; chatId: string }> {
  let section = sectionOf(appStore.getState().data);
  if (!findChat(section, section.openId)) section = updateAssistant((s) => newChat(s, Date.now())) ?? section;
  const chatId = section.openId!;
  updateAssistant((s) => appendMessage(s, chatId, { role: "user", text, ...(files.length ? { files } : {}) }, Date.now()));
  for (const note of await unreadNotes(files)) updateAssistant((s) => appendMessage(s, chatId, { role: "note", text: note, err: true }, Date.now()));

  const caps = setup.model.kind === "server" ? chatCaps(setup.model.id) : null;
  let chat = chatNow(chatId)!;
  const history = historyOf(chat, caps?.textOnly === true);
  // A file the model reads in this turn is outside text, wherever in the chat it was attached.
  beginToolTurn({ chatId, seeing: setup.model.vision !== "no" && caps?.textOnly !== true, outside: history.some((m) => (m.files?.length ?? 0) > 0) });
  const own = [...registeredTools(), ...(setup.extraTools ?? [])];
  const server = await mcpTurnTools(sectionOf(appStore.getState().data), new Set(own.map((x) => x.name)));
  const { on: tools, dormant } = turnTools([...own, ...server]);
  const limit = caps && caps.contextLimit > 0 ? caps.contextLimit : contextFallback(setup.model, setup.engineCtx);
  const fold = foldNeeded(chat, history, limit, caps?.promptCache === true);
  if (fold) {
    updateAssistant((s) => patchChat(s, chatId, { fold }));
    chat = chatNow(chatId)!;
  }
  const system = systemText({ hasTools: tools.length > 0, tone: setup.tone });
  const block = turnBlock({ date: today(), ctx: currentContext(), dormant, memory: memoryText(sectionOf(appStore.getState().data)), tools });
  const prompt = appendToLastUser(applyFold(history, chat.fold), block) as LlmMessage[];

  const job = chatJob(chatId);
  let live = "";
  const unsubscribe = streamSubscribe(job, (t) => {
    live = t;
    hooks.onStream?.(t);
  });
  spendBegin(chatId);
  const onEvent = (event: TurnEvent) => {
    if (hooks.signal.stop) return;
    const streamed = event.role === "assistant" && live.trim() !== "";
    const after = updateAssistant((s) => appendMessage(s, chatId, event, Date.now()));
    if (event.role === "assistant") {
      const stored = findChat(after ?? sectionOf(appStore.getState().data), chatId)?.msgs.at(-1);
      if (stored) hooks.onAssistant?.(stored.id, streamed);
      streamClear(job);
    }
  };
  const result = await runTurn({
    model: setup.model, baseUrl: setup.baseUrl, system, history: prompt, tools, signal: hooks.signal, onEvent, job, selfRun: setup.selfRun,
  }).catch((e: unknown) => ({ ok: false, error: messageOf(e), err: e, charged: 0 }) as Awaited<ReturnType<typeof runTurn>>);
  unsubscribe();
  if (result.use && result.use.tokens > 0) {
    const n = conversation(chatNow(chatId)?.msgs ?? []).length;
    updateAssistant((s) => patchChat(s, chatId, { ctxUsed: { tokens: result.use!.tokens, n, at: Date.now() } }));
  }
  streamClear(job);
  if (!result.ok && result.error !== STOPPED && !hooks.signal.stop) {
    failureNote(chatId, result.err ?? new Error(result.error ?? ""));
    hooks.onGiveBack?.(text, files);
  }
  void afterTurn(chatId, result.ok, setup);
  return { ok: result.ok, chatId };
}

/** What a stopped turn had shown of its answer stays in the chat, marked as stopped. */
export function keepStopped(chatId: string, text: string): void {
  if (!chatId || text.trim() === "") return;
  updateAssistant((s) => appendMessage(s, chatId, { role: "assistant", text, stopped: true }, Date.now()));
}

async function afterTurn(chatId: string, ok: boolean, setup: SendSetup): Promise<void> {
  if (ok) await runFollowUps(chatId, setup.model, setup.baseUrl);
  const spend = spendTake();
  if (!spend) return;
  if (!spend.free) await ensureRate().catch(() => null);
  updateAssistant((s) => addCostEntry(appendMessage(s, chatId, { role: "note", kind: "spend", text: "", spend }, Date.now()), chatId, "msgs", spend));
}
