// Quick AI requests: one tool-less model call for the AI buttons of other
// areas. The model side (choosing the model, starting the local engine,
// the call itself) arrives with the assistant; until then every request
// fails with the text that there is nothing to answer with, and no button
// counts as ready. End-to-end tests may stand in for the two requests in
// automation mode only.
import { isAutomation } from "../core/bridge";
import type { KestrixDocument } from "../core/model/types";
import { t } from "../core/texts";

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

const noModel = (): Error => new Error(t("ai.err.no_model"));

export async function quickRequest(args: QuickRequestArgs): Promise<string> {
  const fake = stand()?.request;
  if (fake) return fake({ maxTokens: 2000, ...args });
  throw noModel();
}

export async function quickChat(args: QuickChatArgs): Promise<string> {
  const fake = stand()?.chat;
  if (fake) return fake({ maxTokens: 2000, ...args });
  throw noModel();
}

export function quickReady(): QuickReady {
  const fake = stand()?.ready;
  return fake ? fake() : { ready: false, setup: null };
}

const FENCE = /```(?:json)?/gi;

/** The JSON object inside a model answer: fences removed, the span from the first "{" to the last "}". */
export function jsonOf(text: string): unknown {
  const bare = text.replace(FENCE, "").trim();
  const from = bare.indexOf("{");
  const to = bare.lastIndexOf("}");
  return JSON.parse(from >= 0 && to > from ? bare.slice(from, to + 1) : bare);
}
