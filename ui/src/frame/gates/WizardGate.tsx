// After the document has loaded: choices made before it could be read are
// applied once; otherwise, while the setup has not been done (or was asked
// for again), the closable wizard shows over the application.
import { useEffect, useState } from "react";
import type { AppStore } from "../../core/store/appStore";
import { useSlice } from "../../core/store/observable";
import { appModeOf, FirstRunWizard, applyWizardResult, closeWizard, takeStashedWizardState } from "../../settings";

export function WizardGate({ store }: { store: AppStore }) {
  const loaded = useSlice(store, (s) => s.data !== null);
  const due = useSlice(store, (s) => s.data !== null && s.data.settings.wizardDone !== true);
  const mode = useSlice(store, (s) => appModeOf(s.data?.settings));
  const notify = useSlice(store, (s) => s.data?.settings.notifyModelDone !== false);
  const [stashChecked, setStashChecked] = useState(false);

  useEffect(() => {
    if (!loaded || stashChecked) return;
    setStashChecked(true);
    const stashed = takeStashedWizardState();
    if (stashed) applyWizardResult(store, stashed);
  }, [loaded, stashChecked, store]);

  if (!due || !stashChecked) return null;
  return <FirstRunWizard mode={mode} notify={notify} onDone={(s) => applyWizardResult(store, s)} onClose={() => closeWizard(store)} />;
}
