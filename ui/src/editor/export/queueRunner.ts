// Rendering a page's render queue: the waiting items one after another
// through the export driver, with the progress of the one rendering, a stop
// that cancels it and leaves the rest waiting, and each outcome written
// back to its item so that nothing is lost when a render fails.
import { ffmpegApi } from "../../core/native/media";
import { appStore } from "../../core/store/appStore";
import { translate } from "../../core/texts";
import { toast } from "../../frame";
import { showPanel } from "../commands/panels/layerView";
import type { EditorPage } from "../editorPages";
import type { MontageProject } from "../../montage";
import { editText } from "../../montage/texts";
import { hwFor } from "../../montage/export/codecs";
import { keptDeliverOptions, openDeliver, testedEncoders } from "./deliver";
import { nextQueued, normalizeRenderQueue, patchItem, queueComposition, removeItems, requeueItem, type RenderItem } from "../../montage/export/renderQueue";
import { mayReplace } from "./replace";
import { runExport, type RunHandle, type RunOptions } from "./run";
import { progressPacer } from "../../core/native/progressStep";

const tx = (key: string, params?: Record<string, unknown>) => translate(key as never, params);

export interface QueueRun {
  /** The item rendering now, or null between two. */
  itemId: string | null;
  ratio: number;
  handle: RunHandle | null;
  stopping: boolean;
}

const runs = new Map<string, QueueRun>();
const listeners = new Set<() => void>();
let version = 0;

const publish = () => {
  version++;
  for (const fn of [...listeners]) fn();
};
export function subscribeQueueRuns(fn: () => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}
/** Changes with every change of any run: what a view subscribes by. */
export const queueRunsVersion = (): number => version;
export const queueRunOf = (pageKey: string): QueueRun | null => runs.get(pageKey) ?? null;

/** The page's queue as its project holds it now. */
export const queueOf = (project: MontageProject): RenderItem[] => normalizeRenderQueue(project.renderQueue, project.timelines);

/** Changes the queue in the project and in every undo state: an undo never takes a queued item or an outcome back. */
function changeQueue(page: EditorPage, fn: (queue: RenderItem[]) => RenderItem[]): boolean {
  if (page.readOnly) {
    toast(editText("readonly"));
    return false;
  }
  return page.session.amend((p) => ({ ...p, renderQueue: fn(queueOf(p)) }));
}

/** Adds the active composition with the export dialog's options and brings the queue panel forward. */
export function addToRenderQueue(page: EditorPage): boolean {
  const project = page.session.project();
  const comp = project.timelines.find((c) => c.id === project.activeId);
  if (!comp) return false;
  // Named against the queue as it stands; every undo state gets the same item.
  const { item } = queueComposition(queueOf(project), comp, keptDeliverOptions());
  const ok = changeQueue(page, (queue) => [...queue, item]);
  if (!ok) return false;
  showPanel(page.key, "renderQueue");
  toast(tx("rq.added", { v0: comp.name }));
  return true;
}

/** The export button and the command search's export: the dialog in both modes, which can queue the composition too. */
export const openExport = (page: EditorPage): boolean => openDeliver(page);

export const removeFromQueue = (page: EditorPage, ids: readonly string[]): boolean =>
  changeQueue(page, (queue) => removeItems(queue, ids.filter((id) => id !== runs.get(page.key)?.itemId)));
export const requeue = (page: EditorPage, id: string): boolean => changeQueue(page, (queue) => requeueItem(queue, id));
export const editQueued = (page: EditorPage, id: string, patch: Partial<Pick<RenderItem, "name" | "options" | "workArea">>): boolean =>
  changeQueue(page, (queue) => (queue.find((i) => i.id === id)?.state === "queued" && runs.get(page.key)?.itemId !== id ? patchItem(queue, id, patch) : queue));

/** The hardware encoder an item's format takes on this machine, as the dialog would choose it. */
async function hwOf(item: RenderItem): Promise<string | null> {
  if (!item.options.useHw) return null;
  const status = await ffmpegApi.status().catch(() => null);
  return status ? hwFor(item.options.codec, status.encoders, testedEncoders()) : null;
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** Renders one item to its end; answers how it ended. */
async function renderItem(page: EditorPage, run: QueueRun, item: RenderItem, extra: Partial<RunOptions>): Promise<Partial<RenderItem>> {
  const hw = await hwOf(item);
  if (run.stopping) return { state: "cancelled" };
  // An earlier file of the same name is replaced only when the user says so.
  if (!(await mayReplace(item.name, item.options.codec))) return { state: "cancelled" };
  if (run.stopping) return { state: "cancelled" };
  const pace = progressPacer();
  const handle = runExport(page.session.project(), item.compId, {
    options: item.options,
    hw,
    name: item.name,
    view: (v) => (item.workArea ? v : { ...v, range: null }),
    settings: appStore.getState().data?.settings,
    onProgress: (ratio) => {
      const shown = pace(ratio);
      if (shown === null) return;
      run.ratio = Math.max(0, shown);
      publish();
    },
    ...extra,
  });
  run.handle = handle;
  publish();
  try {
    const result = await handle.promise;
    return { state: "done", path: result.path };
  } catch (e) {
    const error = messageOf(e);
    return error === "cancelled" ? { state: "cancelled" } : { state: "failed", error };
  } finally {
    run.handle = null;
  }
}

/**
 * Renders every waiting item of the page's queue in order, items queued
 * meanwhile included; a failed item keeps its error and the next one starts.
 * `extra` is for checks that stand in for the native export.
 */
export async function runRenderQueue(page: EditorPage, extra: Partial<RunOptions> = {}): Promise<void> {
  if (runs.has(page.key) || !changeQueue(page, (q) => q)) return;
  const run: QueueRun = { itemId: null, ratio: 0, handle: null, stopping: false };
  runs.set(page.key, run);
  const tried = new Set<string>();
  const ended = { done: 0, failed: 0 };
  try {
    for (let item = nextQueued(queueOf(page.session.project()), tried); item && !run.stopping; item = nextQueued(queueOf(page.session.project()), tried)) {
      tried.add(item.id);
      run.itemId = item.id;
      run.ratio = 0;
      publish();
      const outcome = await renderItem(page, run, item, extra).catch((e: unknown) => ({ state: "failed" as const, error: messageOf(e) }));
      if (outcome.state === "done") ended.done++;
      if (outcome.state === "failed") ended.failed++;
      const id = item.id;
      if (!changeQueue(page, (queue) => patchItem(queue, id, outcome))) break;
    }
  } finally {
    runs.delete(page.key);
    publish();
  }
  if (ended.failed) toast(tx("rq.ended_failed", { v0: ended.done, v1: ended.failed }));
  else if (ended.done) toast(tx("rq.ended", { v0: ended.done }));
}

/** Stops the page's render: the item rendering is cancelled, the others stay waiting. */
export function stopRenderQueue(pageKey: string): void {
  const run = runs.get(pageKey);
  if (!run) return;
  run.stopping = true;
  run.handle?.cancel();
  publish();
}
