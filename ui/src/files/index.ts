// Used by the editor.
export { DiskExplorer } from "./DiskExplorer";
export { cleanFileName } from "./cleanFileName";
export { MEDIA_MULTI_TYPE, MEDIA_TYPE, PROJ_SOLID_TYPE, panelItems, type PanelItem } from "./projectPanel";
export { importPathsFast } from "./importPaths";
export { mediaRowForProject } from "./mediaRowForProject";
export { insideRoot } from "./workObject";
export { ProjectPanel } from "./ProjectPanel";
export { ensureViewProxy } from "./viewProxy";
export { importToProject } from "./importToProject";
export { ProjectSettingsPanel } from "./ProjectSettingsPanel";
