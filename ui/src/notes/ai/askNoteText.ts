// The model call of the page's AI writing: a new text at the caret, or a
// rework of a fragment, through the assistant's quick request.
import { quickRequest } from "../../assistant";
import { appStore } from "../../core/store";
import { t, translate } from "../../core/texts";

export const FRAGMENT_MAX = 40_000;
export const ANSWER_TOKENS = 2000;

export interface NoteRequest {
  system: string;
  text: string;
}

/** The instruction and the user message of a request; an empty request fails. */
export function noteRequest(prompt: string, source: string): NoteRequest {
  const ask = prompt.trim();
  if (!ask) throw new Error(t("ai.empty_request"));
  if (source) return { system: t("ai.prompt.frag"), text: translate("ai.prompt.frag.data", { v0: ask, v1: source.slice(0, FRAGMENT_MAX) }) };
  return { system: t("ai.prompt.note"), text: ask };
}

export async function askNoteText({ prompt, source }: { prompt: string; source: string }): Promise<string> {
  const { system, text } = noteRequest(prompt, source);
  return quickRequest({ data: appStore.getState().data, system, text, maxTokens: ANSWER_TOKENS });
}
