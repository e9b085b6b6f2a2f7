// What a running generation shows: the steps of the one local engine run,
// the phase of every cloud job by the node that started it, the register of
// busy nodes with their run tokens, the typical durations, and the names and
// stamps under which finished results are kept.
import { listen } from "../../core/bridge";
import { mediaIdFromRef, getMediaPath } from "../../core/media/refs";
import { aggApi } from "../../core/native/agg";
import { AGG_PROGRESS, GEN_PROGRESS, type AggProgressEvent, type GenProgressEvent } from "../../core/native/gen";
import { projfsApi } from "../../core/native/projfs";
import { t } from "../../core/texts";

type Listener = () => void;

function tell(listeners: Set<Listener>): void {
  for (const l of [...listeners]) {
    try {
      l();
    } catch {
      // a display that fails must not stop the others
    }
  }
}

// ---- local progress

export interface Mark {
  step: number;
  at: number;
}

export interface LocalProgress {
  phase: "" | "load" | "sample";
  step: number;
  steps: number;
  ratio: number;
  marks: Mark[];
  note: string;
  startedAt: number;
  phaseAt: number;
  phaseStep0: number;
}

export const MARKS_KEPT = 9;

export const freshLocal = (now: number): LocalProgress => ({ phase: "", step: 0, steps: 0, ratio: -1, marks: [], note: "", startedAt: now, phaseAt: 0, phaseStep0: 0 });

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : Number(v) || 0);

/** The state after one "gen:progress" payload; the same object when nothing changed. */
export function applyGenProgress(s: LocalProgress, p: GenProgressEvent, now: number): LocalProgress {
  if (p.phase === "note") {
    const note = typeof p.note === "string" ? p.note : "";
    return note !== "" && note !== s.note ? { ...s, note } : s;
  }
  const step = num(p.step);
  const steps = num(p.steps);
  if (steps === 0) return s;
  const phase = p.phase === "load" ? "load" : "sample";
  if (step === s.step && steps === s.steps && phase === s.phase) return s;
  const marks = phase !== s.phase ? [{ step, at: now }] : [...s.marks, { step, at: now }].slice(-MARKS_KEPT);
  const turn = phase !== s.phase ? { phaseAt: now, phaseStep0: step } : {};
  return { ...s, ...turn, phase, step, steps, marks, ratio: step / steps };
}

let local: LocalProgress | null = null;
let localUsers = 0;
let localSub: Promise<void> | null = null;
const localListeners = new Set<Listener>();

export function localProgressBegin(now = Date.now()): void {
  localUsers += 1;
  if (localUsers > 1) return;
  local = freshLocal(now);
  tell(localListeners);
  localSub ??= listen<GenProgressEvent>(GEN_PROGRESS, (e) => {
    if (!local) return;
    const next = applyGenProgress(local, e?.payload ?? {}, Date.now());
    if (next === local) return;
    local = next;
    tell(localListeners);
  }).then(
    () => undefined,
    () => {
      // without the event the display stays without steps
    },
  );
}

export function localProgressEnd(): void {
  if (localUsers === 0) return;
  localUsers -= 1;
  if (localUsers > 0) return;
  local = null;
  tell(localListeners);
}

export const localProgress = (): LocalProgress | null => local;
export function onLocalProgress(l: Listener): () => void {
  localListeners.add(l);
  return () => localListeners.delete(l);
}

/** Seconds left of the local run from the pace of its marks; null while it cannot be told. */
export function remainingSecs(s: LocalProgress | null = local): number | null {
  if (!s || !s.phase || !s.steps || s.marks.length === 0) return null;
  const last = s.marks[s.marks.length - 1]!;
  if (last.step >= s.steps) return null;
  const first = s.marks[0]!;
  let speed = 0;
  if (s.marks.length >= 2 && last.step > first.step && last.at - first.at >= 400) speed = (last.at - first.at) / 1000 / (last.step - first.step);
  else if (last.step > s.phaseStep0 && last.at - s.phaseAt >= 400) speed = (last.at - s.phaseAt) / 1000 / (last.step - s.phaseStep0);
  return speed > 0 ? speed * (s.steps - last.step) : null;
}

export function formatSecs(secs: number | null | undefined): string {
  if (typeof secs !== "number" || !Number.isFinite(secs)) return "";
  const v = Math.round(secs);
  if (v < 60) return t("gen.secs", { v0: v });
  return t("gen.mins", { v0: Math.floor(v / 60), v1: String(v % 60).padStart(2, "0") });
}

/** The main line of the local display. */
export function localText(s: LocalProgress): string {
  if (s.phase === "load") return t("gen.local.load", { v0: Math.round(Math.max(0, s.ratio) * 100) });
  if (s.phase === "sample" && s.steps > 0 && s.step >= s.steps) return t("gen.local.assemble");
  if (s.phase === "sample") return t("gen.local.step", { v0: s.step, v1: s.steps });
  return t("gen.local.prepare");
}

// ---- cloud progress

export type CloudPhase = "draw" | "queue" | "load";

export interface CloudJob {
  node: string;
  phase: CloudPhase;
  got: number;
  total: number;
  since: number;
}

export interface Lost {
  at: number;
  nextSec: number;
}

/** The node of a job key "gen:<node>" (a "#n" suffix dropped); null for other keys. */
export function nodeOfJob(job: unknown): string | null {
  if (typeof job !== "string" || !job.startsWith("gen:")) return null;
  const node = job.slice(4).replace(/#\d+$/, "");
  return node || null;
}

const jobs = new Map<string, CloudJob>();
const lost = new Map<string, Lost>();
const cloudListeners = new Set<Listener>();
let cloudSub: Promise<void> | null = null;

/** Takes one "agg-progress" payload; false when it names no node. */
export function cloudProgressApply(p: AggProgressEvent, now = Date.now()): boolean {
  const node = nodeOfJob(p.job);
  if (!node) return false;
  const phase: CloudPhase = p.phase === "queue" || p.phase === "load" ? p.phase : "draw";
  const key = String(p.job);
  jobs.set(key, { node, phase, got: num(p.got), total: num(p.total), since: jobs.get(key)?.since ?? now });
  lost.delete(node);
  tell(cloudListeners);
  return true;
}

export function cloudProgressListen(): void {
  cloudSub ??= listen<AggProgressEvent>(AGG_PROGRESS, (e) => void cloudProgressApply(e?.payload ?? {})).then(
    () => undefined,
    () => {
      cloudSub = null; // a later call may subscribe again
    },
  );
}

export function nodeLost(node: string, nextSec: number, now = Date.now()): void {
  lost.set(node, { at: now, nextSec });
  tell(cloudListeners);
}

export function nodeProgressClear(node: string): void {
  for (const [k, j] of jobs) if (j.node === node) jobs.delete(k);
  lost.delete(node);
  tell(cloudListeners);
}

export interface NodeStatus {
  phase: CloudPhase;
  got: number;
  total: number;
  since: number;
  lost: Lost | null;
  secs: number;
}

export function nodeStatus(node: string, now = Date.now()): NodeStatus | null {
  const mine = [...jobs.values()].filter((j) => j.node === node);
  const marker = lost.get(node) ?? null;
  if (mine.length === 0) {
    return marker ? { phase: "draw", got: 0, total: 0, since: marker.at, lost: marker, secs: Math.floor((now - marker.at) / 1000) } : null;
  }
  const has = (p: CloudPhase) => mine.some((j) => j.phase === p);
  const phase: CloudPhase = has("draw") ? "draw" : has("load") ? "load" : has("queue") ? "queue" : "draw";
  const loading = mine.filter((j) => j.phase === "load");
  const since = Math.min(...mine.map((j) => j.since));
  return {
    phase,
    got: loading.reduce((s, j) => s + j.got, 0),
    total: loading.every((j) => j.total > 0) ? loading.reduce((s, j) => s + j.total, 0) : 0,
    since,
    lost: marker,
    secs: Math.floor((now - since) / 1000),
  };
}

export function nodeCounts(nodes: readonly string[], now = Date.now()): { total: number; draw: number; load: number } {
  let draw = 0;
  for (const n of nodes) {
    const s = nodeStatus(n, now);
    if (!s || (s.phase === "draw" && !s.lost)) draw += 1;
  }
  return { total: nodes.length, draw, load: nodes.length - draw };
}

export function onCloudProgress(l: Listener): () => void {
  cloudListeners.add(l);
  return () => cloudListeners.delete(l);
}

const MB = 1048576;

/** The line of a node's cloud display. */
export function cloudText(s: NodeStatus, now = Date.now()): string {
  if (s.lost) return t("gen.cloud.lost");
  if (s.phase === "queue") return t("gen.cloud.queue");
  if (s.phase === "load") {
    const mb = (b: number) => (b / MB).toFixed(1);
    return s.total > 0
      ? t("gen.cloud.load_pct", { v0: Math.min(100, Math.round((s.got / s.total) * 100)), v1: mb(s.got), v2: mb(s.total) })
      : t("gen.cloud.load_mb", { v0: mb(s.got) });
  }
  return t("gen.cloud.draw", { v0: Math.floor((now - s.since) / 1000) });
}

/** 30 s: the calm note; 60 s: also the link, when a help action is given. */
export function cloudCalm(s: NodeStatus, withHelp: boolean): { calm: boolean; why: boolean } {
  const waiting = s.phase !== "load" || s.lost !== null;
  return { calm: waiting && s.secs >= 30, why: waiting && withHelp && s.secs >= 60 };
}

// ---- busy register

interface Busy {
  token: number;
  job: string;
  at: number;
}

const busy = new Map<string, Busy>();
const runs = new Map<string, number>();
const waiting = new Map<string, string>();
const busyListeners = new Set<Listener>();

export function busyBegin(node: string, job = "", now = Date.now()): number {
  if (!node) return 0;
  const token = (runs.get(node) ?? 0) + 1;
  runs.set(node, token);
  busy.set(node, { token, job, at: now });
  waiting.delete(node);
  tell(busyListeners);
  return token;
}

/** Ends the run only when the node is still busy with that token. */
export function busyEnd(node: string, token: number): boolean {
  if (busy.get(node)?.token !== token) return false;
  busy.delete(node);
  nodeProgressClear(node);
  tell(busyListeners);
  return true;
}

/** The run of this token was cancelled or superseded: its answer must be dropped. */
export const busyStale = (node: string, token: number): boolean => (runs.get(node) ?? 0) !== token;

export function busyCancel(node: string): string {
  const job = busy.get(node)?.job ?? "";
  runs.set(node, (runs.get(node) ?? 0) + 1);
  busy.delete(node);
  nodeProgressClear(node);
  for (const [k, on] of waiting) if (k === node || on === node) waiting.delete(k);
  tell(busyListeners);
  return job;
}

export function busyWait(nodes: readonly string[], on: string): void {
  for (const n of nodes) if (n !== on && !busy.has(n)) waiting.set(n, on);
  tell(busyListeners);
}
export function busyUnwait(node: string): void {
  waiting.delete(node);
  tell(busyListeners);
}
export function busyUnwaitOn(node: string): void {
  for (const [k, on] of waiting) if (on === node) waiting.delete(k);
  tell(busyListeners);
}
export const isBusy = (node: string): boolean => busy.has(node);
export const anyBusy = (): boolean => busy.size > 0;
export const busyNodes = (): string[] => [...busy.keys()];
export const waitingOn = (node: string): string | null => waiting.get(node) ?? null;
export function onBusy(l: Listener): () => void {
  busyListeners.add(l);
  return () => busyListeners.delete(l);
}

/** Forgets every run and job; for tests and a fresh page. */
export function resetGenProgress(): void {
  busy.clear();
  runs.clear();
  waiting.clear();
  jobs.clear();
  lost.clear();
  local = null;
  localUsers = 0;
}

// ---- typical durations

export type Times = Readonly<Record<string, readonly number[]>>;
export const TIMES_KEPT = 5;

export function typicalAdd(times: Times, key: string, ms: number): Times {
  if (!key || !(ms >= 1000)) return times;
  return { ...times, [key]: [...(times[key] ?? []), ms].slice(-TIMES_KEPT) };
}

export function typicalSecs(times: Times, key: string): number | null {
  const list = times[key];
  if (!list || list.length === 0) return null;
  return list.reduce((s, v) => s + v, 0) / list.length / 1000;
}

export const pictureTimeKey = (provider: string, width: number, height: number, count: number): string =>
  `${provider || "?"}@${Math.round((width * height * count) / 1_000_000)}`;
export const videoTimeKey = (model: string, duration: number): string => `vid@${model || "?"}@${Math.round(duration)}`;

/** The timer bar: to 0.9 at the typical time, then creeping towards 0.97. */
export function timerRatio(elapsedSec: number, typical: number): number {
  if (elapsedSec <= typical) return (0.9 * elapsedSec) / typical;
  return 0.9 + 0.07 * (1 - Math.exp(-(elapsedSec - typical) / typical));
}

// ---- stored results

const pad = (n: number): string => String(n).padStart(2, "0");
export const stampText = (at: Date): string =>
  `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${pad(at.getHours())}-${pad(at.getMinutes())}`;

/** The extension of an address or path: 2 to 5 letters or digits before "?", "#" or the end. */
export function extOf(ref: string): string {
  return /\.([A-Za-z0-9]{2,5})(?=[?#]|$)/.exec(ref)?.[1]?.toLowerCase() ?? "";
}

/**
 * The program's own name for a stored result: the model with the
 * characters a file name cannot hold replaced, the local time, the
 * extension. A name from a provider's answer never becomes a path.
 */
export function storedName(model: string, kind: "audio" | "video" | "image", at: Date, ref = ""): string {
  let base = model.replace(/[\\/:*?"<>|]+/g, "-").trim();
  if (!base) base = kind === "video" ? t("gen.store.video") : kind === "audio" ? t("gen.store.audio") : "";
  if (!base) base = kind;
  const ext = extOf(ref) || (kind === "video" ? "mp4" : kind === "audio" ? "mp3" : "png");
  return `${base} ${stampText(at)}.${ext}`;
}

/** The stored file's version for caches, and a line in the network journal of where the result went. */
export async function markStored(ref: string, key: string): Promise<{ path: string; v: string }> {
  const path = await getMediaPath(ref).catch(() => ref);
  const stamp = (await projfsApi.stamp(path).catch(() => null)) ?? "";
  const id = mediaIdFromRef(ref) ?? "";
  const v = stamp ? `${id}.${stamp}` : "";
  const name = path.split(/[\\/]/).pop() ?? path;
  const size = Number(stamp.split("-")[0]) || 0;
  void aggApi.logGenResult(key, name, size).catch(() => undefined);
  return { path, v };
}
