// The generative fill and expansion panel of a picture: which model draws,
// an optional prompt, the run with its progress and the way the result is
// laid over. The canvas does the run and the placing; this is its face.
import { useEffect, useReducer, useRef, useState } from "react";
import { t } from "../../core/texts";
import "./tags.css";
import { modeTitle } from "./catalogue";
import { localProgress, localText, onLocalProgress } from "./progress";
import { pickProvider, type Box, type GenProvider } from "./providers";

export interface FillPanelProps {
  task: "fill" | "expand";
  /** The providers available for the task. */
  providers: readonly GenProvider[];
  /** The canvas's run; rejects on failure or cancellation. */
  run: (a: { providerId: string; prompt: string }) => Promise<void>;
  stop?: (() => void) | undefined;
  /** The picture's box. */
  box?: Box | null | undefined;
  onOpenSettings: () => void;
}

/** The inspector section the panel lives in, and its title. */
export const fillSection = (task: "fill" | "expand") => ({ id: `gen-${task}`, title: modeTitle(task) });

/** Failures that a look at the settings usually mends. */
const SETTINGS_WORDS = ["ключ", "не установлена", "настройки"];
const pointsToSettings = (message: string): boolean => SETTINGS_WORDS.some((w) => message.toLowerCase().includes(w));

type Outcome = { kind: "done" } | { kind: "stopped" } | { kind: "error"; message: string } | null;

function Progress() {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onLocalProgress(redraw), []);
  const p = localProgress();
  return (
    <div className="qn-fill__progress" data-fill-progress>
      {p ? localText(p) : t("gen.fill.running")}
    </div>
  );
}

export function FillPanel({ task, providers, run, stop, onOpenSettings }: FillPanelProps) {
  const [chosen, setChosen] = useState("");
  const [prompt, setPrompt] = useState("");
  const [running, setRunning] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>(null);
  // Set by "Отменить": the rejection that follows is the stop, not a failure.
  const stopping = useRef(false);
  if (providers.length === 0) {
    return (
      <div className="qn-fill" data-fill-panel>
        <div className="qn-fill__note">{t("gen.fill.none")}</div>
        <button type="button" data-fill-settings onClick={onOpenSettings}>
          {t("gen.fill.settings_button")}
        </button>
      </div>
    );
  }
  const providerId = pickProvider(providers, chosen);
  const provider = providers.find((p) => p.id === providerId)!;
  const go = () => {
    setOutcome(null);
    stopping.current = false;
    setRunning(true);
    run({ providerId, prompt: prompt.trim() }).then(
      () => setOutcome({ kind: "done" }),
      (e: unknown) => {
        const aborted = e instanceof Error && e.name === "AbortError";
        setOutcome(aborted || stopping.current ? { kind: "stopped" } : { kind: "error", message: e instanceof Error ? e.message : String(e) });
      },
    ).finally(() => setRunning(false));
  };
  const cancel = () => {
    stopping.current = true;
    stop?.();
  };
  const hint = t("gen.prompt.continue").split(";")[0]!;
  return (
    <div className="qn-fill" data-fill-panel={task}>
      {providers.length > 1 ? (
        <label className="qn-fill__row">
          <span>{t("gen.fill.which")}</span>
          <select value={providerId} onChange={(e) => setChosen(e.target.value)} data-fill-provider>
            {providers.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
      ) : (
        <div className="qn-fill__row" data-fill-provider>
          {t("gen.fill.one", { v0: provider.label })}
        </div>
      )}
      <textarea rows={2} value={prompt} placeholder={t("gen.fill.placeholder")} onChange={(e) => setPrompt(e.target.value)} data-fill-prompt />
      {prompt.trim() === "" && <div className="qn-fill__note">{t("gen.fill.empty", { v0: hint })}</div>}
      {running ? (
        <>
          <Progress />
          {stop && (
            <button type="button" onClick={cancel} data-fill-stop>
              {t("gen.fill.stop")}
            </button>
          )}
        </>
      ) : (
        <button type="button" title={t("gen.fill.go_tip")} onClick={go} data-fill-go>
          {t("gen.fill.go")}
        </button>
      )}
      {outcome && (
        <div className={`qn-fill__outcome${outcome.kind === "error" ? " is-error" : ""}`} data-fill-outcome={outcome.kind}>
          {outcome.kind === "done" ? t("gen.fill.done") : outcome.kind === "stopped" ? t("gen.fill.stopped") : outcome.message}
          {outcome.kind === "error" && pointsToSettings(outcome.message) && (
            <>
              {" "}
              <button type="button" className="qn-fill__link" onClick={onOpenSettings} data-fill-settings>
                {t("gen.fill.open_settings")}
              </button>
            </>
          )}
        </div>
      )}
      <div className="qn-fill__foot">
        {provider.forceComposite ? t("gen.fill.foot_feather") : t("gen.fill.foot_seam")} {t("gen.fill.foot_undo")}
      </div>
    </div>
  );
}
