export { AppRoot, settleWorkspaces, type AppRootProps } from "./AppRoot";
export { AREAS, areaLabel, enabledAreas, shownArea, type AreaInfo } from "./areas";
export { CrashBoundary, crashReportText, type CrashBoundaryProps } from "./CrashBoundary";
export { closeTab, openTab, pruneTabs, selectTab, shownTabs, tabLabel, withOverview } from "./tabs";
export { rootKey, endsRestore, type RootKey } from "./keys";
