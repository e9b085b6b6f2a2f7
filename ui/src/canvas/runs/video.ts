// Cloud video jobs of model nodes: the settings read from a node's options,
// the parameters of the start, the start itself (its tries are the
// client's), and the poll that follows a job to its end and fetches its
// file once into the project's media and the node's history.
import { videoTimeKey } from "../../assistant";
import { t } from "../../core/texts";
import { text } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { isNode, mergeResults, resultsOf, type GenResult } from "../nodes/node";
import type { RunBoard, RunClient, VideoFamilyInfo } from "./deps";
import { retries } from "./retries";
import { runState } from "./state";

export interface VideoSettings {
  variant: string;
  duration: number;
  resolution: string;
  aspect: string;
  frames: string;
  audio: boolean;
}

export interface VideoJob {
  id: string;
  status: string;
  model: string;
  reserved: number;
  at: number;
  charged: number | null;
  message: string;
}

const DEFAULT_DURATION = 5;
/** The frame slots a frame mode names; a mode without slots takes references freely. */
const FRAME_SLOTS: Readonly<Record<string, readonly string[]>> = { first: ["first"], last: ["last"], both: ["first", "last"] };

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function videoSettings(opts: Record<string, unknown>, family: VideoFamilyInfo): VideoSettings {
  const variant = family.variants.includes(text(opts.variant)) ? text(opts.variant) : (family.variants[0] ?? "");
  return {
    variant,
    duration: num(opts.duration) ?? DEFAULT_DURATION,
    resolution: text(opts.resolution),
    aspect: text(opts.aspect),
    frames: text(opts.frames),
    audio: opts.audio !== false,
  };
}

export function videoParams(s: VideoSettings, family: VideoFamilyInfo, prompt: string, refs: readonly string[]): Record<string, unknown> {
  const params: Record<string, unknown> = { prompt, duration: Math.max(1, Math.round(s.duration)), resolution: s.resolution, aspect_ratio: s.aspect };
  if (family.sound) params.generate_audio = s.audio;
  const slots = FRAME_SLOTS[s.frames] ?? [];
  const sent = family.textOnly ? [] : refs.slice(0, slots.length || family.maxRefs);
  if (sent.length) params.references = sent;
  if (slots.length && sent.length) params.frames = slots.slice(0, sent.length);
  return params;
}

export const jobOf = (node: CanvasItem): VideoJob | null => {
  const j = node.job as Partial<VideoJob> | null | undefined;
  return j && typeof j === "object" && typeof j.id === "string" && j.id !== "" ? (j as VideoJob) : null;
};

export const jobRunning = (job: VideoJob | null): boolean => !!job && job.status !== "completed" && job.status !== "failed";

/** The node's history holds the video of this job. */
export function hasJobResult(node: CanvasItem, job: VideoJob): boolean {
  return resultsOf(node).some((r) => r.kind === "video" && (r.job ? r.job === job.id : r.job === undefined && Date.parse(String(r.at ?? "")) >= job.at));
}

/** Nodes whose job is still going, or done without its video yet. */
export function pollCandidates(items: readonly CanvasItem[]): CanvasItem[] {
  return items.filter((i) => {
    if (!isNode(i)) return false;
    const job = jobOf(i);
    return !!job && (jobRunning(job) || (job.status === "completed" && !hasJobResult(i, job)));
  });
}

/** The statistics key of a job: its variant and the whole seconds it was asked for. */
export const jobTimeKey = (node: CanvasItem, job: VideoJob): string => videoTimeKey(job.model, Math.max(1, Math.round(num((node.opts as Record<string, unknown> | null)?.duration) ?? DEFAULT_DURATION)));

/** Starts the job of node N; the run's attempt key is kept on the node until a job id or a refusal comes. */
export async function startVideoJob(
  board: RunBoard,
  client: RunClient,
  node: CanvasItem,
  family: VideoFamilyInfo,
  prompt: string,
  refs: readonly string[],
  fail: (error: unknown) => void,
): Promise<void> {
  const id = node.id;
  const opts = node.opts && typeof node.opts === "object" ? (node.opts as Record<string, unknown>) : {};
  const s = videoSettings(opts, family);
  const attempt = client.attempt(text(node.attemptKey) || null);
  board.patch(id, { attemptKey: attempt.key });
  const at = client.now();
  let started: { jobId: string; status: string; reservedTokens: number };
  try {
    started = await client.startVideo({ idempotencyKey: attempt.key, model: s.variant, params: videoParams(s, family, prompt, refs) });
  } catch (e) {
    fail(e);
    return;
  }
  if (!board.items().some((i) => i.id === id)) return;
  if (!started.jobId) {
    runState.error(id, t("gen.no_job_id"));
    return;
  }
  const job: VideoJob = { id: started.jobId, status: started.status || "pending", model: s.variant, reserved: started.reservedTokens, at, charged: null, message: "" };
  board.patch(id, { job, attemptKey: null });
  retries.clear(id);
}

export interface VideoPoll {
  /** Polls every candidate once; a job already being polled or fetched is left to that request. */
  tick(): Promise<void>;
}

export function videoPoll(board: RunBoard, client: RunClient): VideoPoll {
  const polling = new Set<string>();
  const fetching = new Set<string>();

  const patchJob = (nodeId: string, jobId: string, change: Partial<VideoJob>) => {
    const node = board.items().find((i) => i.id === nodeId);
    const job = node ? jobOf(node) : null;
    if (job && job.id === jobId) board.patch(nodeId, { job: { ...job, ...change } });
  };

  async function fetchOnce(nodeId: string, job: VideoJob): Promise<void> {
    if (fetching.has(job.id) || !board.projectId) return;
    fetching.add(job.id);
    try {
      const file = await client.fetchVideo(job.id);
      const kept = await client.keepFile(file, job.id, job.model, board.projectId, "video");
      const meta = await client.videoMeta(kept.ref, kept.path).catch(() => ({ w: 0, h: 0, dur: 0 }));
      const node = board.items().find((i) => i.id === nodeId);
      if (!node || hasJobResult(node, job)) return;
      const r: GenResult = { id: client.newId(), src: kept.ref, kind: "video", at: new Date(client.now()).toISOString(), job: job.id, path: kept.path, v: kept.v, w: meta.w, h: meta.h, dur: meta.dur, model: job.model };
      const merged = mergeResults(node, [r]);
      if (merged) board.patch(nodeId, merged);
    } catch {
      // The next tick fetches again.
    } finally {
      fetching.delete(job.id);
    }
  }

  async function pollOne(node: CanvasItem): Promise<void> {
    const job = jobOf(node)!;
    if (polling.has(job.id)) return;
    polling.add(job.id);
    try {
      let now = job;
      if (jobRunning(job)) {
        const s = await client.videoStatus(job.id);
        const change: Partial<VideoJob> = { status: s.status || job.status, reserved: s.reservedTokens || job.reserved, charged: s.chargedTokens, message: s.message };
        patchJob(node.id, job.id, change);
        now = { ...job, ...change };
        if (now.status === "completed" && job.at > 0) client.addTime(jobTimeKey(node, job), client.now() - job.at);
      }
      if (now.status === "completed") await fetchOnce(node.id, now);
    } catch {
      // Status errors wait for the next tick.
    } finally {
      polling.delete(job.id);
    }
  }

  return {
    async tick() {
      if (board.readOnly()) return;
      await Promise.all(pollCandidates(board.items()).map(pollOne));
    },
  };
}
