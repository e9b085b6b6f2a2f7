// One turn of the assistant: the model is called in a loop that runs the
// tools it asks for, and every step goes into the chat as it happens. The
// loop has a ceiling of steps, stops on a call repeated three times in a
// row, waits out one short "too many requests", and with self-run lets the
// model carry on by itself a few times.
import { messageOf } from "../core/native/errors";
import { llmApi, type LlmMessage, type LlmReply, type LlmReq, type LlmToolCall } from "../core/native/llm";
import { t } from "../core/texts";
import type { Attachment, Message } from "./chats";
import { withClaim } from "./claim";
import type { ChatModel } from "./models";
import { acceptOffer } from "./paid";
import { AggError, toAggError } from "./paidErrors";
import { setBalance, setRate } from "./paidMoney";
import { spendAdd } from "./spend";
import { runTool, toolSpec, type ToolDef, type ToolResult } from "./tools";

export { streamClear, streamSubscribe } from "./stream";
export { spendAdd, spendBegin, spendTake } from "./spend";
export { withClaim } from "./claim";

export const MAX_STEPS = 60;
export const STEP_PAUSE_MS = 700;
export const POLL_MS = 150;
export const SELF_RUNS = 5;
export const REPEATS = 3;
export const DONE_WORD = "ГОТОВО";
export const STOPPED = "остановлено";

export interface TurnSignal {
  stop: boolean;
}

/** Waits `ms` in slices; false when the stop flag ended the wait. */
export type Wait = (ms: number, signal: TurnSignal) => Promise<boolean>;

export const realWait: Wait = async (ms, signal) => {
  const end = Date.now() + ms;
  while (!signal.stop) {
    const left = end - Date.now();
    if (left <= 0) return true;
    await new Promise((r) => setTimeout(r, Math.min(POLL_MS, left)));
  }
  return false;
};

export interface CallArgs {
  model: ChatModel;
  baseUrl: string;
  system: string;
  messages: readonly LlmMessage[];
  tools?: readonly ToolDef[];
  maxTokens?: number;
  think?: boolean;
  temperature?: number;
  job?: string;
}

export interface CallReply {
  text: string;
  calls: LlmToolCall[];
  charged: number;
  left: number;
  truncated: boolean;
  tokensIn: number;
  tokensOut: number;
}

export function llmRequest(a: CallArgs): LlmReq {
  const local = a.model.kind === "local";
  return {
    kind: local ? "local" : "server",
    job: a.job ?? "",
    model: local ? (a.model.served?.name ?? a.model.file ?? "") : a.model.id,
    base_url: local ? a.baseUrl : "",
    system: a.system,
    messages: a.messages,
    tools: a.tools && a.tools.length ? a.tools.map(toolSpec) : null,
    max_tokens: a.maxTokens ?? 0,
    temperature: a.temperature ?? 0,
    think: a.think ?? true,
    model_id: local ? (a.model.modelId ?? "") : "",
    weights_file: local ? (a.model.file ?? "") : "",
    claim: "",
  };
}

/** A failure with a service code stays a service error; any other keeps its text (a coded one's message, not its JSON). */
function callFailure(e: unknown): Error {
  const coded = toAggError(e);
  if (coded.code !== 0) return coded;
  return new Error(messageOf(e) === "" ? "" : coded.message);
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export async function callModel(a: CallArgs): Promise<CallReply> {
  if (a.model.kind === "server") {
    try {
      await acceptOffer();
    } catch {
      throw new AggError(451, "legal:offer");
    }
  }
  const req = llmRequest(a);
  let reply: LlmReply;
  try {
    reply = req.job ? await withClaim((claim) => llmApi.chat({ ...req, claim }), undefined) : await llmApi.chat(req);
  } catch (e) {
    throw callFailure(e);
  }
  const left = num(reply.left);
  if (left > 0) setBalance(left);
  setRate(reply.token_rate_kopecks);
  const charged = num(reply.charged);
  const tokensIn = num(reply.tokens_in);
  const tokensOut = num(reply.tokens_out);
  const named = typeof reply.tokens_charged === "number" ? reply.tokens_charged : null;
  spendAdd(charged, { free: a.model.pays === "nano" && named === null, tokens: named, tokensIn, tokensOut });
  return {
    text: typeof reply.text === "string" ? reply.text : "",
    calls: Array.isArray(reply.calls) ? reply.calls : [],
    charged,
    left,
    truncated: reply.truncated === true,
    tokensIn,
    tokensOut,
  };
}

export async function askOnce(a: { model: ChatModel; baseUrl: string; system: string; text: string; maxTokens?: number }): Promise<string> {
  const reply = await callModel({
    model: a.model,
    baseUrl: a.baseUrl,
    system: a.system,
    messages: [{ role: "user", text: a.text }],
    maxTokens: a.maxTokens ?? 512,
    think: false,
  });
  return reply.text.trim();
}

/** Whether the model answered the self-check with the done word alone. */
export function isDoneWord(text: string): boolean {
  const bare = text
    .trim()
    .replace(/^["'«»„“”\s]+/u, "")
    .replace(/["'«»„“”.!\s]+$/u, "");
  return bare.toUpperCase() === DONE_WORD;
}

/** Name and arguments with sorted keys, each as key=JSON. */
export function callSignature(call: LlmToolCall): string {
  const args = call.args && typeof call.args === "object" && !Array.isArray(call.args) ? (call.args as Record<string, unknown>) : {};
  const keys = Object.keys(args).sort();
  return `${call.name}:${keys.map((k) => `${k}=${JSON.stringify(args[k])}`).join(",")}`;
}

export type TurnEvent = Omit<Partial<Message>, "id" | "at"> & { role: Message["role"]; text: string };

export interface TurnArgs {
  model: ChatModel;
  baseUrl: string;
  system: string;
  history: readonly LlmMessage[];
  tools: readonly ToolDef[];
  signal: TurnSignal;
  onEvent: (event: TurnEvent) => void;
  job: string;
  selfRun: boolean;
  maxSteps?: number;
  wait?: Wait;
  call?: (a: CallArgs) => Promise<CallReply>;
}

export interface TurnResult {
  ok: boolean;
  error?: string;
  err?: unknown;
  charged: number;
  use?: { tokens: number };
}

const note = (text: string, tool: string, more: Partial<TurnEvent> = {}): TurnEvent => ({ role: "note", text, tool, ...more });

/** What goes back to the model of a tool's result: no picture bytes, no shot request. */
function forModel(result: ToolResult): unknown {
  const { see: _see, ...rest } = result;
  if (typeof rest.pic === "string") rest.pic = t("turn.pic_shown");
  return rest;
}

function chatNote(tool: ToolDef | undefined, name: string, result: ToolResult): TurnEvent | null {
  const title = tool?.title ?? t("turn.calling", { v0: name });
  if (result.ask !== undefined) {
    const failed = result.askDone !== undefined && !result.ok;
    return note(result.askNote ?? t("turn.ask_note"), name, {
      ask: result.ask as NonNullable<Message["ask"]>,
      ...(result.askDone ? { askDone: result.askDone } : {}),
      ...(failed ? { err: true as const } : {}),
    });
  }
  if (!result.ok) return note(t("turn.tool_failed", { v0: result.error ?? "" }), name, { err: true });
  if (result.pic !== undefined || result.ref !== undefined || result.file !== undefined) {
    return note(t("turn.tool_done", { v0: title }), name, {
      ...(result.ref ? { ref: result.ref } : {}),
      ...(typeof result.pic === "string" ? { pic: result.pic } : {}),
      ...(result.file ? { files: [result.file as Attachment] } : {}),
    });
  }
  return null;
}

export async function runTurn(a: TurnArgs): Promise<TurnResult> {
  const wait = a.wait ?? realWait;
  const call = a.call ?? callModel;
  const maxSteps = Math.min(a.maxSteps ?? MAX_STEPS, MAX_STEPS);
  const work: LlmMessage[] = [...a.history];
  let charged = 0;
  let use: { tokens: number } | undefined;
  let waitedRate = false;
  let selfRuns = 0;
  let lastSig = "";
  let sigRun = 0;
  const stopped = (): TurnResult => ({ ok: false, error: STOPPED, charged, ...(use ? { use } : {}) });
  const done = (more: Partial<TurnResult> = {}): TurnResult => ({ ok: true, charged, ...(use ? { use } : {}), ...more });

  for (let step = 0; step < maxSteps; ) {
    if (a.signal.stop) return stopped();
    if (step > 0 && !(await wait(STEP_PAUSE_MS, a.signal))) return stopped();
    let reply: CallReply;
    try {
      reply = await call({ model: a.model, baseUrl: a.baseUrl, system: a.system, messages: work, tools: a.tools, job: a.job });
    } catch (e) {
      if (a.signal.stop) return stopped();
      const coded = e instanceof AggError ? e : null;
      const seconds = coded?.retryAfterSeconds ?? 0;
      if (coded?.code === 429 && seconds >= 1 && seconds <= 60 && !waitedRate) {
        waitedRate = true;
        a.onEvent(note(t("turn.rate_wait", { v0: seconds }), "rate"));
        if (!(await wait(seconds * 1000, a.signal))) return stopped();
        continue;
      }
      return { ok: false, error: messageOf(e), err: e, charged, ...(use ? { use } : {}) };
    }
    step += 1;
    if (a.signal.stop) return stopped();
    work.push({ role: "assistant", text: reply.text, calls: reply.calls });
    const doneWord = isDoneWord(reply.text);
    if (reply.text.trim() !== "" && !doneWord) a.onEvent({ role: "assistant", text: reply.text });
    charged += reply.charged;
    if (reply.tokensIn > 0) use = { tokens: reply.tokensIn + reply.tokensOut };

    if (reply.calls.length === 0) {
      if (!a.selfRun || doneWord) return done();
      if (selfRuns >= SELF_RUNS) {
        a.onEvent(note(t("turn.self_limit", { v0: SELF_RUNS }) + t("turn.self_limit2"), "self"));
        return done();
      }
      selfRuns += 1;
      a.onEvent(note(t("turn.self_next", { v0: selfRuns, v1: SELF_RUNS }), "self"));
      work.push({ role: "user", text: t("turn.self_check") + t("turn.self_check2", { v0: DONE_WORD }) + t("turn.self_check3") });
      continue;
    }

    for (const c of reply.calls) {
      if (a.signal.stop) return stopped();
      const sig = callSignature(c);
      sigRun = sig === lastSig ? sigRun + 1 : 1;
      lastSig = sig;
      if (sigRun >= REPEATS) {
        return { ok: false, error: t("turn.looped", { v0: REPEATS }) + t("turn.looped2"), charged, ...(use ? { use } : {}) };
      }
      const tool = a.tools.find((x) => x.name === c.name);
      a.onEvent(note(`${tool?.title ?? t("turn.calling", { v0: c.name })}…`, c.name));
      const result = await runTool(a.tools, c.name, c.args, t("turn.no_tool", { v0: c.name }));
      if (a.signal.stop) return stopped();
      work.push({ role: "tool", id: c.id, name: c.name, result: forModel(result) });
      if (result.see?.path) {
        const shot: Attachment = { id: `shot-${c.id}`, name: result.see.name ?? "снимок.png", path: result.see.path, kind: "image", bridgeShot: true };
        work.push({ role: "user", text: t("turn.shot"), files: [shot] });
      }
      const shown = chatNote(tool, c.name, result);
      if (shown) a.onEvent(shown);
    }
  }
  return { ok: false, error: t("turn.ceiling", { v0: maxSteps }) + t("turn.ceiling2"), charged, ...(use ? { use } : {}) };
}
