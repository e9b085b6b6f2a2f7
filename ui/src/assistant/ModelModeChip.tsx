// The quick AI mode shown in the AI dialogs, and the line shown instead of
// a run button when there is no model to answer with.
import type { Rec } from "../core/model/types";
import { appStore } from "../core/store";
import { useSlice } from "../core/store/observable";
import { t } from "../core/texts";
import { useEffect, useReducer } from "react";
import { installedIds, onEngine, refreshInstalled } from "./engine";
import { availableModels, type ChatModel } from "./models";
import { ModelPicker } from "./panel/ModelChip";
import { nextQuickMode, quickModeOf } from "./quickMode";
import { knownBalance } from "./paidMoney";
import { quickReady, withPickedModel } from "./quickRequests";


function modelLabel(setup: unknown): string {
  const s = setup as { short?: unknown; label?: unknown } | null;
  return (typeof s?.short === "string" && s.short) || (typeof s?.label === "string" && s.label) || t("ai.mode.no_model");
}

export function ModelModeChip() {
  const settings = useSlice(appStore, (s) => s.data?.settings ?? null);
  const mode = quickModeOf(settings as Rec | null);
  const next = nextQuickMode(mode);
  const ready = quickReady();
  const tip = `${t(`ai.mode.${mode}`)}: ${t(`ai.mode.${mode}.tip`)}\n${t("ai.mode.click", { v0: t(`ai.mode.${next}`).toLowerCase() })}`;
  return (
    <button
      type="button"
      className="qn-modechip"
      title={tip}
      data-quick-mode={mode}
      onClick={() => {
        const doc = appStore.getState().data;
        if (doc) appStore.getState().persist({ ...doc, settings: { ...doc.settings, aiQuickMode: next } });
      }}
    >
      {t(`ai.mode.${mode}`)} · {ready.ready ? modelLabel(ready.setup) : t("ai.mode.no_model")}
    </button>
  );
}

/** The picker of the model the quick requests answer with, beside the mode chip. */
export function QuickModelPicker() {
  useEffect(() => void refreshInstalled(), []);
  useSlice(appStore, (s) => s.data?.settings ?? null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onEngine(redraw), []);
  const ready = quickReady();
  const list = availableModels(installedIds());
  return (
    <ModelPicker
      model={ready.ready ? (ready.setup as ChatModel) : null}
      list={list}
      onPick={(id) => {
        const doc = appStore.getState().data;
        const picked = list.find((m) => m.id === id);
        if (doc && picked) appStore.getState().persist({ ...doc, settings: withPickedModel(doc.settings, picked, list, knownBalance()) });
      }}
    />
  );
}

/** The mode chip and the model picker of an AI dialog's head. */
export function QuickModelHead() {
  return (
    <>
      <ModelModeChip />
      <QuickModelPicker />
    </>
  );
}

export function NoModelNotice() {
  return (
    <p className="qn-nomodel" data-no-model>
      {t("ai.no_model_hint")}
    </p>
  );
}
