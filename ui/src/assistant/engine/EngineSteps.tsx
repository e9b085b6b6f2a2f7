// The three steps to a local engine, marked from what is known of it: no
// program yet, a program that is not running, or a running server. Only a
// done step gets a filled mark; the step to take now is a hollow one, lit.
import { openerApi } from "../../core/native/opener";
import { t } from "../../core/texts";
import "./EngineSteps.css";

export type EngineStep = "download" | "start" | "ready";
export type StepMark = "done" | "now" | "next";

export const ENGINE_RELEASES = "https://github.com/ggml-org/llama.cpp/releases";
export const LLAMA_ARCHIVE = "llama-…-bin-ubuntu-vulkan-x64.tar.gz";
export const LLAMA_EXE = "llama-server";

export function engineStep(exeKnown: boolean, running: boolean): EngineStep {
  if (running) return "ready";
  return exeKnown ? "start" : "download";
}

/** Steps one and two both belong to the download. */
export function stepMarks(step: EngineStep): [StepMark, StepMark, StepMark] {
  if (step === "download") return ["now", "now", "next"];
  if (step === "start") return ["done", "done", "now"];
  return ["done", "done", "done"];
}

const SIGN: Readonly<Record<StepMark, string>> = { done: "✓", now: "○", next: "○" };

export function EngineSteps({ step }: { step: EngineStep }) {
  const marks = stepMarks(step);
  const rows = [
    { title: t("eng.step.1"), body: t("eng.step.1.body", { v0: LLAMA_ARCHIVE }), link: true },
    { title: t("eng.step.2"), body: t("eng.step.2.body", { v0: LLAMA_EXE }), link: false },
    { title: t("eng.step.3"), body: t("eng.step.3.body"), link: false },
  ];
  return (
    <ol className="qs-steps" data-eng-steps={step}>
      {rows.map((row, i) => (
        <li key={row.title} data-eng-step={marks[i]}>
          <span className="qs-steps__state" aria-hidden>
            {SIGN[marks[i]!]}
          </span>
          <b>{row.title}</b>
          <div className="qs-section__hint">{row.body}</div>
          {row.link && (
            <a href={ENGINE_RELEASES} onClick={(e) => (e.preventDefault(), void openerApi.openUrl(ENGINE_RELEASES).catch(() => undefined))}>
              {t("eng.step.1.link")}
            </a>
          )}
        </li>
      ))}
    </ol>
  );
}
