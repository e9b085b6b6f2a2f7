// What a turn answers with right now: the chat's model among the available
// ones (the named server's among them), the local server's address, the
// tone and the self-run switch; recomputed when the document, the installed
// models, the server or the named server's list change.
import { useEffect, useSyncExternalStore } from "react";
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store";
import { useSlice } from "../../core/store/observable";
import { chatModelId, sectionOf, type AssistantSection } from "../chats";
import { engineStatus, engineUrl, installedIds, onEngine, refreshEngine, refreshInstalled } from "../engine";
import { refreshGenModels } from "../gen/chatGen";
import { availableModels, pickModel, type ChatModel } from "../models";
import { chatCaps, onCaps, type ChatCaps } from "../paidCaps";
import { onServerModels, refreshServerModels, servedModels } from "../serverModels";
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
  const offServed = onServerModels(() => {
    bump();
    listener();
  });
  const onRefresh = () => {
    void refreshInstalled();
    void refreshGenModels();
    void refreshServerModels((appStore.getState().data?.settings as Rec | undefined)?.llmServer);
    bump();
    listener();
  };
  window.addEventListener("qn-assistant-refresh", onRefresh);
  window.addEventListener("qn-models-changed", onRefresh);
  return () => {
    offEngine();
    offCaps();
    offServed();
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
  const named = typeof settings.llmServer === "string" ? settings.llmServer.trim() : "";
  useEffect(() => {
    if (fresh) void refreshServerModels(named);
  }, [fresh, named]);
  const ids = installedIds();
  const chosen = chatModelId(section);
  const served = servedModels(named, chosen);
  const model = pickModel(chosen, ids, served);
  return {
    section,
    model,
    caps: model?.kind === "server" ? chatCaps(model.id) : null,
    list: availableModels(ids, served),
    baseUrl: engineUrl(settings.llmServer),
    tone: settings.assistantTone === "snarky" ? "snarky" : "standard",
    selfRun: settings.assistantSelfRun === true,
    engineCtx: engineStatus()?.ctx ?? 0,
  };
}

export { setSetting } from "../setting";
