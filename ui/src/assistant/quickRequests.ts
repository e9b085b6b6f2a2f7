// Quick AI requests: one tool-less model call for the AI buttons of other
// areas. The model is chosen by the user's AI mode rather than by a chat:
// the cloud, the local model, or the cloud while there is balance and the
// local model after. End-to-end tests may stand in for the requests in
// automation mode only.
import { isAutomation } from "../core/bridge";
import type { KestrixDocument, Rec } from "../core/model/types";
import { appStore } from "../core/store";
import { t } from "../core/texts";
import { historyTokens } from "./chats";
import { engineForTurn, engineUrl, installedIds } from "./engine";
import { availableModels, contextFallback, DEFAULT_MODEL, type ChatModel } from "./models";
import { knownBalance } from "./paidMoney";
import { quickModeOf, type QuickMode } from "./quickMode";
import { callModel } from "./turn";

export interface QuickMessage {
  role: "user" | "assistant";
  text: string;
  files?: readonly string[];
}

export interface QuickRequestArgs {
  data?: KestrixDocument | null;
  system: string;
  text: string;
  maxTokens?: number;
}

export interface QuickChatArgs {
  data?: KestrixDocument | null;
  system: string;
  messages: readonly QuickMessage[];
  maxTokens?: number;
}

export interface QuickReady {
  ready: boolean;
  setup: unknown;
}

interface Stand {
  request?: (args: QuickRequestArgs) => Promise<string>;
  chat?: (args: QuickChatArgs) => Promise<string>;
  ready?: () => QuickReady;
}

/** What automation-mode tests put in place of the model; nothing otherwise. */
function stand(): Stand | null {
  if (!isAutomation() || typeof window === "undefined") return null;
  const hook = window.__qnTest as unknown as { quick?: Stand } | undefined;
  return hook?.quick ?? null;
}

type Mode = QuickMode;

/**
 * The model of a quick request in this mode, or null when there is none to
 * answer with. A model picked in an AI dialog stands for its side: a server
 * one for the cloud, a local one for the local side.
 */
export function quickModel(mode: Mode, list: readonly ChatModel[], balance: number | null, picked: unknown = null): ChatModel | null {
  const chosen = typeof picked === "string" ? list.find((m) => m.id === picked) : undefined;
  const cloud = (chosen?.kind === "server" ? chosen : list.find((m) => m.id === DEFAULT_MODEL)) ?? null;
  const local = (chosen?.kind === "local" ? chosen : list.find((m) => m.kind === "local")) ?? null;
  if (mode === "cloud") return cloud;
  if (mode === "local") return local;
  if (balance !== null && balance <= 0 && local) return local;
  return cloud ?? local;
}

/**
 * The settings once the user picks a model in an AI dialog. A pick the mode
 * would not answer with (a local model while auto still goes to the cloud)
 * moves the mode to the pick's side, so the dialog answers with what it shows.
 */
export function withPickedModel<S extends object>(settings: S, picked: ChatModel, list: readonly ChatModel[], balance: number | null): S {
  const next: S = { ...settings, aiQuickModel: picked.id };
  if (quickModel(quickModeOf(settings as Rec), list, balance, picked.id)?.id === picked.id) return next;
  return { ...next, aiQuickMode: picked.kind === "local" ? "local" : "cloud" };
}

const settingsOf = (data: KestrixDocument | null | undefined): Rec | null =>
  ((data ?? appStore.getState().data)?.settings as Rec | undefined) ?? null;

function chosen(data: KestrixDocument | null | undefined): { mode: Mode; model: ChatModel | null } {
  const settings = settingsOf(data);
  const mode = quickModeOf(settings);
  return { mode, model: quickModel(mode, availableModels(installedIds()), knownBalance(), settings?.aiQuickModel) };
}

export const TRIM_SHARE = 0.55;

/** The messages within the budget: the oldest go two at a time (one when two remain), never the last. */
export function trimToBudget<M extends { text: string }>(messages: readonly M[], limit: number): M[] {
  let out = [...messages];
  if (limit <= 0) return out;
  const cap = Math.floor(limit * TRIM_SHARE);
  while (out.length > 1 && historyTokens(out) > cap) out = out.slice(out.length > 2 ? 2 : 1);
  return out;
}

async function ask(data: KestrixDocument | null | undefined, system: string, messages: readonly QuickMessage[], maxTokens: number): Promise<string> {
  const { mode, model } = chosen(data);
  if (!model) throw new Error(t(mode === "local" ? "quick.local_missing" : "ai.err.no_model"));
  await engineForTurn(model);
  const kept = trimToBudget(messages, contextFallback(model, 0));
  const reply = await callModel({
    model,
    baseUrl: model.kind === "local" ? engineUrl(settingsOf(data)?.llmServer) : "",
    system,
    messages: kept.map((m) => ({ role: m.role, text: m.text })),
    maxTokens,
    think: false,
    temperature: 0.6,
  });
  const text = reply.text.trim();
  if (!text) throw new Error(t(reply.truncated ? "quick.truncated" : "quick.empty"));
  return text;
}

export async function quickRequest(args: QuickRequestArgs): Promise<string> {
  const fake = stand()?.request;
  if (fake) return fake({ maxTokens: 2000, ...args });
  return ask(args.data, args.system, [{ role: "user", text: args.text }], args.maxTokens ?? 2000);
}

export async function quickChat(args: QuickChatArgs): Promise<string> {
  const fake = stand()?.chat;
  if (fake) return fake({ maxTokens: 2000, ...args });
  return ask(args.data, args.system, args.messages, args.maxTokens ?? 2000);
}

export function quickReady(): QuickReady {
  const fake = stand()?.ready;
  if (fake) return fake();
  const { model } = chosen(null);
  return { ready: model !== null, setup: model };
}

const FENCE = /```(?:json)?/gi;

/** The JSON object inside a model answer: fences removed, the span from the first "{" to the last "}". */
export function jsonOf(text: string): unknown {
  const bare = text.replace(FENCE, "").trim();
  const from = bare.indexOf("{");
  const to = bare.lastIndexOf("}");
  return JSON.parse(from >= 0 && to > from ? bare.slice(from, to + 1) : bare);
}
