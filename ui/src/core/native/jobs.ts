// Encoder jobs report progress through one page-wide "ffmpeg:progress"
// listener; each payload is routed to the callback of its job id.
import { invoke, listen, type CommandArgs } from "../bridge";
import { uid } from "../model/uid";
import { ffmpegApi, type ProxyResult, type SeqSpec } from "./media";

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
