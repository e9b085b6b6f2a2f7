// The one application store: holds the document, loads it, debounces and
// chains its saves, keeps the undo list and refuses to write while the
// document is read-only or could not be loaded.
import { defaultDocument, engineFlag, isNewerDocument } from "../model/defaults";
import { normalizeDocument } from "../model/normalize";
import { isRec, type KestrixDocument, type Rec } from "../model/types";
import { messageOf } from "../native/errors";
import { gcalApi, type GcalEvent } from "../native/gcal";
import { blenderApi } from "../native/blender";
import { setFfmpegPath } from "../native/media";
import { filesApi, mirrorApi, storageApi, type BackupEntry } from "../native/storage";
import { dropPagesOfOwners } from "../pages";
import { setUnitEnv } from "../units/env";
import { diskView, saveHomes } from "../units/homes";
import { wakeActiveInto } from "../units/sleep";
import { keepLoaded, loadSplit, saveSplit, splitCache, type SplitCache } from "../split";
import { t } from "../texts";
import { createGcalSync, isInboundMode, type GcalSyncDeps, type SyncCounts } from "./gcalSync";
import { mediaCleanUp } from "./mediaCleanUp";
import { observable, useSlice, type Observable } from "./observable";
import { documentPieces, documentStream, type TextCache } from "./serialize";

export const SAVE_DEBOUNCE_MS = 700;
/** Edits that never pause for the debounce are still written this long after the first of them. */
export const SAVE_LATEST_MS = 5000;
export const SAVED_SHOWN_MS = 1600;
export const UNDO_MAX = 40;

export type SaveState = "idle" | "saving" | "saved" | "error";
export interface LoadError {
  why: string;
  /** "not_text": the file is there but is no UTF-8 text; "unreadable": it could not be opened. */
  kind: "unreadable" | "corrupt" | "not_text";
}
export interface WriteStat {
  totalMs: number;
  homesMs: number;
  fileMs: number;
}
export type UndoEntry =
  | { label: string; data: KestrixDocument }
  | { label: string; created: string[] }
  /** A page's text before a write that did not come from its editor. */
  | { label: string; page: { id: string; content: unknown } };
export type RecordedUndo = Exclude<UndoEntry, { data: KestrixDocument }>;

export interface AppActions {
  setData(doc: KestrixDocument): void;
  setSaveState(state: SaveState): void;
  setBackups(list: BackupEntry[]): void;
  setReadOnly(value: boolean): void;
  load(): Promise<void>;
  persist(doc: KestrixDocument): void;
  quickSave(next: KestrixDocument | ((doc: KestrixDocument) => KestrixDocument)): KestrixDocument | null;
  /** Saves now; rejects with the error when the write fails. */
  flush(): Promise<void>;
  onBeforeFlush(callback: () => void): () => void;
  runBeforeFlush(): void;
  pushUndo(label: string, doc?: KestrixDocument | null): void;
  pushCreated(label: string, ids: readonly string[]): void;
  popUndo(): UndoEntry | null;
  /** The latest undo step, left in place. */
  peekUndo(): UndoEntry | null;
  removeCreated(doc: KestrixDocument, ids: readonly string[]): KestrixDocument;
  pushPageBefore(label: string, page: { id: string; content: unknown }): void;
  /** The document with a recorded step taken back: created records removed, a page's text put back. */
  applyRecorded(doc: KestrixDocument, entry: RecordedUndo): KestrixDocument;
  /** Takes the calendar's events in; null when nothing was merged (no client id, a failure, the outbound mode). */
  syncFromGoogle(): Promise<SyncCounts | null>;
  syncToGoogle(): Promise<void>;
  deleteGcalEventIfLinked(task: Rec): void;
  /** The new task's id, or null when the event is no longer pending. */
  importPendingEvent(eventId: string): string | null;
}

export interface AppState extends AppActions {
  data: KestrixDocument | null;
  saveState: SaveState;
  backups: BackupEntry[];
  readOnly: boolean;
  readOnlyWhy: "newer" | null;
  gcalPending: GcalEvent[];
  loadError: LoadError | null;
}

export interface AppStore extends Observable<AppState> {
  lastWriteStat(): WriteStat | null;
  undoList(): readonly UndoEntry[];
  /** Resolves once every edit so far is written: a save waiting for its debounce, then the chain. */
  settled(): Promise<void>;
}

/** A one-time upgrade of a freshly loaded writable document; `changed` makes it saved. */
export type LoadMigration = (doc: KestrixDocument) => Promise<{ data: KestrixDocument; changed: boolean }>;

export interface StoreOptions {
  splitCache?: SplitCache;
  textCache?: TextCache;
  gcal?: GcalSyncDeps["api"];
  now?: () => Date;
}

let loadMigration: LoadMigration | null = null;

/** The frame hands over its migrations; the store runs them after every load. */
export function setLoadMigration(migration: LoadMigration | null): void {
  loadMigration = migration;
}

async function migrated(doc: KestrixDocument): Promise<KestrixDocument | null> {
  if (!loadMigration) return null;
  try {
    const result = await loadMigration(doc);
    return result.changed ? result.data : null;
  } catch (e) {
    // A failed migration leaves the document as it was read; the next load tries again.
    console.warn("migration skipped", messageOf(e));
    return null;
  }
}

/** `read_kestrix_json`'s refusal of a file that is not UTF-8 text. */
const NOT_UTF8_TEXT = "kestrix.json повреждён: содержимое не является текстом UTF-8";
const EMBEDDED_PICTURE = /"url"\s*:\s*"data:/;

// Reading the text and turning it into a document: steps shared by the
// first read and the re-read after a mirror pull.
interface Parsed {
  doc: KestrixDocument;
  newer: boolean;
  embedded: boolean;
  /** The split parts' texts as read; let go of once the split cache has what it needs. */
  read: Record<string, string> | null;
}

class LoadFailure extends Error {
  constructor(readonly loadError: LoadError) {
    super(loadError.why);
  }
}

async function parseDocument(text: string, cache: SplitCache): Promise<Parsed> {
  let value: unknown;
  try {
    value = JSON.parse(text) as unknown;
  } catch {
    throw new LoadFailure({ why: t("store.bad_json"), kind: "corrupt" });
  }
  let loaded;
  try {
    loaded = await loadSplit(value, cache);
  } catch (e) {
    throw new LoadFailure({ why: messageOf(e), kind: "unreadable" });
  }
  const embedded = loaded.texts
    ? Object.values(loaded.texts).some((part) => EMBEDDED_PICTURE.test(part))
    : EMBEDDED_PICTURE.test(text);
  const newer = loaded.newer || isNewerDocument(loaded.doc);
  let doc: KestrixDocument;
  try {
    doc = normalizeDocument(loaded.doc);
  } catch {
    throw new LoadFailure({ why: t("store.bad_json"), kind: "corrupt" });
  }
  return { doc, newer, embedded, read: loaded.texts };
}

const taskCount = (doc: KestrixDocument): number => (Array.isArray(doc.tasks) ? doc.tasks.length : 0);

const quiet = (p: Promise<unknown>): void => {
  p.catch(() => undefined);
};

export function createAppStore(options: StoreOptions = {}): AppStore {
  const cache = options.splitCache ?? splitCache;
  // The texts of unchanged records, shared by every write, whole or split,
  // and by the daily copy: one text per record, and the first split save
  // after a load finds the texts the copy made.
  const texts = options.textCache ?? cache.texts;
  let debounce: ReturnType<typeof setTimeout> | null = null;
  // The waiting save shows its state; when the first edit it holds came.
  let debounceShows = false;
  let waitingSince = 0;
  // Shown saves being written: "saving" is the word only while one runs.
  let shownWrites = 0;
  let backToIdle: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<void> = Promise.resolve();
  let running: Promise<void> | null = null;
  let writeStat: WriteStat | null = null;
  let undo: UndoEntry[] = [];
  const beforeFlush = new Set<() => void>();
  // Set by persist until its save starts: only those saves push to the calendar.
  let persistWaiting = false;

  const cancelDebounce = () => {
    if (debounce) clearTimeout(debounce);
    debounce = null;
    debounceShows = false;
  };

  // One write of the stored form; the chain keeps writes from overlapping
  // and a failure does not break it.
  const writeDocument = async (doc: KestrixDocument): Promise<void> => {
    const t0 = performance.now();
    // Task work files come first: a unit whose file was not written stays inline below.
    await saveHomes(doc);
    const homesMs = performance.now() - t0;
    const t1 = performance.now();
    try {
      const stored = diskView(doc) as unknown as Rec;
      if (engineFlag(doc.settings, "split")) await saveSplit(stored, cache);
      else await storageApi.writeKestrixJsonStream(documentStream(stored, texts));
    } catch (e) {
      if (messageOf(e).startsWith("newer")) store.setState({ readOnly: true, readOnlyWhy: "newer" });
      throw e;
    } finally {
      const end = performance.now();
      writeStat = { totalMs: end - t0, homesMs, fileMs: end - t1 };
    }
  };

  const saveDocument = (doc: KestrixDocument, show: boolean): Promise<void> => {
    const done = chain.then(async () => {
      if (show) {
        shownWrites += 1;
        if (backToIdle) clearTimeout(backToIdle);
        backToIdle = null;
        store.setState({ saveState: "saving" });
      }
      try {
        await writeDocument(doc);
      } finally {
        if (show) shownWrites -= 1;
      }
    });
    chain = done.catch(() => undefined);
    return done;
  };

  const settle = (state: "saved" | "error") => {
    store.setState({ saveState: state });
    if (backToIdle) clearTimeout(backToIdle);
    backToIdle = setTimeout(() => {
      backToIdle = null;
      store.setState({ saveState: "idle" });
    }, SAVED_SHOWN_MS);
  };

  // Shows the outcome unless a newer shown save is waiting or running: that one tells.
  const showOutcome = (state: "saved" | "error") => {
    if ((debounce && debounceShows) || shownWrites > 0) return;
    settle(state);
  };

  const saveAndPush = (doc: KestrixDocument, show: boolean): Promise<void> => {
    const push = persistWaiting;
    persistWaiting = false;
    return saveDocument(doc, show).then(() => {
      if (push) quiet(gcal.syncToGoogle());
    });
  };

  const schedule = (doc: KestrixDocument, show: boolean) => {
    // Edits that keep coming faster than the debounce would otherwise never be written.
    const now = Date.now();
    if (!debounce) waitingSince = now;
    const shows = show || debounceShows || shownWrites > 0;
    cancelDebounce();
    debounceShows = shows;
    const wait = Math.max(0, Math.min(SAVE_DEBOUNCE_MS, waitingSince + SAVE_LATEST_MS - now));
    debounce = setTimeout(() => {
      debounce = null;
      debounceShows = false;
      saveAndPush(doc, shows).then(
        () => {
          if (shows) showOutcome("saved");
        },
        (e: unknown) => {
          console.warn("save failed", messageOf(e));
          if (shows) showOutcome("error");
        },
      );
    }, wait);
  };

  const runLoad = async (): Promise<void> => {
    let text: string | null;
    try {
      text = await storageApi.readKestrixJson();
    } catch (e) {
      // The native side words this one in Russian only, and it is no fault of opening the file.
      const notText = messageOf(e) === NOT_UTF8_TEXT;
      store.setState({ loadError: notText ? { why: t("store.not_utf8"), kind: "not_text" } : { why: messageOf(e), kind: "unreadable" } });
      return;
    }
    let parsed: Parsed;
    try {
      parsed = text === null ? { doc: defaultDocument(), newer: false, embedded: false, read: null } : await parseDocument(text, cache);
    } catch (e) {
      if (e instanceof LoadFailure) store.setState({ loadError: e.loadError });
      else store.setState({ loadError: { why: t("store.bad_json"), kind: "corrupt" } });
      return;
    }
    const existed = text !== null;
    try {
      parsed = await pullNewerMirror(parsed);
      const asRead = parsed.doc;
      keepLoaded(cache, () => diskView(asRead) as unknown as Rec, parsed.read);
      parsed = { ...parsed, read: null };
      const readOnly = store.getState().readOnly || parsed.newer;
      const upgraded = readOnly ? null : await migrated(parsed.doc);
      if (upgraded) parsed = { ...parsed, doc: upgraded };
      // The unit of the active tab is read from its work file before anything is shown.
      parsed = { ...parsed, doc: await wakeActiveInto(parsed.doc) };
      store.setState({
        data: parsed.doc,
        loadError: null,
        readOnly,
        readOnlyWhy: parsed.newer ? "newer" : store.getState().readOnlyWhy,
      });
      if (upgraded || (parsed.embedded && existed)) store.getState().persist(parsed.doc);
    } catch (e) {
      store.setState({ loadError: { why: t("store.bad_content") + messageOf(e), kind: "corrupt" } });
      return;
    }
    housekeeping(parsed.doc);
    const mode = (parsed.doc.settings as Rec).gcalSyncMode;
    if (isInboundMode(mode)) quiet(gcal.syncFromGoogle());
  };

  // A mirror copy saved later than ours replaces what was read; any
  // failure here keeps the local document.
  const pullNewerMirror = async (parsed: Parsed): Promise<Parsed> => {
    const settings = parsed.doc.settings as Rec;
    const folder = settings.syncFolderPath;
    if (settings.syncEnabled !== true || typeof folder !== "string" || folder === "") return parsed;
    try {
      const [local, mirror] = await Promise.all([mirrorApi.getLocalSavedAt(), mirrorApi.getMirrorSavedAt(folder)]);
      if (!mirror || (local && local >= mirror)) return parsed;
      await mirrorApi.pull(folder);
      const again = await storageApi.readKestrixJson();
      return again === null ? parsed : await parseDocument(again, cache);
    } catch (e) {
      console.warn("mirror pull skipped", messageOf(e));
      return parsed;
    }
  };

  const housekeeping = (doc: KestrixDocument) => {
    const { readOnly } = store.getState();
    if (taskCount(doc) > 0 && !readOnly) {
      quiet(
        documentPieces(doc, texts)
          .then((pieces) => storageApi.writeDailySnapshot(pieces))
          .then(() => storageApi.listBackups())
          .then((list) => store.setState({ backups: Array.isArray(list) ? list : [] })),
      );
    }
    const settings = doc.settings as Rec;
    const days = typeof settings.trashRetentionDays === "number" ? settings.trashRetentionDays : 30;
    quiet(filesApi.sweepTrash(days));
    quiet(filesApi.purgeDownloaderLeftovers());
    // The count reaches the disk with the next save.
    const runs = typeof settings.mediaGcRuns === "number" ? settings.mediaGcRuns : 0;
    settings.mediaGcRuns = runs + 1;
    quiet(mediaCleanUp(doc, runs + 1, readOnly));
    // The tool paths of the settings reach the native side, and the encoder status is asked afresh.
    quiet(setFfmpegPath(typeof settings.ffmpegPath === "string" ? settings.ffmpegPath : null));
    quiet(blenderApi.blendSetPath(typeof settings.blenderPath === "string" ? settings.blenderPath : null));
  };

  const actions: AppActions = {
    setData: (doc) => store.setState({ data: doc }),
    setSaveState: (saveState) => store.setState({ saveState }),
    setBackups: (backups) => store.setState({ backups }),
    setReadOnly: (readOnly) => store.setState(readOnly ? { readOnly } : { readOnly, readOnlyWhy: null }),
    load() {
      running ??= runLoad().finally(() => {
        running = null;
      });
      return running;
    },
    persist(doc) {
      const state = store.getState();
      if (state.loadError) return;
      if (state.readOnly) {
        store.setState({ data: doc });
        return;
      }
      store.setState({ data: doc });
      persistWaiting = true;
      schedule(doc, true);
    },
    quickSave(next) {
      const state = store.getState();
      if (state.loadError) return state.data;
      const current = state.data ?? defaultDocument();
      const doc = typeof next === "function" ? next(current) : next;
      store.setState({ data: doc });
      if (state.readOnly) return doc;
      // Quiet alone; a shown save that waits or runs keeps it shown.
      schedule(doc, false);
      return doc;
    },
    async flush() {
      const state = store.getState();
      if (state.readOnly || state.loadError || !state.data) return;
      actions.runBeforeFlush();
      cancelDebounce();
      try {
        await saveAndPush(store.getState().data!, true);
        settle("saved");
      } catch (e) {
        settle("error");
        throw e;
      }
    },
    onBeforeFlush(callback) {
      beforeFlush.add(callback);
      return () => beforeFlush.delete(callback);
    },
    runBeforeFlush() {
      for (const callback of [...beforeFlush]) {
        try {
          callback();
        } catch (e) {
          console.warn("before-flush callback failed", e);
        }
      }
    },
    pushUndo(label, doc) {
      if (!doc) return;
      undo = [...undo, { label, data: doc }].slice(-UNDO_MAX);
    },
    pushCreated(label, ids) {
      if (ids.length === 0) return;
      undo = [...undo, { label, created: [...ids] }].slice(-UNDO_MAX);
    },
    popUndo() {
      const last = undo.at(-1) ?? null;
      if (last) undo = undo.slice(0, -1);
      return last;
    },
    peekUndo: () => undo.at(-1) ?? null,
    removeCreated: (doc, ids) => removeCreated(doc, ids),
    pushPageBefore(label, page) {
      undo = [...undo, { label, page: { id: page.id, content: page.content } }].slice(-UNDO_MAX);
    },
    applyRecorded: (doc, entry) => applyRecorded(doc, entry),
    syncFromGoogle: () => gcal.syncFromGoogle(),
    syncToGoogle: () => gcal.syncToGoogle(),
    deleteGcalEventIfLinked: (task) => gcal.deleteGcalEventIfLinked(task),
    importPendingEvent: (eventId) => gcal.importPendingEvent(eventId),
  };

  const gcal = createGcalSync({
    api: options.gcal ?? gcalApi,
    data: () => store.getState().data,
    persist: (doc) => actions.persist(doc),
    quickSave: (next) => {
      actions.quickSave(next);
    },
    pending: () => store.getState().gcalPending,
    setPending: (gcalPending) => store.setState({ gcalPending }),
    pushCreated: (label, ids) => actions.pushCreated(label, ids),
    now: options.now ?? (() => new Date()),
  });

  const base = observable<AppState>({
    data: null,
    saveState: "idle",
    backups: [],
    readOnly: false,
    readOnlyWhy: null,
    gcalPending: [],
    loadError: null,
    ...actions,
  });
  const store: AppStore = {
    ...base,
    lastWriteStat: () => writeStat,
    undoList: () => undo,
    settled: async () => {
      while (debounce) await new Promise((r) => setTimeout(r, 20));
      await chain;
    },
  };
  return store;
}

export function applyRecorded(doc: KestrixDocument, entry: RecordedUndo): KestrixDocument {
  if ("created" in entry) return removeCreated(doc, entry.created);
  const { id, content } = entry.page;
  // A page removed since has nothing to take the text back.
  if (!doc.pages.some((p) => p.id === id)) return doc;
  return { ...doc, pages: doc.pages.map((p) => (p.id === id ? { ...p, content } : p)) } as KestrixDocument;
}

/** The document without the tasks and notes of `ids`, their deps and their pages. */
export function removeCreated(doc: KestrixDocument, ids: readonly string[]): KestrixDocument {
  const gone = new Set(ids);
  const keep = (list: Rec[]) => list.filter((r) => !gone.has(String(r.id)));
  const unlink = (list: Rec[]) =>
    list.map((r) => {
      if (!Array.isArray(r.deps) || !r.deps.some((d) => gone.has(String(d)))) return r;
      return { ...r, deps: r.deps.filter((d) => !gone.has(String(d))) };
    });
  let pages = dropPagesOfOwners(doc.pages, "task", ids);
  pages = dropPagesOfOwners(pages, "note", ids);
  return {
    ...doc,
    tasks: unlink(keep(doc.tasks)),
    notes: unlink(keep(doc.notes)),
    ghosts: unlink(doc.ghosts.filter(isRec)),
    pages,
  };
}

export const appStore: AppStore = createAppStore();

setUnitEnv({ readOnly: () => appStore.getState().readOnly, settings: () => appStore.getState().data?.settings ?? null });

type Hook = {
  <T>(select: (state: AppState) => T): T;
  getState: AppStore["getState"];
  setState: AppStore["setState"];
  subscribe: AppStore["subscribe"];
};

export const useAppStore: Hook = Object.assign(<T>(select: (state: AppState) => T): T => useSlice(appStore, select), {
  getState: appStore.getState,
  setState: appStore.setState,
  subscribe: appStore.subscribe,
});
