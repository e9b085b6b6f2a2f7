export { Gates } from "./Gates";
export { WizardGate, applyWizard } from "./WizardGate";
export { installReactions, openPaths, pendingPaths, openFailedText, type ReactionDeps } from "./reactions";
export { requestDropPaths, isProjectName, DROP_PATHS_WAIT_MS, type DropPathsDeps } from "./dropPaths";
