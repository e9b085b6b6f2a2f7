// Gives end-to-end tests and benchmarks the import by path of a work object
// (it answers once the background copies are done), the shared media player
// with the safe release of its elements, the view-draw test, and mounts of the preview and the files tab
// (automation mode only).
import { isAutomation } from "../core/bridge";
import { emptyWhenSettled } from "../core/media/mediaTeardown";
import { appStore } from "../core/store";
import { copiesSettled } from "./copyQueue";
import { importPathsFast } from "./importPaths";
import { setTrashDelayForTests } from "./panelDelete";
import { playInto } from "../media/player/mediaPlayer";
import { testMounts } from "./testMount";
import { viewDraws } from "./viewProxy";
import { inspectExport, inspectExportZip, joinPlacedTasks, mergeManage, placeExportFolders } from "./transfer/bringIn";
import { collectExtras, collectPlan, resolveLibraryPaths, runCollect } from "./transfer/collect";
import { cancelJob } from "./transfer/exportProgress";
import { runExport, weighExport } from "./transfer/exportWork";

export function exposeFilesForTests(): void {
  if (!isAutomation() || !window.__qnTest) return;
  (window.__qnTest as unknown as Record<string, unknown>).importPaths = async (objectId: string, paths: string[]) => {
    const doc = appStore.getState().data;
    const obj = doc?.units.find((u) => u.id === objectId) ?? doc?.tasks.find((x) => x.id === objectId);
    if (!obj) throw new Error(`no work object ${objectId}`);
    const started = performance.now();
    const answer = await importPathsFast(obj, paths);
    const planMs = performance.now() - started;
    await copiesSettled();
    return { rows: answer.rows.length, failed: answer.results.filter((r) => r.error).length, planMs };
  };
  (window.__qnTest as unknown as Record<string, unknown>).playInto = playInto;
  // Releases and empties an element once it has settled (emptied while opening, the web view deadlocks).
  (window.__qnTest as unknown as Record<string, unknown>).emptySettled = (media: HTMLMediaElement, release?: () => void) =>
    new Promise<void>((resolve) => emptyWhenSettled(media, release, resolve));
  (window.__qnTest as unknown as Record<string, unknown>).viewDraws = viewDraws;
  (window.__qnTest as unknown as Record<string, unknown>).filesMount = testMounts;
  (window.__qnTest as unknown as Record<string, unknown>).trashDelay = setTrashDelayForTests;
  (window.__qnTest as unknown as Record<string, unknown>).transfer = {
    runExport, inspectExport, inspectExportZip, placeExportFolders, joinPlacedTasks, mergeManage,
    collectPlan, resolveLibraryPaths, collectExtras, runCollect, cancelJob,
    weighExport,
  };
}
