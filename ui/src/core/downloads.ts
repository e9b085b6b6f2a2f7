// The page's downloads of models and tools: one entry per id, kept for the
// page's life, one run per id at a time, every change announced with the
// window event "qn-model-downloads". A run ends with a desktop notification
// when its caller hands one over (the user may have turned them off).
import { listen } from "./bridge";
import { ffmpegApi, ffmpegStatus, reloadFfmpegStatus } from "./native/media";
import { downloadErrorText, ffmpegErrorText, installErrorText, messageOf, mirrorStatusText } from "./native/errors";
import { t } from "./texts";

export const DOWNLOADS_EVENT = "qn-model-downloads";

export interface DownloadEntry {
  id: string;
  label: string;
  /** Files done and files in the run. */
  done: number;
  total: number;
  /** The file being fetched. */
  file: string;
  /** 0..1 of the current file, null while unknown. */
  ratio: number | null;
  error: string | null;
  /** The code an error event came with, for the run's own wording. */
  code?: string | null;
  note: string;
  finished: boolean;
  /** When the entry last changed (ms since the epoch). */
  at: number;
}

/** "models:progress" as the native side sends it. */
export interface ModelsProgress {
  model: string;
  asset?: string | null;
  ratio?: number | null;
  done?: number | null;
  total?: number | null;
  error?: string | null;
  note?: string | null;
}

const entries = new Map<string, DownloadEntry>();
const running = new Map<string, Promise<boolean>>();
// The last run of each id, so that a failed one can be run again as it was.
const lastRuns = new Map<string, DownloadRun>();
const listeners = new Set<() => void>();

function announce(): void {
  for (const listener of [...listeners]) listener();
  window.dispatchEvent(new CustomEvent(DOWNLOADS_EVENT, { detail: { entries: downloads() } }));
}

function update(id: string, patch: Partial<DownloadEntry>): void {
  const before = entries.get(id);
  if (!before) return;
  entries.set(id, { ...before, ...patch, at: Date.now() });
  announce();
}

/** Applies one progress event to its entry; an event with an error ends it. */
export function applyProgress(event: ModelsProgress): void {
  let before = entries.get(event.model);
  // An install this page did not start (one from before a reload) shows again.
  if (!before && !running.has(event.model)) {
    before = adopt(event.model);
  }
  if (!before || before.finished) return;
  const patch: Partial<DownloadEntry> = {};
  if (typeof event.asset === "string" && event.asset !== "") patch.file = event.asset;
  if (typeof event.ratio === "number" && event.ratio >= 0) patch.ratio = Math.min(1, event.ratio);
  if (typeof event.done === "number") patch.done = event.done;
  if (typeof event.total === "number") patch.total = event.total;
  // Notes and errors come as codes: the entry keeps what the user reads.
  if (typeof event.note === "string" && event.note !== "") patch.note = mirrorStatusText(event.note) || downloadErrorText(event.note);
  if (typeof event.error === "string" && event.error !== "") {
    patch.error = installErrorText(event.error);
    patch.code = event.error;
    patch.finished = true;
  } else if (!running.has(event.model) && patch.total !== undefined && patch.total > 0 && (patch.done ?? before.done) >= patch.total) {
    // Nobody waits on an adopted install: its last file ends it.
    patch.finished = true;
    patch.ratio = 1;
  }
  update(event.model, patch);
}

function adopt(id: string): DownloadEntry {
  const entry: DownloadEntry = { id, label: id, done: 0, total: 0, file: "", ratio: null, error: null, note: "", finished: false, at: Date.now() };
  entries.set(id, entry);
  return entry;
}

let listening: Promise<unknown> | null = null;
function listenOnce(): Promise<unknown> {
  listening ??= listen<ModelsProgress>("models:progress", (e) => {
    if (e.payload && typeof e.payload.model === "string") applyProgress(e.payload);
  }).catch(() => {
    listening = null;
  });
  return listening;
}

/** Starts hearing progress at page start, so that a running install is found after a reload. */
export function watchDownloads(): Promise<unknown> {
  return listenOnce();
}

export const downloads = (): DownloadEntry[] => [...entries.values()];
export const downloadOf = (id: string): DownloadEntry | null => entries.get(id) ?? null;
export const isDownloading = (id: string): boolean => running.has(id);

export function dropDownload(id: string): void {
  if (running.has(id) || !entries.delete(id)) return;
  lastRuns.delete(id);
  announce();
}

/** A failed run this page started can be run again; an adopted one cannot. */
export const canRetry = (id: string): boolean => !running.has(id) && !!entries.get(id)?.error && lastRuns.has(id);

/** Runs a failed download again with what it was started with; false when there is none to retry. */
export function retryDownload(id: string): Promise<boolean> {
  const run = lastRuns.get(id);
  if (!run || !canRetry(id)) return Promise.resolve(false);
  return runDownload(run);
}

/** Told of every change; answers the unsubscribe. */
export function onDownloads(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export type Notifier = (id: string, title: string, body: string) => unknown;

export interface DownloadRun {
  id: string;
  label: string;
  /** The work; its failure is the error text to keep. */
  work(): Promise<void>;
  /** An error that ends the run as failed although the work returned, or null. */
  check?(): Promise<string | null>;
  /** The failure as a text for the entry and the notification. */
  errorText(error: unknown): string;
  /** Shows the closing notification; none: no notification. */
  notify: Notifier | null;
  /** What the notification speaks of; a tool unless told. */
  kind?: "tool" | "model";
  /** Told once the entry shows the end, on every run (a retried one too). */
  settled?(): void;
}

const NOTICE_TEXTS = {
  tool: { done: "dl.done.title", failed: "dl.failed.title", body: "dl.done.body" },
  model: { done: "dl.model.done.title", failed: "dl.model.failed.title", body: "dl.model.done.body" },
} as const;

/** Runs a download once per id; a second call while it runs answers the first one's outcome. */
export function runDownload(run: DownloadRun): Promise<boolean> {
  const already = running.get(run.id);
  if (already) return already;
  lastRuns.set(run.id, run);
  entries.set(run.id, { id: run.id, label: run.label, done: 0, total: 0, file: "", ratio: null, error: null, note: "", finished: false, at: Date.now() });
  announce();
  const outcome = (async () => {
    await listenOnce();
    let error: string | null;
    try {
      await run.work();
      error = run.check ? await run.check() : null;
    } catch (e) {
      error = run.errorText(e) || messageOf(e);
    }
    // A progress event may have ended the entry with its own error first.
    const kept = entries.get(run.id)?.code ?? entries.get(run.id)?.error;
    const final = error ?? (kept ? run.errorText(kept) : null);
    update(run.id, { finished: true, error: final, ratio: final ? entries.get(run.id)?.ratio ?? null : 1 });
    run.settled?.();
    if (run.notify) {
      const kind = run.kind ?? "tool";
      const texts = NOTICE_TEXTS[kind];
      const body = final ? `${run.label}: ${final}` : t(texts.body, { v0: run.label });
      run.notify(`${kind}-${run.id}`, final ? t(texts.failed) : t(texts.done), body);
    }
    return final === null;
  })().finally(() => running.delete(run.id));
  running.set(run.id, outcome);
  return outcome;
}

/** The encoder tool's download: the fetch, then the status asked again. */
export function installFfmpeg(notify: Notifier | null): Promise<boolean> {
  return runDownload({
    id: "ffmpeg",
    label: "FFmpeg",
    notify,
    work: async () => {
      try {
        await ffmpegApi.fetch();
      } finally {
        await reloadFfmpegStatus();
      }
    },
    check: async () => ((await ffmpegStatus()).available ? null : t("ff.err.empty")),
    errorText: ffmpegErrorText,
  });
}

const SIZE_UNITS = ["dl.size.b", "dl.size.kb", "dl.size.mb", "dl.size.gb"] as const;

/** A download's size by steps of 1024, whole from 100 and for bytes; "—" for nothing. */
export function downloadSize(bytes: number): string {
  if (!(bytes > 0)) return "—";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit === 0 || value >= 100 ? String(Math.round(value)) : value.toFixed(1);
  return t(SIZE_UNITS[unit]!, { v0: shown });
}

/** Forgets every entry; tests only. */
export function resetDownloadsForTests(): void {
  entries.clear();
  running.clear();
  lastRuns.clear();
  listeners.clear();
  listening = null;
}

/** The label of the encoder tool's download button: its progress while running, else its size. */
export function ffmpegDownloadLabel(entry: DownloadEntry | null, running: boolean, bytes: number): string {
  if (running) {
    const pct = entry?.ratio != null && entry.ratio > 0 ? Math.round(entry.ratio * 100) : null;
    return pct === null ? t("ff.downloading") : t("ff.download_pct", { v0: pct });
  }
  return bytes > 0 ? t("ff.download_size", { v0: downloadSize(bytes) }) : t("ff.download");
}
