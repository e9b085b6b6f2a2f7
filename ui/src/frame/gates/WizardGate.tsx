// First run: until the setup has been done once, a short question about the
// way of working is shown over the application.
import { useState } from "react";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { t } from "../../core/texts";

type Mode = "manage" | "design";

export function applyWizard(store: AppStore, mode: Mode | null): void {
  const doc = store.getState().data;
  if (!doc) return;
  const settings = { ...doc.settings, wizardDone: true };
  if (mode) settings.appMode = mode;
  store.getState().persist({ ...doc, settings });
}

export function WizardGate({ store }: { store: AppStore }) {
  const due = useSlice(store, (s) => s.data !== null && s.data.settings.wizardDone !== true);
  const current = useSlice(store, (s) => (s.data?.settings.appMode === "design" ? "design" : "manage"));
  const [mode, setMode] = useState<Mode | null>(null);
  if (!due) return null;
  const chosen = mode ?? current;
  return (
    <div className="doc__veil" data-screen="wizard">
      <section className="doc__card" role="dialog" aria-labelledby="wizard-title">
        <h2 className="doc__title" id="wizard-title">
          {t("wizard.title")}
        </h2>
        <p>{t("wizard.body")}</p>
        <div className="qn-wizard__modes" role="radiogroup">
          {(["manage", "design"] as const).map((m) => (
            <label key={m} className="qn-wizard__mode">
              <input type="radio" name="qn-wizard-mode" checked={chosen === m} onChange={() => setMode(m)} />
              {t(`wizard.mode.${m}`)}
            </label>
          ))}
        </div>
        <div className="doc__buttons">
          <button type="button" className="doc__button" onClick={() => applyWizard(store, null)}>
            {t("wizard.skip")}
          </button>
          <button type="button" className="doc__button doc__button--main" onClick={() => applyWizard(store, chosen)}>
            {t("wizard.done")}
          </button>
        </div>
      </section>
    </div>
  );
}
