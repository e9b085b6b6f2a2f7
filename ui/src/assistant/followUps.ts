// The cheap requests after a successful turn: a title for a new chat, the
// facts worth remembering every third message, and a digest of a long chat.
// Each one's failure is ignored: the turn stands as it was.
import { t } from "../core/texts";
import { conversation, cutText, findChat, mergeMemory, needsDigest, patchChat, sectionOf, updateAssistant, type Chat } from "./chats";
import type { ChatModel } from "./models";
import { digestPrompt, factsPrompt } from "./prompt";
import { askOnce } from "./turn";
import { appStore } from "../core/store";

export type Ask = (a: { model: ChatModel; baseUrl: string; system: string; text: string; maxTokens?: number }) => Promise<string>;

export function transcript(chat: Chat): string {
  return conversation(chat.msgs)
    .map((m) => `${m.role === "user" ? t("turn.human") : t("ai.name")}: ${m.text}`)
    .join("\n");
}

const EDGE_QUOTES = /^["'«»„“”\s]+|["'«»„“”.\s]+$/gu;

/** The first non-empty line without quotes or a final dot, at most 48 characters. */
export function titleOf(answer: string): string {
  const line = answer.split("\n").map((l) => l.trim()).find((l) => l !== "") ?? "";
  const bare = line.replace(EDGE_QUOTES, "");
  return [...bare].length > 48 ? `${[...bare].slice(0, 47).join("")}…` : bare;
}

/** The answer's lines as facts: bullets and numbering gone, too short, too long and heading lines dropped. */
export function factsOf(answer: string): string[] {
  return answer
    .split("\n")
    .map((l) => l.trim().replace(/^(?:[-*•–—]\s*|\d+[.)]\s*)/u, "").trim())
    .filter((l) => [...l].length > 2 && [...l].length < 240 && !l.endsWith(":"))
    .slice(0, 12);
}

const chatNow = (id: string): Chat | null => findChat(sectionOf(appStore.getState().data), id);

export async function runFollowUps(chatId: string, model: ChatModel, baseUrl: string, ask: Ask = askOnce): Promise<void> {
  const quiet = async (job: () => Promise<void>) => {
    try {
      await job();
    } catch {
      // a follow-up that fails changes nothing
    }
  };
  await quiet(async () => {
    const chat = chatNow(chatId);
    if (!chat || chat.title) return;
    const title = titleOf(await ask({ model, baseUrl, system: t("turn.title_prompt"), text: transcript(chat), maxTokens: 64 }));
    if (title) updateAssistant((s) => patchChat(s, chatId, { title }));
  });
  await quiet(async () => {
    const chat = chatNow(chatId);
    const users = chat ? chat.msgs.filter((m) => m.role === "user").length : 0;
    if (!chat || users === 0 || users % 3 !== 0) return;
    const facts = factsOf(await ask({ model, baseUrl, system: factsPrompt(), text: transcript(chat), maxTokens: 400 }));
    if (facts.length) updateAssistant((s) => ({ ...s, memory: mergeMemory(s.memory, facts, Date.now()) }));
  });
  await quiet(async () => {
    const chat = chatNow(chatId);
    if (!chat || !needsDigest(chat)) return;
    const text = cutText((await ask({ model, baseUrl, system: digestPrompt(), text: transcript(chat), maxTokens: 400 })).trim(), 700);
    if (!text) return;
    const n = conversation(chatNow(chatId)?.msgs ?? chat.msgs).length;
    updateAssistant((s) => patchChat(s, chatId, { digest: { text, n, at: Date.now() } }));
  });
}
