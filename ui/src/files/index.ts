// What the other areas and the frame use of the files area.
export { MaterialsList } from "./MaterialsList";
export { NewProjectDialog } from "./NewProjectDialog";
export { ProjectSettingsPanel } from "./ProjectSettingsPanel";
export { addUnitHome } from "./createUnitHome";
export { parseEntries } from "./filesTabEntries";
export { importedIds, importFilesInto, importFilesReport } from "./importFiles";
export { uploadToPageOwner } from "./pageUpload";
export { joinPath, keyUnder, lastPart, parentPath, pathKey } from "./pathKey";
export { importProjectFile, readProjectFile } from "./projectFiles";
export { itemKindLabel, panelItems } from "./projectPanel";
export type { PanelItem } from "./projectPanel";
export { OPEN_PROJECT_ITEM_EVENT, openProjectItemElsewhere } from "./projectPanel";
export { shrinkPicture } from "./shrink";
export { BringInSection } from "./transfer/BringInSection";
export { ExportSection } from "./transfer/ExportSection";
export { OPEN_COLLECT_EVENT, TransferHost } from "./transfer/TransferHost";
export { sizeText } from "./transfer/exportWork";
export { activeUnit, importIntoUnit, unitPaletteFiles } from "./unitCommands";
export { projectFolder, projectName } from "./versions/projectFile";
export { cleanVersionPart, currentVersion, listUnitVersions, listVersions, nextVersionName, versionNameOf } from "./versions/versionNames";
export type { VersionFile } from "./versions/versionNames";
export { collectProject, openObjectVersion, openUnitVersion, saveNamedVersion, saveProject, saveUnitVersion } from "./versions/versions";
export type { DocStore } from "./versions/versions";
export { normalizeLinkGb } from "./workObject";
export type { ImportMode } from "./workObject";
// The 3D workspace and its side tabs arrive with the 3D area, not with this entry.
export const loadThreeViews = () => import("./threeViews");
// Used by the editor.
export { DiskExplorer } from "./DiskExplorer";
export { cleanFileName } from "./cleanFileName";
export { MEDIA_MULTI_TYPE, MEDIA_TYPE, PROJ_SOLID_TYPE } from "./projectPanel";
export { importPathInto, importPathsFast } from "./importPaths";
export { mediaRowForProject } from "./mediaRowForProject";
export { rowProjectOf } from "./importPlan";
export { insideRoot } from "./workObject";
export { ProjectPanel } from "./ProjectPanel";
export { ensureViewProxy } from "./viewProxy";
export { importToProject } from "./importToProject";
