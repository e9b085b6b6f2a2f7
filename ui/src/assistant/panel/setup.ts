// What a turn answers with right now: the chat's model among the available
// ones, the local server's address, the tone and the self-run switch;
// recomputed when the document, the installed models or the server change.
import { useEffect, useSyncExternalStore } from "react";
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { useSlice } from "../../core/store/observable";
import { chatModelId, sectionOf, type AssistantSection } from "../chats";
import { engineStatus, engineUrl, installedIds, onEngine, refreshEngine, refreshInstalled } from "../engine";
import { refreshGenModels } from "../gen/chatGen";
import { availableModels, pickModel, type ChatModel } from "../models";
import { chatCaps, onCaps, type ChatCaps } from "../paidCaps";
import type { Tone } from "../prompt";

export interface Setup {
  section: AssistantSection;
  model: ChatModel | null;
  caps: ChatCaps | null;
  list: ChatModel[];
  baseUrl: string;
  tone: Tone;
  selfRun: boolean;
  engineCtx: number;
}

let tick = 0;
const bump = () => {
  tick += 1;
};
function subscribe(listener: () => void): () => void {
  const offEngine = onEngine(() => {
    bump();
    listener();
  });
  const offCaps = onCaps(() => {
    bump();
    listener();
  });
  const onRefresh = () => {
    void refreshInstalled();
    void refreshGenModels();
    bump();
    listener();
  };
  window.addEventListener("qn-assistant-refresh", onRefresh);
  window.addEventListener("qn-models-changed", onRefresh);
  return () => {
    offEngine();
    offCaps();
    window.removeEventListener("qn-assistant-refresh", onRefresh);
    window.removeEventListener("qn-models-changed", onRefresh);
  };
}

/** The set-up; `fresh` changing to true reads the installed models and the server again. */
export function useSetup(fresh = true): Setup {
  const doc = useSlice(appStore, (s) => s.data);
  useSyncExternalStore(subscribe, () => tick);
  useEffect(() => {
    if (!fresh) return;
    void refreshInstalled();
    void refreshGenModels();
    void refreshEngine();
  }, [fresh]);
  const section = sectionOf(doc);
  const settings = (doc?.settings ?? {}) as Rec;
  const ids = installedIds();
  const model = pickModel(chatModelId(section), ids);
  return {
    section,
    model,
    caps: model?.kind === "server" ? chatCaps(model.id) : null,
    list: availableModels(ids),
    baseUrl: engineUrl(settings.llmServer),
    tone: settings.assistantTone === "snarky" ? "snarky" : "standard",
    selfRun: settings.assistantSelfRun === true,
    engineCtx: engineStatus()?.ctx ?? 0,
  };
}

export { setSetting } from "../setting";
