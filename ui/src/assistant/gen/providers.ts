// Generation providers and requests: which provider can run a task, the
// defaults and options of a request, the paid and local picture runs, the
// prompt improvement, the video and audio wrappers and the node prices and
// batches of the canvas.
import { logAction } from "../../core/actionlog";
import { uuid } from "../../core/model/uid";
import { aggApi } from "../../core/native/agg";
import { messageOf } from "../../core/native/errors";
import { assistantServerApi } from "../../core/native/assistantTools";
import { genApi } from "../../core/native/gen";
import { llmApi } from "../../core/native/llm";
import { t } from "../../core/texts";
import { ackJob, acceptOffer, imagesOf, newGeneration, PAGE_ID, pngSize, subKey, type Generation, type PaidJobResult, type RetryInfo } from "../paid";
import { capsOf, imageTimeout } from "../paidCaps";
import { AggError, classify, toAggError } from "../paidErrors";
import { priceOf, setBalance, setRate, type PriceAsk } from "../paidMoney";
import { quickReady, quickRequest } from "../quickRequests";
import {
  audioKind,
  audioModel,
  clampCount,
  familyOfVariant,
  isQuality,
  localSide,
  localSize,
  nearestShape,
  PICTURE_FAMILIES,
  pictureFamily,
  pictureSize,
  validShape,
  validSize,
  variantOf,
  videoFamily,
  type PictureFamily,
} from "./catalogue";
import { prepareRefs, refTarget } from "./refs";

export type Task = "generate" | "fill" | "expand" | "reference" | "video" | "audio";
type Api = "" | "agg" | "vid" | "aud";

export interface GenProvider {
  id: string;
  label: string;
  short: string;
  kind: "local" | "server";
  modelId: string;
  api: Api;
  tasks: readonly Task[];
  maxRefs: number;
  vram: number;
  disk: number;
  family: string;
  ready: boolean;
  retired: boolean;
  gives: "image" | "video" | "audio" | "text";
  forceComposite: boolean;
  cropStitch: boolean;
  repo: string;
}

type Row = [id: string, label: string, short: string, kind: "local" | "server", modelId: string, api: Api, tasks: Task[], refs: number, vram: number, disk: number, gives?: GenProvider["gives"]];

const PICTURE_TASKS: Task[] = ["generate", "reference", "expand"];
const ROWS: Row[] = [
  ["qwen-image", "Qwen-Image", "Qwen", "local", "qwen-image-2512", "", ["generate"], 0, 16, 22.88],
  ["z-image-turbo", "Z-Image", "Z-Image", "local", "z-image-turbo", "", ["generate"], 0, 12, 13.19],
  ["qwen-edit", "Заливка и расширение (Qwen)", "Qwen Edit", "local", "qwen-edit-inpaint", "", ["fill", "expand", "reference"], 3, 20, 27.12],
  ["cloud-gpt-image", "GPT Image", "GPT Image", "server", "", "agg", PICTURE_TASKS, 10, 0, 0],
  ["cloud-nano-banana", "Nano Banana", "Banana", "server", "", "agg", PICTURE_TASKS, 10, 0, 0],
  ["cloud-flux", "Flux", "Flux", "server", "", "agg", ["generate", "reference"], 8, 0, 0],
  ["cloud-seedream", "Seedream", "Seedream", "server", "", "agg", ["generate", "reference"], 10, 0, 0],
  ["cloud-krea", "Krea", "Krea", "server", "", "agg", ["generate", "reference"], 8, 0, 0],
  ["cloud-recraft", "Recraft", "Recraft", "server", "", "agg", ["generate", "reference"], 8, 0, 0],
  ["cloud-grok", "Grok Imagine", "Grok", "server", "", "agg", ["generate", "reference"], 8, 0, 0],
  ["cloud-seedance", "Seedance", "Seedance", "server", "", "vid", ["video"], 9, 0, 0, "video"],
  ["cloud-kling", "Kling", "Kling", "server", "", "vid", ["video"], 2, 0, 0, "video"],
  ["cloud-veo", "Veo", "Veo", "server", "", "vid", ["video"], 2, 0, 0, "video"],
  ["cloud-speech", "Озвучка", "Озвучка", "server", "", "aud", ["audio"], 0, 0, 0, "audio"],
  ["cloud-transcribe", "Расшифровка", "Расшифровка", "server", "", "aud", ["audio"], 0, 0, 0, "text"],
  ["cloud-music", "Музыка", "Музыка", "server", "", "aud", ["audio"], 0, 0, 0, "audio"],
];

const REPOS: Record<string, string> = {
  "qwen-image": "unsloth/Qwen-Image-2512-GGUF",
  "z-image-turbo": "unsloth/Z-Image-Turbo-GGUF",
  "qwen-edit": "unsloth/Qwen-Image-Edit-2511-GGUF",
};

export const PROVIDERS: readonly GenProvider[] = ROWS.map(([id, label, short, kind, modelId, api, tasks, maxRefs, vram, disk, gives]) => ({
  id,
  label,
  short,
  kind,
  modelId,
  api,
  tasks,
  maxRefs,
  vram,
  disk,
  family: kind === "server" ? id.replace(/^cloud-/, "") : "",
  ready: true,
  retired: id === "qwen-image",
  gives: gives ?? "image",
  forceComposite: kind === "server",
  cropStitch: id === "qwen-edit",
  repo: REPOS[id] ?? "",
}));

const ALIASES: Record<string, string> = { "gpt-image": "cloud-gpt-image", "nano-banana": "cloud-nano-banana", "nano-banana-pro": "cloud-nano-banana" };

export function providerById(id: string | null | undefined): GenProvider | null {
  if (!id) return null;
  return PROVIDERS.find((p) => p.id === id) ?? PROVIDERS.find((p) => p.id === ALIASES[id]) ?? null;
}

export const providersFor = (task: string): GenProvider[] =>
  PROVIDERS.filter((p) => p.ready && !p.retired && p.tasks.includes(task as Task));

export const availableProviders = (task: string, installed: ReadonlySet<string>): GenProvider[] =>
  providersFor(task).filter((p) => p.kind === "server" || installed.has(p.modelId));

/** The models `models_status` reports ready; a failed call means none. */
export async function installedGenModels(): Promise<{ installed: Set<string> }> {
  try {
    const list = await llmApi.modelsStatus();
    return { installed: new Set((Array.isArray(list) ? list : []).filter((m) => m?.state === "ready").map((m) => m.id)) };
  } catch {
    return { installed: new Set() };
  }
}

export function pickProvider(list: readonly GenProvider[], current: string): string {
  if (list.some((p) => p.id === current)) return current;
  if (list.some((p) => p.id === "z-image-turbo")) return "z-image-turbo";
  return list[0]?.id ?? "";
}

/** Crop-and-stitch only for a local provider that asks for it; the rest lay the result over with a feathered edge. */
export const feathers = (p: GenProvider): boolean => p.forceComposite || !p.cropStitch;

export interface GenDefaults {
  width?: number;
  height?: number;
  steps?: number;
  guidance?: number;
  shape?: string;
  size?: string;
  quality?: string;
  variant?: string;
  task?: string;
}

export interface Box {
  w: number;
  h: number;
}

export function defaults(p: GenProvider, task: string, box: Box | null = null): GenDefaults {
  if (p.kind === "local") {
    const size = localSize(box ?? { w: 1024, h: 1024 });
    const steps = p.id === "z-image-turbo" ? 8 : p.id === "qwen-edit" && task === "expand" ? 35 : 30;
    return { ...size, steps, guidance: p.id === "z-image-turbo" ? 1 : 4 };
  }
  const family = pictureFamily(p.family);
  if (p.api !== "agg" || !family) return {};
  const variant = family.variants[0]!;
  const shape = task === "expand" && box ? nearestShape(variant, box) : validShape(variant, "16:9");
  const size = validSize(family, variant, "2K");
  return { shape, size, ...pictureSize(shape, size), quality: family.quality ? "medium" : "", variant: variant.id, steps: 0, guidance: 0, task };
}

export function buildPrompt(p: GenProvider, task: string, text: string): string {
  const own = text.trim();
  if (p.kind === "local") {
    if (task === "fill") return `${own}. ${t("gen.prompt.fit")}`;
    if (task === "expand") return own ? `${own}. ${t("gen.prompt.fit")}` : t("gen.prompt.continue");
    return own;
  }
  if (task === "expand") return `${own || t("gen.prompt.continue")}. ${t("gen.prompt.border")}`;
  return own;
}

export interface GenOptions {
  count?: number | undefined;
  width?: number | undefined;
  height?: number | undefined;
  variant?: string | undefined;
  shape?: string | undefined;
  size?: string | undefined;
  quality?: string | undefined;
  steps?: number | undefined;
  guidance?: number | undefined;
}

export interface Effective extends GenDefaults {
  count: number;
}

export function effectiveOptions(d: GenDefaults, opts: GenOptions = {}): Effective {
  const out: Effective = { ...d, count: clampCount(opts.count) };
  const w = localSide(opts.width);
  const h = localSide(opts.height);
  if (w !== null) out.width = w;
  if (h !== null) out.height = h;
  // Only a local model has steps and guidance of its own to change.
  const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;
  if (d.steps && positive(opts.steps)) out.steps = Math.min(200, Math.round(opts.steps));
  if (d.guidance && positive(opts.guidance)) out.guidance = Math.min(30, opts.guidance);
  const family = d.shape ? familyOfVariant(opts.variant ?? d.variant ?? "") ?? familyOfVariant(d.variant ?? "") : null;
  if (d.shape && family) {
    const variant = variantOf(family, opts.variant ?? d.variant);
    out.variant = variant.id;
    out.shape = validShape(variant, opts.shape ?? d.shape);
    out.size = validSize(family, variant, opts.size ?? d.size);
    // A family without levels sends none, whatever the options say.
    if (d.quality !== undefined) out.quality = family.quality ? (isQuality(opts.quality) ? opts.quality : d.quality || "medium") : "";
    Object.assign(out, pictureSize(out.shape, out.size));
  }
  return out;
}

/** The choices that differ from the defaults, for a button. */
export function optionsSummary(d: GenDefaults, e: Effective, local: boolean): string {
  const parts: string[] = [];
  if (local) {
    if (e.width !== d.width || e.height !== d.height) parts.push(`${e.width}×${e.height}`);
  } else {
    for (const k of ["shape", "size", "quality", "variant"] as const) if (e[k] && e[k] !== d[k]) parts.push(String(e[k]));
  }
  if (e.count > 1) parts.push(`картинок ${e.count}`);
  return parts.join(" · ");
}

export function paramsPanel(p: GenProvider, task: string) {
  const base = defaults(p, task, { w: 1024, h: 1024 });
  return { agg: p.kind === "server" && p.api !== "aud" ? p.family : "", size: p.kind === "local" && !base.shape, steps: false, guidance: false, base };
}

export interface PictureAsk {
  family: string;
  variant?: string | undefined;
  prompt?: string | undefined;
  shape?: string | undefined;
  size?: string | undefined;
  quality?: string | undefined;
  references?: readonly string[] | undefined;
}

const familyOr = (id: string): PictureFamily => pictureFamily(id) ?? PICTURE_FAMILIES[0]!;

export function pictureParams(a: PictureAsk): Record<string, unknown> {
  const family = familyOr(a.family);
  const variant = variantOf(family, a.variant);
  const out: Record<string, unknown> = { prompt: a.prompt ?? "", shape: validShape(variant, a.shape), size: validSize(family, variant, a.size) };
  if (family.quality) out.quality = isQuality(a.quality) ? a.quality : "medium";
  const refs = (a.references ?? []).slice(0, family.maxRefs);
  if (refs.length) out.references = refs;
  return out;
}

export function pictureQuoteRequest(a: Omit<PictureAsk, "references"> & { references?: number }): PriceAsk {
  const family = familyOr(a.family);
  const variant = variantOf(family, a.variant);
  const refs = Math.max(0, Math.min(family.maxRefs, Math.trunc(a.references ?? 0) || 0));
  return {
    model: variant.id,
    quality: family.quality ? (isQuality(a.quality) ? a.quality : "medium") : "",
    size: validSize(family, variant, a.size),
    shape: validShape(variant, a.shape),
    references: refs,
  };
}

export interface GenResult {
  url: string;
  urls: string[];
  width: number;
  height: number;
  feather: boolean;
  keys: string[];
  charged?: number;
  tokens?: number | null;
  left?: number;
  failed?: { n: number; of: number; why: string } | null;
}

export interface RunArgs {
  providerId: string;
  task: string;
  prompt: string;
  box?: Box | null | undefined;
  basePng?: string | null | undefined;
  maskPng?: string | null | undefined;
  refs?: readonly string[] | undefined;
  job?: string | undefined;
  opts?: GenOptions | undefined;
  seed?: number | undefined;
  count?: number | undefined;
  attempt?: Generation | null | undefined;
  /** The earlier actions to take up again: exactly these jobs are claimed, none is started anew. */
  resume?: readonly Generation[] | undefined;
  onRetry?: (info: RetryInfo) => void | undefined;
}

const threeDigits = (msg: string): string | null => /\b(\d{3})\b/.exec(msg)?.[1] ?? null;

export async function runGeneration(args: RunArgs): Promise<GenResult> {
  const p = providerById(args.providerId);
  if (!p) throw new Error(t("gen.err.provider"));
  const detail = { provider: p.id, task: args.task, n: args.count ?? args.opts?.count ?? 1, refs: args.refs?.length ?? 0 };
  logAction("canvas", "gen", "gen.start", detail);
  try {
    const out = p.api === "agg" ? await runCloud(p, args) : await runLocal(p, args);
    logAction("canvas", "gen", "gen.done", detail);
    return out;
  } catch (e) {
    const code = threeDigits(messageOf(e));
    logAction("canvas", "gen", "gen.fail", code ? { ...detail, code: `http:${code}` } : detail, false);
    throw e;
  }
}

async function runCloud(p: GenProvider, a: RunArgs): Promise<GenResult> {
  const expand = a.task === "expand";
  const refsIn = expand ? (a.basePng ? [a.basePng] : []) : [...(a.refs ?? [])];
  const base = defaults(p, "generate", expand ? (a.box ?? null) : null);
  const opts: GenOptions = expand ? { ...defaults(p, "expand", a.box ?? null), ...a.opts } : { ...a.opts };
  const e = effectiveOptions(base, { ...opts, count: a.count ?? opts.count });
  const variant = e.variant ?? "";
  const textOnly = capsOf(variant)?.text_only === true;
  const refs = textOnly || refsIn.length === 0 ? [] : await prepareRefs(refTarget(p.family, variant), refsIn);
  const params = pictureParams({ family: p.family, variant, prompt: buildPrompt(p, a.task, a.prompt), shape: e.shape, size: e.size, quality: e.quality, references: refs });
  const y = a.resume?.length ? a.resume.length : e.count;
  const handles = a.resume?.length ? [...a.resume] : Array.from({ length: y }, (_, i) => (i === 0 && a.attempt ? a.attempt : newGeneration()));
  const job = a.job ?? "";
  const settled = await Promise.allSettled(
    handles.map((h, i) =>
      h.run({ kind: "image", model: variant, params, job: y > 1 && job ? subKey(job, i) : job, timeoutSec: imageTimeout(variant), ...(a.onRetry ? { onRetry: a.onRetry } : {}) }),
    ),
  );
  const done = settled.filter((s): s is PromiseFulfilledResult<PaidJobResult> => s.status === "fulfilled").map((s) => s.value);
  const failures = settled.filter((s): s is PromiseRejectedResult => s.status === "rejected").map((s) => s.reason as unknown);
  if (done.length === 0) throw failures[0];
  const urls = done.flatMap((r) => imagesOf(r.result));
  if (urls.length === 0) {
    await Promise.all(done.map((r) => ackJob(r.key)));
    throw new Error(t("gen.err.empty"));
  }
  const size = pngSize(urls[0]!);
  const reported = done.filter((r) => r.tokens !== null);
  return {
    url: urls[0]!,
    urls,
    width: size.width || e.width || 0,
    height: size.height || e.height || 0,
    feather: feathers(p),
    keys: done.map((r) => r.key),
    charged: done.reduce((s, r) => s + r.charged, 0),
    tokens: reported.length ? reported.reduce((s, r) => s + (r.tokens ?? 0), 0) : null,
    left: done[done.length - 1]!.left,
    failed: failures.length ? { n: failures.length, of: y, why: classify(failures[0], { media: true }).text || messageOf(failures[0]) } : null,
  };
}

const asDataUrl = (s: string): string => (s.startsWith("data:") ? s : `data:image/png;base64,${s}`);

async function runLocal(p: GenProvider, a: RunArgs): Promise<GenResult> {
  // The answer engine holds the video memory the picture needs.
  const engine = await llmApi.llamaStatus().catch(() => null);
  if (engine?.running && engine.ours) await assistantServerApi.llamaStop().catch(() => undefined);
  const e = effectiveOptions(defaults(p, a.task, a.box ?? null), { ...a.opts, count: a.count ?? a.opts?.count });
  const runId = uuid();
  const reply = await genApi.genImage({
    provider: p.id,
    kind: p.kind,
    model_id: p.modelId,
    task: a.task,
    prompt: buildPrompt(p, a.task, a.prompt),
    width: e.width ?? 0,
    height: e.height ?? 0,
    steps: e.steps ?? 0,
    guidance: e.guidance ?? 0,
    base_png: a.basePng ?? null,
    mask_png: a.maskPng ?? null,
    refs: [...(a.refs ?? [])],
    job: a.job ?? "",
    run_id: runId,
    page: PAGE_ID,
    seed: typeof a.seed === "number" && Number.isFinite(a.seed) ? Math.trunc(a.seed) : -1,
    count: e.count,
  });
  const list = Array.isArray(reply?.images) && reply.images.length ? reply.images : reply?.image ? [reply.image] : [];
  const urls = list.filter((s): s is string => typeof s === "string" && s !== "").map(asDataUrl);
  if (urls.length === 0) throw new Error(t("gen.err.empty"));
  return { url: urls[0]!, urls, width: reply.width || e.width || 0, height: reply.height || e.height || 0, feather: feathers(p), keys: [runId] };
}

// ---- prompt improvement

const TAG = /(^|[\s(«"'])(@Image\d+|[@%][\p{L}\p{N}_-]+)/gu;
const cut = (s: string): string => (s.length > 160 ? s.slice(0, 160) : s);

export interface Enhanced {
  text: string;
  ok: boolean;
  note: string;
  lost?: string[];
  dup?: string[];
}

/** Tags replaced by numbered marks that a model leaves alone; the same tag, the same mark. */
export function protectTags(text: string): { text: string; marks: { mark: string; tag: string; count: number }[]; stem: string } {
  let stem = "REF";
  while (text.includes(`{{${stem}`)) stem += "X";
  const marks: { mark: string; tag: string; count: number }[] = [];
  const out = text.replace(TAG, (_all, lead: string, tag: string) => {
    let m = marks.find((x) => x.tag.toLowerCase() === tag.toLowerCase());
    if (!m) {
      m = { mark: `{{${stem}${marks.length + 1}}}`, tag, count: 0 };
      marks.push(m);
    }
    m.count += 1;
    return lead + m.mark;
  });
  return { text: out, marks, stem };
}

export function restoreTags(answer: string, marks: readonly { mark: string; tag: string; count: number }[]): { text: string; lost: string[]; dup: string[] } {
  const lost: string[] = [];
  const dup: string[] = [];
  let text = answer;
  for (const m of marks) {
    const inner = m.mark.slice(2, -2).replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const re = new RegExp(`\\{\\{\\s*${inner}\\s*\\}\\}`, "gi");
    const seen = text.match(re)?.length ?? 0;
    if (seen === 0) lost.push(m.tag);
    else if (seen > m.count) dup.push(m.tag);
    text = text.replace(re, m.tag);
  }
  return { text, lost, dup };
}

export function enhanceSystem(p: GenProvider | null): string {
  const label = p?.label ?? "";
  const hint = p?.id === "z-image-turbo" ? "gen.sys.hint_z" : p?.family === "gpt-image" ? "gen.sys.hint_gpt" : "gen.sys.hint_other";
  return [
    `${t("gen.sys.intro")}${label ? ` «${label}»` : ""}.`,
    `${t("gen.sys.rewrite")}${label ? t("gen.sys.rewrite_for") : ""}.`,
    t("gen.sys.only"),
    t("gen.sys.for", { v0: label || t("gen.sys.diffusion") }),
    t(hint),
    t("gen.sys.add"),
    t("gen.sys.length"),
    t("gen.sys.no_plot"),
    t(p && p.kind !== "local" ? "gen.sys.lang_cloud" : "gen.sys.lang_local"),
    t("gen.sys.printed"),
    t("gen.sys.signs"),
    t("gen.sys.marks"),
  ].join(" ");
}

export async function enhancePrompt(text: string, providerId: string, system?: string): Promise<Enhanced> {
  if (!text.trim()) return { text, ok: true, note: "" };
  try {
    if (!quickReady().ready) return { text, ok: false, note: t("gen.enh.no_model") };
    const marked = protectTags(text);
    const answer = (await quickRequest({ system: system ?? enhanceSystem(providerById(providerId)), text: marked.text, maxTokens: 4000 })).trim();
    if (!answer) return { text, ok: false, note: t("gen.enh.empty") };
    const back = restoreTags(answer, marked.marks);
    return { text: back.text, ok: true, note: "", lost: back.lost, dup: back.dup };
  } catch (e) {
    const msg = messageOf(e);
    return { text, ok: false, note: cut(msg === t("quick.empty") ? t("gen.enh.empty") : msg) };
  }
}

// ---- video and audio

const numOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

function noteMoney(r: Record<string, unknown> | null | undefined): void {
  if (r && "credits_left" in r) setBalance(r.credits_left);
  if (r && "token_rate_kopecks" in r) setRate(r.token_rate_kopecks);
}

async function offer(): Promise<void> {
  try {
    await acceptOffer();
  } catch {
    throw new AggError(451, "legal:offer");
  }
}

const wait = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));
const START_TRIES = 3;

export async function startVideo(req: { idempotencyKey: string; model: string; params: Record<string, unknown> }, { pause = 3000 } = {}) {
  await offer();
  for (let attempt = 1; ; attempt += 1) {
    try {
      const r = await aggApi.videoStart({ idempotency_key: req.idempotencyKey, model: req.model, params: req.params });
      noteMoney(r as unknown as Record<string, unknown>);
      return { jobId: str(r?.job_id), status: str(r?.status) || "pending", reservedTokens: numOrNull(r?.reserved_tokens) ?? 0 };
    } catch (e) {
      const err = toAggError(e);
      const network = err.code === 0 || err.code >= 500;
      if (!network || attempt >= START_TRIES) throw err;
      await wait(pause);
    }
  }
}

export async function videoStatus(jobId: string) {
  const r = await aggApi.videoStatus(jobId).catch((e: unknown) => Promise.reject(toAggError(e)));
  noteMoney(r);
  return {
    status: str(r?.status),
    reservedTokens: numOrNull(r?.reserved_tokens) ?? 0,
    chargedTokens: numOrNull(r?.charged_tokens),
    chargedKopecks: numOrNull(r?.charged_kopecks),
    message: str(r?.message),
    contentUrl: str(r?.content_url),
  };
}

export const fetchVideo = (jobId: string): Promise<string> => aggApi.videoFetch(jobId).catch((e: unknown) => Promise.reject(toAggError(e)));

export const VIDEO_RUNNING = (status: string): boolean => status !== "completed" && status !== "failed";
const RIGHTS = ["copyright", "авторск", "music", "audio track", "правообладат"];
export const isRightsRefusal = (message: string): boolean => RIGHTS.some((w) => message.toLowerCase().includes(w));

export async function videoQuote(a: { model: string; duration: number; resolution: string; aspect: string }) {
  const r = await aggApi.videoPrice({ model: a.model, duration: Math.max(0, Math.round(a.duration || 0)), resolution: a.resolution, aspect_ratio: a.aspect });
  noteMoney(r);
  const nums = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is number => typeof x === "number") : []);
  const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
  return {
    priced: r?.priced === true,
    maxTokens: numOrNull(r?.max_tokens) ?? 0,
    maxKopecks: numOrNull(r?.max_kopecks) ?? 0,
    billableSeconds: numOrNull(r?.billable_seconds) ?? 0,
    durations: nums(r?.durations),
    resolutions: texts(r?.resolutions),
    aspects: texts(r?.aspects),
    reason: str(r?.reason),
  };
}

export async function runAudio(a: { idempotencyKey: string; kind: string; model: string; params: Record<string, unknown>; audioRef?: string; format?: string }) {
  await offer();
  const r = await aggApi
    .audio({ idempotency_key: a.idempotencyKey, kind: a.kind, model: a.model, params: a.params, audio_ref: a.audioRef ?? "", format: a.format ?? "" })
    .catch((e: unknown) => Promise.reject(toAggError(e)));
  noteMoney(r);
  return {
    audio: str(r?.audio),
    text: str(r?.text),
    characters: numOrNull(r?.characters) ?? 0,
    seconds: numOrNull(r?.seconds) ?? 0,
    charged: numOrNull(r?.credits_charged) ?? 0,
    left: numOrNull(r?.credits_left) ?? 0,
    tokens: numOrNull(r?.tokens_charged),
    rateKopecks: numOrNull(r?.token_rate_kopecks) ?? 0,
  };
}

export async function audioQuote(a: { model: string; characters?: number }) {
  const r = await aggApi.audioPrice({ model: a.model, characters: Math.max(0, Math.round(a.characters ?? 0)) });
  noteMoney(r);
  return {
    priced: r?.priced === true,
    tokens: numOrNull(r?.tokens) ?? 0,
    priceKopecks: numOrNull(r?.price_kopecks) ?? 0,
    rateKopecks: numOrNull(r?.token_rate_kopecks) ?? 0,
    characters: numOrNull(r?.characters) ?? 0,
    reason: str(r?.reason),
  };
}

export const audioParams = (kind: string, text: string): Record<string, unknown> =>
  kind === "speech" ? { text } : kind === "music" ? { prompt: text } : {};

export async function readDoc(path: string): Promise<{ text: string; chars: number; kind: string; pages: number }> {
  try {
    const r = await genApi.readDocument(path);
    return { text: str(r?.text), chars: numOrNull(r?.chars) ?? 0, kind: str(r?.kind), pages: numOrNull(r?.pages) ?? 0 };
  } catch (e) {
    throw new Error(messageOf(e) || t("gen.err.failed"));
  }
}

// ---- quotes, debounced and memoised for the page's life

export const QUOTE_WAIT_MS = 250;

/**
 * Asks for a quote 250 ms after the last change of its key and hands over
 * only the answer of the key that is still current; answers are kept per key.
 */
export function quoteDebouncer<Q>(ask: (key: string) => Promise<Q | null>, wait = QUOTE_WAIT_MS) {
  const memo = new Map<string, Q | null>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let current = "";
  return {
    want(key: string, on: (q: Q | null) => void): void {
      current = key;
      if (timer) clearTimeout(timer);
      timer = null;
      if (memo.has(key)) {
        on(memo.get(key)!);
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        ask(key).then(
          (q) => {
            memo.set(key, q);
            if (current === key) on(q);
          },
          () => undefined,
        );
      }, wait);
    },
    stop(): void {
      current = "";
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}

export const pictureQuoteKey = (r: PriceAsk): string => [r.model, r.quality, r.size, r.shape, r.references].join("|");

// ---- nodes of the canvas

export interface GenNode {
  id: string;
  kind?: string;
  disabled?: boolean;
  provider?: string;
  task?: string;
  opts?: GenOptions & { duration?: number; resolution?: string; aspect?: string; audioKind?: string; model?: string; audioModel?: string };
  text?: string;
  refs?: number;
  inputs?: readonly string[];
}

export interface NodePrice {
  tokens: number;
  known: boolean;
}

const UNKNOWN: NodePrice = { tokens: 0, known: false };

export async function nodePrice(node: GenNode): Promise<NodePrice> {
  const p = providerById(node.provider);
  if (!p || p.kind === "local") return { tokens: 0, known: true };
  try {
    const o = node.opts ?? {};
    if (p.api === "vid") {
      const family = videoFamily(p.family);
      if (!family) return UNKNOWN;
      const q = await videoQuote({ model: variantOf(family, o.variant).id, duration: o.duration ?? 0, resolution: o.resolution ?? "", aspect: o.aspect ?? "" });
      return q.priced ? { tokens: q.maxTokens, known: true } : UNKNOWN;
    }
    if (p.api === "aud") {
      const kind = audioKind(p.family);
      if (!kind) return UNKNOWN;
      const q = await audioQuote({ model: audioModel(kind, o.audioModel ?? o.model ?? ""), characters: kind.priced === "chars" ? (node.text ?? "").length : 0 });
      return q.priced ? { tokens: q.tokens, known: true } : UNKNOWN;
    }
    const family = pictureFamily(p.family);
    if (!family || !family.tokens) return UNKNOWN;
    const q = await priceOf(pictureQuoteRequest({ family: family.id, variant: o.variant, shape: o.shape, size: o.size, quality: o.quality, references: node.refs ?? 0 }));
    return q.priced ? { tokens: q.tokens * clampCount(o.count), known: true } : UNKNOWN;
  } catch {
    return UNKNOWN;
  }
}

export function budgetCheck(prices: readonly NodePrice[], balance: number | null | undefined) {
  const total = prices.reduce((s, p) => s + (p.known ? p.tokens : 0), 0);
  const unknown = prices.filter((p) => !p.known).length;
  if (typeof balance === "number" && total > balance) return { ok: false, total, unknown, short: total - balance };
  return { ok: true, total, unknown, short: 0 };
}

const GEN_KINDS = new Set(["model", "upscale"]);

export function batchOf(nodes: readonly GenNode[], selected: readonly string[], nodeId: string, busy: (id: string) => boolean = () => false): string[] {
  if (!selected.includes(nodeId)) return [nodeId];
  const picked = nodes.filter((n) => selected.includes(n.id) && GEN_KINDS.has(n.kind ?? "") && !n.disabled && !busy(n.id)).map((n) => n.id);
  if (!picked.includes(nodeId) && !busy(nodeId)) picked.unshift(nodeId);
  return picked.length ? picked : [nodeId];
}

/** Nodes in waves: a node runs after the selected nodes it reaches through its inputs; a cycle ends as the last wave. */
export function batchWaves(nodes: readonly GenNode[], ids: readonly string[]): string[][] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const chosen = new Set(ids);
  const deps = new Map<string, Set<string>>();
  for (const id of ids) {
    const seen = new Set<string>();
    const stack = [...(byId.get(id)?.inputs ?? [])];
    while (stack.length) {
      const at = stack.pop()!;
      if (seen.has(at)) continue;
      seen.add(at);
      stack.push(...(byId.get(at)?.inputs ?? []));
    }
    deps.set(id, new Set([...seen].filter((d) => chosen.has(d) && d !== id)));
  }
  const waves: string[][] = [];
  const taken = new Set<string>();
  let left = [...ids];
  while (left.length) {
    const wave = left.filter((id) => [...deps.get(id)!].every((d) => taken.has(d)));
    if (wave.length === 0) {
      waves.push(left);
      break;
    }
    waves.push(wave);
    wave.forEach((id) => taken.add(id));
    left = left.filter((id) => !taken.has(id));
  }
  return waves;
}

