// Encoder jobs report progress through one page-wide "ffmpeg:progress"
// listener; each payload is routed to the callback of its job id.
import { invoke, listen, type CommandArgs } from "../bridge";
import { uid } from "../model/uid";
import {
  ffmpegApi,
  type InterpretAlpha,
  type InterpretResult,
  type ProxyResult,
  type SeqSpec,
  type ShareVideoResult,
} from "./media";

export type JobProgress = (ratio: number, payload: Record<string, unknown>) => void;

const callbacks = new Map<string, JobProgress>();
let listening: Promise<unknown> | null = null;

function route(payload: unknown): void {
  if (typeof payload !== "object" || payload === null) return;
  const p = payload as Record<string, unknown>;
  if (typeof p.job !== "string" || p.done) return;
  const callback = callbacks.get(p.job);
  if (!callback) return;
  const ratio = typeof p.ratio === "number" ? p.ratio : typeof p.progress === "number" ? p.progress : 0;
  callback(ratio, p);
}

function ensureListener(): Promise<unknown> {
  listening ??= listen("ffmpeg:progress", (e) => route(e.payload)).catch((e: unknown) => {
    listening = null; // try again on the next job
    throw e;
  });
  return listening;
}

export function startJob<T = unknown>(
  command: string,
  args: CommandArgs,
  onProgress?: JobProgress,
): { job: string; promise: Promise<T> } {
  const job = uid();
  if (onProgress) callbacks.set(job, onProgress);
  const promise = ensureListener()
    .then(() => invoke<T>(command, { ...args, job }))
    .finally(() => callbacks.delete(job));
  return { job, promise };
}

export const runJob = <T = unknown>(command: string, args: CommandArgs, onProgress?: JobProgress): Promise<T> =>
  startJob<T>(command, args, onProgress).promise;

export async function cancelJob(job: string): Promise<void> {
  try {
    await ffmpegApi.cancel(job);
  } catch {
    // the job may have finished already
  }
}

/**
 * A proxy of a file (`path`) or of an image sequence (`seq`): a view proxy
 * when `view` and the source has no alpha, else an editing proxy. Progress
 * may start over when a hardware encoder gives way to libx264.
 */
export const startProxy = (
  source: { path: string; seq?: SeqSpec | null; view: boolean },
  onProgress?: JobProgress,
): { job: string; promise: Promise<ProxyResult> } =>
  startJob<ProxyResult>("ffmpeg_make_proxy", { path: source.path, seq: source.seq ?? null, view: source.view }, onProgress);

type Job<T> = { job: string; promise: Promise<T> };

/**
 * An H.264/AAC copy of `path` at `dest`, at most 1280 on the long side;
 * with `maxBytes` above 0 a copy past it comes back cut short with `over`.
 */
export const startShareVideo = (
  source: { path: string; dest: string; maxBytes: number },
  onProgress?: JobProgress,
): Job<ShareVideoResult> => startJob<ShareVideoResult>("ffmpeg_share_video", source, onProgress);

/** A full-size H.264/AAC MP4 of `path` at `dest`; answers `dest`. */
export const startToMp4 = (source: { path: string; dest: string }, onProgress?: JobProgress): Job<string> =>
  startJob<string>("ffmpeg_to_mp4", source, onProgress);

/** A 720-line copy beside `dest` (its extension becomes webm or mp4); answers the path written. */
export const startShareProxy = (source: { path: string; dest: string }, onProgress?: JobProgress): Job<string> =>
  startJob<string>("ffmpeg_share_proxy", source, onProgress);

/** The stretch [in, out] (seconds, at most 120 s long) played backwards; answers the copy's path. */
export const startReverseProxy = (
  source: { path: string; in: number; out: number },
  onProgress?: JobProgress,
): Job<string> => startJob<string>("ffmpeg_reverse_proxy", source, onProgress);

/** `path` read at `fps` (0: its own), with its alpha read as told, played `loops` times (1 to 1000). */
export const startInterpret = (
  source: { path: string; fps: number; alpha: InterpretAlpha; loops: number },
  onProgress?: JobProgress,
): Job<InterpretResult> => startJob<InterpretResult>("ffmpeg_interpret", source, onProgress);

/** What an export made: the file (or the frames' folder), how, and what smart render copied. */
export type ExportResult = {
  path: string;
  fell_back: boolean;
  encoder: string;
  smart: number | null;
  smart_note: string;
};

/**
 * The flattened timeline exported into the export folder under `spec.name`;
 * `adjust` may be left out (no adjustment layers). Cancelling answers "cancelled".
 */
export const startExport = (
  source: { spec: Record<string, unknown>; clips: Record<string, unknown>[]; adjust?: Record<string, unknown>[] },
  onProgress?: JobProgress,
): Job<ExportResult> => startJob<ExportResult>("ffmpeg_export", source, onProgress);

/** A job run the native side keeps an answer for, by its key. */
export interface PendingJob {
  key: string;
  job: string;
  kind: string;
  page: string;
  done: boolean;
  /** When the run began, Unix milliseconds. */
  started_ms?: number;
}

/** A stored answer looked at without taking it: {ok} or {err}; null while none is stored. */
export type PeekedAnswer = { ok: unknown } | { err: unknown } | null;

// The shell's registries of job answers and of cancellations, shared by
// every kind of long job: the answer of a run survives a reload of the page
// under its key until it is acknowledged.
export const jobsApi = {
  pending: () => invoke<PendingJob[]>("job_pending"),
  peek: (key: string) => invoke<PeekedAnswer>("job_peek", { key }),
  /** Waits for the run's answer; rejects with its stored error. */
  claim: <T = unknown>(key: string) => invoke<T>("job_claim", { key }),
  /** Forgets the run and its place in the list of waited-for paid jobs. */
  ack: (key: string) => invoke<unknown>("job_ack", { key }),
  /** Cancels the run registered under `key`; false when none was. */
  abort: (key: string) => invoke<boolean>("abort_job", { key }),
};
