// The first-run wizard: a full-window layer below the title bar with one
// panel that walks through the steps, the trouble box with the report
// buttons, and, when it may be closed, "Закрыть ✕" and Escape.
import { useCallback, useEffect, useLayoutEffect, useState } from "react";
import { catalogueAnswer, type CatalogueModel } from "../../assistant";
import { markStartup } from "../../core/startup";
import { t, useLanguage } from "../../core/texts";
import { ProductMark } from "../../frame";
import type { AppMode } from "../generalModel";
import { ReportButtons } from "../report/ReportButtons";
import { AiStep } from "./AiStep";
import { startWizardInstalls, variantLabel } from "./aiStep";
import { ensureModelLicences } from "../legal/legalState";
import { sendNotification } from "../../frame";
import { FfmpegStep } from "./FfmpegStep";
import { FolderStep } from "./FolderStep";
import { ModeStep } from "./ModeStep";
import { countedStep, finishRows, finishText, initialWizardState, stepHint, stepNumber, wizardSteps, type StepId, type WizardState } from "./wizardModel";
import "./Wizard.css";

export interface FirstRunWizardProps {
  mode: AppMode;
  onDone(state: WizardState): void;
  /** Present only where the wizard may be closed without finishing. */
  onClose?: () => void;
  /** Whether finished downloads may notify. */
  notify?: boolean;
}

const HEADS: Partial<Record<StepId, string>> = { mode: "wiz.mode", folder: "wiz.folder", ai: "wiz.ai", ffmpeg: "wiz.ff" };

// The first painted frame of the welcome step, for the start-up figures.
function useWelcomePainted(on: boolean) {
  useLayoutEffect(() => {
    if (!on) return;
    requestAnimationFrame(() => requestAnimationFrame(() => markStartup("welcome-painted")));
  }, [on]);
}

function Bars({ steps, at }: { steps: StepId[]; at: StepId }) {
  const counted = steps.filter(countedStep);
  const index = steps.indexOf(at);
  return (
    <div className="qfw-bars" aria-hidden="true">
      {counted.map((id) => {
        const i = steps.indexOf(id);
        return <span key={id} className={`qfw-bar${i < index ? " qfw-bar--done" : i === index ? " qfw-bar--now" : ""}`} />;
      })}
    </div>
  );
}

function FinishStep({ state }: { state: WizardState }) {
  return (
    <div className="qfw-hero">
      <div className="qfw-tick" aria-hidden="true">✓</div>
      <h1 className="qfw-hero__title">{t("wiz.fin.title")}</h1>
      <p className="qfw-hero__sub" data-wiz-finish-text>{finishText(state)}</p>
      <table className="qfw-table" data-wiz-finish>
        <tbody>
          {finishRows(state, variantLabel).map(([label, value]) => (
            <tr key={label}>
              <th>{label}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function FirstRunWizard({ mode, onDone, onClose, notify = true }: FirstRunWizardProps) {
  useLanguage();
  const [state, setState] = useState<WizardState>(() => ({ ...initialWizardState(undefined), mode }));
  // The local-model step only where the native side can list the catalogue.
  const [catalogue, setCatalogue] = useState<CatalogueModel[] | null>(null);
  const steps = wizardSteps(catalogue !== null);
  const [at, setAt] = useState<StepId>("welcome");
  // Asked again once a folder is chosen: without a storage root the catalogue cannot be read.
  useEffect(() => {
    let live = true;
    void catalogueAnswer().then((list) => live && list !== null && setCatalogue(list));
    return () => {
      live = false;
    };
  }, [state.folder]);
  const [trouble, setTrouble] = useState(false);
  const patch = useCallback((p: Partial<WizardState>) => setState((s) => ({ ...s, ...p })), []);
  useWelcomePainted(at === "welcome");

  useLayoutEffect(() => {
    if (!onClose) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);

  const index = steps.indexOf(at);
  const hint = stepHint(at, state);
  const last = index === steps.length - 1;
  const number = stepNumber(steps, at);
  const go = () => {
    if (hint !== null) return;
    if (last) {
      onDone(state);
      void startWizardInstalls(state.ai, { licences: ensureModelLicences, notify: notify ? sendNotification : null, settings: {}, engine: state.engineAuto === true });
    }
    else setAt(steps[index + 1]!);
  };

  const head = HEADS[at];
  const main = at === "welcome" ? t("wiz.welcome.go") : last ? t("wiz.fin.go") : t("wiz.next");
  return (
    <div className="qfw-layer" data-screen="wizard" data-wizard-closable={onClose ? "true" : "false"}>
      <section className="qfw-panel" role="dialog" aria-modal="true" aria-label={t("wiz.welcome.title")} data-wizard-step={at}>
        <Bars steps={steps} at={at} />
        <div className="qfw-stepline">
          <span data-wiz-stepline>{number ? t("wiz.step", { v0: number.n, v1: number.of }) : ""}</span>
          {onClose && (
            <button type="button" className="qfw-close" title={t("wiz.close_tip")} onClick={onClose} data-wiz-close>
              {t("wiz.close")}
            </button>
          )}
        </div>
        {at === "welcome" && (
          <div className="qfw-hero">
            <ProductMark size={72} />
            <h1 className="qfw-hero__title">
              {t("wiz.welcome.title")} <b>QN Veduzade</b>
            </h1>
            <p className="qfw-hero__sub">{t("wiz.welcome.sub")}</p>
          </div>
        )}
        {head && (
          <>
            <div className="qfw-head">
              <h2 className="qfw-title">{t(`${head}.title`)}</h2>
              <p className="qfw-sub">{t(`${head}.sub`)}</p>
            </div>
            <div className="qfw-body">
              {at === "mode" && <ModeStep mode={state.mode} onMode={(m) => patch({ mode: m })} />}
              {at === "folder" && <FolderStep state={state} patch={patch} />}
              {at === "ai" && <AiStep state={state} patch={patch} />}
              {at === "ffmpeg" && <FfmpegStep state={state} patch={patch} notify={notify} />}
            </div>
          </>
        )}
        {at === "finish" && <FinishStep state={state} />}
        {trouble && (
          <div className="qfw-trouble" data-wiz-trouble>
            <p>{t("wiz.trouble.body")}</p>
            <ReportButtons />
          </div>
        )}
        <div className="qfw-foot">
          {index > 0 && (
            <button type="button" className="qfw-btn" onClick={() => setAt(steps[index - 1]!)} data-wiz-back>
              {t("wiz.back")}
            </button>
          )}
          <button type="button" className="qfw-link" onClick={() => setTrouble((v) => !v)} data-wiz-trouble-link>
            {t("wiz.trouble")}
          </button>
          <span className="qfw-foot__gap" />
          <button type="button" className="qfw-btn qfw-btn--main" disabled={hint !== null} title={hint ?? undefined} onClick={go} data-wiz-next>
            {main}
          </button>
        </div>
      </section>
    </div>
  );
}
