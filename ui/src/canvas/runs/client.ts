// The page's generation client as a node run reaches it: the assistant's
// requests, keeping of results, job acknowledgements, the tag routing and
// the typical durations kept in the interface preferences. Every call of
// the generation client is remembered for the end-to-end checks.
import {
  abortJobs,
  acceptOffer,
  audioKind,
  fetchVideo,
  keepMedia,
  runAudio,
  startVideo,
  videoFamily,
  videoStatus,
  ackJob,
  busyBegin,
  busyEnd,
  enhancePrompt,
  classifyGenError,
  elementsOfNodes,
  generationOf,
  genDefaults,
  genEffectiveOptions,
  keepPicture,
  localProgressBegin,
  localProgressEnd,
  newGeneration,
  nodeLost,
  pictureTimeKey,
  providerById,
  quickReady,
  routeElements,
  routeMessage,
  runGeneration,
  typicalAdd,
  type GenTimes,
} from "../../assistant";
import { getMediaPath, isLocalMediaRef, isManagedRef, resolveLocalMedia, toLibraryRef, toLocalMediaRef } from "../../core/media/refs";
import { imageTasksApi } from "../../core/native/imageTasks";
import { mediaApi } from "../../core/native/media";
import { readyModels } from "../effects/aiEffects";
import { uid } from "../../core/model/uid";
import { bigToast, toast } from "../../core/notices/toast";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { appStore } from "../../core/store";
import type { CanvasItem } from "../model/types";
import type { GenCall, RunClient, Times } from "./deps";
import { pageReader } from "./references";
import { SUB_JOBS } from "./registry";

export interface CallRecord {
  providerId: string;
  task: string;
  job: string;
  count: number;
  /** The idempotency key the call started with; the answer's keys once it came. */
  key: string;
  keys: string[];
}

const CALLS_KEPT = 40;
const calls: CallRecord[] = [];
export const lastCalls = (): CallRecord[] => calls.map((c) => ({ ...c, keys: [...c.keys] }));

const timesOf = (): Times => {
  const v = getUiPrefs().genTimes;
  return v && typeof v === "object" ? (v as Times) : {};
};

async function generate(call: GenCall) {
  const record: CallRecord = { providerId: call.providerId, task: call.task, job: call.job, count: call.count, key: call.attempt?.key ?? "", keys: [] };
  calls.push(record);
  calls.splice(0, Math.max(0, calls.length - CALLS_KEPT));
  const out = await runGeneration({
    providerId: call.providerId,
    task: call.task,
    prompt: call.prompt,
    box: call.box,
    refs: call.refs,
    opts: call.opts,
    job: call.job,
    seed: call.seed,
    count: call.count,
    attempt: call.attempt ? generationOf(call.attempt.key, call.attempt.t0) : null,
    onRetry: (info) => call.onRetry(info.nextSec),
  });
  record.keys = [...out.keys];
  return { urls: out.urls, keys: out.keys, width: out.width, height: out.height, charged: out.charged, tokens: out.tokens, failed: out.failed };
}

/** Size and length of a video: probed from its file, else from the web view's own reading; zeros when neither can tell. */
async function videoMeta(ref: string, path: string): Promise<{ w: number; h: number; dur: number }> {
  const info = path ? await mediaApi.probe(path).catch(() => null) : null;
  if (info && info.width > 0) return { w: info.width, h: info.height, dur: info.duration ?? 0 };
  const url = isManagedRef(ref) ? await resolveLocalMedia(ref) : ref;
  return new Promise((ok) => {
    const v = document.createElement("video");
    const done = (m: { w: number; h: number; dur: number }) => {
      clearTimeout(timer);
      v.removeAttribute("src");
      ok(m);
    };
    const timer = setTimeout(() => done({ w: 0, h: 0, dur: 0 }), 10_000);
    v.preload = "metadata";
    v.onloadedmetadata = () => done({ w: v.videoWidth, h: v.videoHeight, dur: Number.isFinite(v.duration) ? v.duration : 0 });
    v.onerror = () => done({ w: 0, h: 0, dur: 0 });
    v.src = url;
  });
}

const enhancing = new Map<string, number>();
const UPSCALERS = ["esrgan-fast", "esrgan-quality"];

export const pageClient: RunClient = {
  provider(id) {
    const p = providerById(id);
    return p ? { id: p.id, label: p.label, kind: p.kind, api: p.api } : null;
  },
  timeKey(providerId, opts) {
    const p = providerById(providerId);
    if (!p) return "";
    const e = genEffectiveOptions(genDefaults(p, "generate", { w: 1024, h: 1024 }), opts);
    return pictureTimeKey(p.id, e.width ?? 0, e.height ?? 0, e.count);
  },
  generate,
  async consent() {
    try {
      await acceptOffer();
    } catch {
      throw Object.assign(new Error("legal:offer"), { code: 451 });
    }
  },
  videoFamily(providerId) {
    const f = videoFamily(providerById(providerId)?.family ?? "");
    return f ? { variants: f.variants.map((v) => v.id), sound: f.sound, maxRefs: f.maxRefs } : null;
  },
  startVideo: (req) => startVideo(req),
  async videoStatus(jobId) {
    const s = await videoStatus(jobId);
    return { status: s.status, reservedTokens: s.reservedTokens, chargedTokens: s.chargedTokens, message: s.message };
  },
  fetchVideo,
  async keepFile(stored, key, model, projectId, kind) {
    const kept = await keepMedia(stored, key, model, { id: projectId }, kind);
    return { ref: kept.ref, path: kept.path, v: kept.v };
  },
  videoMeta,
  audioKind(providerId) {
    const k = audioKind(providerById(providerId)?.family ?? "");
    return k ? { id: k.id, label: k.label, takes: k.takes, models: k.models.map((m) => m.id) } : null;
  },
  async runAudio(req) {
    const a = await runAudio({ idempotencyKey: req.idempotencyKey, kind: req.kind, model: req.model, params: req.params, audioRef: req.audioRef });
    return { audio: a.audio, text: a.text, seconds: a.seconds, tokens: a.tokens };
  },
  filePath: (ref) => (isManagedRef(ref) ? getMediaPath(ref) : Promise.resolve(ref)),
  attempt: (key) => (key ? { key, t0: Date.now() } : newGeneration()),
  async keep(dataUrl, key, model, projectId) {
    const kept = await keepPicture(dataUrl, key, model, { id: projectId });
    return { ref: kept.ref, path: kept.path, v: kept.v };
  },
  ack: ackJob,
  abort: (job) => abortJobs(job, SUB_JOBS),
  classify: (e) => classifyGenError(e, { media: true }),
  elements(nodes: readonly CanvasItem[]) {
    const doc = appStore.getState().data;
    return doc ? elementsOfNodes(doc, nodes as never) : [];
  },
  elementSrc: toLibraryRef,
  route: (ask) => routeElements(ask),
  routeMessage: (route, label, limit) => routeMessage(route, label, limit),
  async upscaler(preferred) {
    const ready = await readyModels();
    return [preferred, ...UPSCALERS].find((id) => id !== "" && ready.has(id)) ?? "";
  },
  async upscale(modelId, png, factor) {
    const a = await imageTasksApi.upscale(modelId, png, factor);
    return { ...a, src: isLocalMediaRef(a.src) || /^[a-z-]+:\/\//.test(a.src) ? a.src : toLocalMediaRef(a.src) };
  },
  enhance: (source, target, system) => enhancePrompt(source, target, system),
  assistantModel() {
    const setup = quickReady().setup as { id?: unknown } | null;
    return typeof setup?.id === "string" ? setup.id : "";
  },
  enhanceBusy(id, on) {
    if (on) enhancing.set(id, busyBegin(id));
    else busyEnd(id, enhancing.get(id) ?? 0);
    if (!on) enhancing.delete(id);
  },
  times: timesOf,
  addTime(key, ms) {
    const next = typicalAdd(timesOf() as GenTimes, key, ms);
    if (next !== timesOf()) patchUiPrefs({ genTimes: next });
  },
  say: (text, ok) => (ok ? bigToast(text) : toast(text)),
  warnConsole: (line) => console.warn(line),
  localBegin: () => localProgressBegin(),
  localEnd: localProgressEnd,
  lost: (node, nextSec) => nodeLost(node, nextSec),
  now: () => Date.now(),
  frame: () => (typeof document === "undefined" || document.hidden ? Promise.resolve() : new Promise<void>((ok) => requestAnimationFrame(() => ok()))),
  newId: uid,
  reader: pageReader,
};
