// What the chat shows while a local model has no running server: the steps
// card when no program is known or its start failed, else a one-line row;
// both start the server on the user's click.
import { useSyncExternalStore } from "react";
import { t } from "../../core/texts";
import { engineStarting, engineStartError, engineStatus, onEngine, ensureEngine } from "../engine";
import type { ChatModel } from "../models";
import { EngineSteps, engineStep } from "./EngineSteps";

let version = 0;
function subscribe(listener: () => void): () => void {
  return onEngine(() => {
    version += 1;
    listener();
  });
}

function StartButton({ model, starting }: { model: ChatModel; starting: boolean }) {
  return (
    <button type="button" data-engine-start disabled={starting} onClick={() => void ensureEngine(model).catch(() => undefined)}>
      {t(starting ? "panel.engine_raising" : "panel.engine_start")}
    </button>
  );
}

export function EngineHint({ model, onSettings }: { model: ChatModel; onSettings?: () => void }) {
  useSyncExternalStore(subscribe, () => version);
  const status = engineStatus();
  const error = engineStartError();
  const starting = engineStarting();
  if (status?.running) return null;
  if (status?.exe && !error) {
    return (
      <div className="qn-as-hint" data-assistant-engine-row>
        <span>{t("panel.engine_down")}</span>
        <StartButton model={model} starting={starting} />
      </div>
    );
  }
  return (
    <div className="qn-as-engine-steps" data-assistant-engine-steps>
      <b>{t("eng.chat.head")}</b>
      {error && !starting && (
        <div className="qn-as-engine-error" role="alert" data-engine-error>
          {error}
        </div>
      )}
      <EngineSteps step={engineStep(!!status?.exe, false)} />
      <div className="qn-as-engine-start">
        <StartButton model={model} starting={starting} />
        {starting && <span className="qn-dim">{t("eng.chat.reading")}</span>}
      </div>
      <span>
        {t("eng.chat.cloud")}{" "}
        <button type="button" className="qn-as-link" onClick={onSettings}>
          {t("panel.settings_btn")}
        </button>
      </span>
    </div>
  );
}
