// What the manage area, the frame and the benchmark harness use of the settings area.
export { SettingsWindow } from "./LazySettingsWindow";
export { appModeOf } from "./generalModel";
export { placeText, searchSettings } from "./navigation";
export { applyScale } from "./uiScale";
export { UpdateCard } from "./update/UpdateCard";
export { BackupQuestion } from "./upkeep/BackupQuestion";
export { asksForBackupFolder } from "./upkeep/externalBackup";
export { useDataUpkeep } from "./upkeep/useDataUpkeep";
export { FirstRunWizard } from "./wizard/FirstRunWizard";
export { applyWizardResult, closeWizard, stashWizardState, takeStashedWizardState } from "./wizard/wizardModel";
export type { WizardState } from "./wizard/wizardModel";
export { LegalGate } from "./legal/LegalGate";
export {
  crashAnonOn,
  ensureModelLicences,
  ensureOfferAccepted,
  legalAccepted,
  legalFlush,
  legalState,
  onLegalState,
} from "./legal/legalState";
export { graphicsReport } from "./report/graphicsReport";
