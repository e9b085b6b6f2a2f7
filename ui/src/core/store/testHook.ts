// Gives end-to-end tests a handle on the store and on the storage, files,
// pictures, view cache, design-tool, project and work-file wrappers, the
// background copy and the notes' exports, only in automation mode.
import { buildDiag, logAction } from "../actionlog";
import { isAutomation } from "../bridge";
import { placeFile } from "../native/copy";
import { figmaApi } from "../native/figma";
import { picturesApi } from "../native/pictures";
import { projectDocsApi, projectsApi } from "../native/projects";
import { filesApi, storageApi } from "../native/storage";
import { viewCacheApi } from "../native/viewCache";
import { workFileApi } from "../native/workFiles";
import { mediaLibraryApi } from "../native/mediaLibrary";
import { gpuExportBegin, gpuExportEnd, gpuExportFrame, gpuExportSource } from "../native/gpuExport";
import { PAGE_PLANES, sourcePlanes } from "../native/sourcePlanes";
import { uploadAttachment, uploadChunkSize, uploadInto, uploadMedia, uploadPut } from "../native/upload";
import { appStore } from "./appStore";
import { packUnit } from "../units/pack";
import { wakeProgress } from "../units/wakeProgress";
import { sleepUnit, wakeUnit } from "../units/sleep";
import { pageExportRows } from "../export/exportRows";
import { htmlExport, markdownExport, plainTextExport, printableHtml } from "../export/exportWriters";
import { exportNoteForAssistant } from "../export/notesBridge";

export function exposeStoreForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  const hook = window.__qnTest as unknown as Record<string, unknown>;
  hook.store = appStore;
  hook.storage = storageApi;
  hook.files = filesApi;
  hook.pictures = picturesApi;
  hook.viewCache = viewCacheApi;
  hook.figma = figmaApi;
  hook.projects = projectsApi;
  hook.projectDocs = projectDocsApi;
  hook.workFiles = workFileApi;
  hook.placeFile = placeFile;
  hook.buildDiag = buildDiag;
  hook.logAction = logAction;
  hook.uploads = { uploadMedia, uploadInto, uploadPut, uploadAttachment, uploadChunkSize };
  hook.mediaLibrary = mediaLibraryApi;
  hook.units = { packUnit, wakeProgress, wakeUnit, sleepUnit };
  hook.gpuExport = { gpuExportBegin, gpuExportSource, gpuExportFrame, gpuExportEnd, sourcePlanes, PAGE_PLANES };
  hook.notesExport = { pageExportRows, plainTextExport, markdownExport, htmlExport, printableHtml, exportNoteForAssistant };
}
