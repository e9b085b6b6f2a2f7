// Results that arrive while nobody waits for them: runs of an earlier page
// life (a reload, a restart) that the native job registry still holds. A
// board files the pictures of its own nodes' runs, keeps those of nodes
// that are gone in the media library, and reports runs that expired. An
// entry is let go only once each of its pictures is kept, so a failed
// store is tried again by the next pass.
import type { PendingJob } from "../../core/native/jobs";
import { t } from "../../core/texts";
import type { CanvasItem } from "../model/types";
import { isNode, mergeResults, type GenResult } from "../nodes/node";
import type { KeptPicture, RunBoard } from "./deps";
import { resultSignature } from "./signature";

export const LATE_EVERY_MS = 60_000;
export const ORPHAN_AFTER_MS = 300_000;

/** A waiting run as the registry lists it; `expired` once its time ran out. */
export type PendingEntry = PendingJob & { expired?: boolean };

export interface LateDeps {
  pending(): Promise<PendingEntry[]>;
  claim(key: string): Promise<unknown>;
  ack(key: string): Promise<void>;
  keep(dataUrl: string, key: string, projectId: string | null): Promise<KeptPicture>;
  say(text: string): void;
  log(line: string): void;
  now(): number;
  newId(): string;
  /** This page life's id: its own runs are never collected here. */
  page: string;
  /** The id belongs to something other than a node (a chat's picture card shares the "gen:" keys). */
  foreign(id: string): boolean;
}

/** What one board's passes remember while the board is open. */
export interface LateMemory {
  openedAt: number;
  expired: Set<string>;
  taken: Set<string>;
}

export const lateMemory = (now: number): LateMemory => ({ openedAt: now, expired: new Set(), taken: new Set() });

/** The node of a job key "gen:<node>" or "gen:<node>#n"; null for anything else. */
export function nodeOfKey(job: string): string | null {
  if (!job.startsWith("gen:")) return null;
  const id = job.slice(4).replace(/#\d+$/, "");
  return id || null;
}

const asData = (s: string): string => (s.startsWith("data:") ? s : `data:image/png;base64,${s}`);

/** The pictures of a stored answer: a local run's images, or a cloud run's data list. */
export function answerPictures(answer: unknown): { urls: string[]; w: number; h: number } {
  const a = (answer ?? {}) as Record<string, unknown>;
  const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const local = Array.isArray(a.images) && a.images.length ? a.images : typeof a.image === "string" && a.image ? [a.image] : [];
  if (local.length) return { urls: local.filter((s): s is string => typeof s === "string" && s !== "").map(asData), w: num(a.width), h: num(a.height) };
  const data = (a.result as { data?: unknown } | undefined)?.data;
  const urls = (Array.isArray(data) ? data : [])
    .map((d) => (d as { b64_json?: unknown; url?: unknown } | null)?.b64_json ?? (d as { url?: unknown } | null)?.url)
    .filter((s): s is string => typeof s === "string" && s !== "")
    .map((s) => (/^(data:|https?:)/.test(s) ? s : asData(s)));
  return { urls, w: num(a.width), h: num(a.height) };
}

const pad = (n: number): string => String(n).padStart(2, "0");
export const startText = (ms: number | undefined): string => {
  if (typeof ms !== "number" || !(ms > 0)) return "";
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

/** Keeps every picture of an answer; null when one could not be kept (the entry then waits for the next pass). */
async function keepAll(deps: LateDeps, entry: PendingEntry, answer: unknown, projectId: string | null): Promise<GenResult[] | null> {
  const pics = answerPictures(answer);
  const out: GenResult[] = [];
  for (const url of pics.urls) {
    try {
      const kept = await deps.keep(url, entry.key, projectId);
      const r: GenResult = { id: deps.newId(), src: kept.ref, sig: resultSignature(url), key: entry.key, path: kept.path, v: kept.v, w: pics.w, h: pics.h, at: new Date(deps.now()).toISOString(), ms: 0 };
      if (!url.startsWith("data:")) r.url = url;
      out.push(r);
    } catch {
      return null;
    }
  }
  return out;
}

async function claimed(deps: LateDeps, key: string): Promise<{ answer: unknown } | null> {
  try {
    return { answer: await deps.claim(key) };
  } catch {
    await deps.ack(key);
    return null;
  }
}

/** One pass over the registry's waiting runs for this board. */
export async function latePass(board: RunBoard, deps: LateDeps, memory: LateMemory): Promise<void> {
  if (board.readOnly()) return;
  const entries = await deps.pending().catch(() => [] as PendingEntry[]);
  const nodeIds = new Set(board.items().filter(isNode).map((n) => n.id));
  let mine = 0;
  let arrived = 0;
  let earliest = 0;
  const byNode = new Map<string, PendingEntry[]>();
  for (const e of entries) {
    const node = nodeOfKey(e.job);
    if (node && nodeIds.has(node)) mine += 1;
    if (e.expired === true) {
      if (memory.expired.has(e.key)) continue;
      memory.expired.add(e.key);
      await deps.claim(e.key).catch(() => undefined);
      await deps.ack(e.key);
      deps.say(t("gen.expired_after_restart", { v0: startText(e.started_ms), v1: e.key.slice(0, 8) }));
      continue;
    }
    if (!node || e.page === deps.page || memory.taken.has(e.key)) continue;
    if (!nodeIds.has(node)) {
      if (e.page === "restored" && e.done && !deps.foreign(node) && deps.now() - memory.openedAt >= ORPHAN_AFTER_MS) await orphan(deps, memory, e, board.projectId);
      continue;
    }
    byNode.set(node, [...(byNode.get(node) ?? []), e]);
  }
  for (const [node, list] of byNode) {
    for (const e of list) {
      memory.taken.add(e.key);
      const got = await claimed(deps, e.key);
      if (!got) continue;
      const results = await keepAll(deps, e, got.answer, board.projectId);
      if (!results) {
        memory.taken.delete(e.key);
        continue;
      }
      const now = board.items().find((i) => i.id === node) as CanvasItem | undefined;
      const merged = now ? mergeResults(now, results) : null;
      if (merged) board.patch(node, merged);
      await deps.ack(e.key);
      arrived += results.length;
      if (e.started_ms && e.started_ms > 0) earliest = earliest ? Math.min(earliest, e.started_ms) : e.started_ms;
    }
  }
  if (arrived > 0) deps.say(earliest ? t("gen.late_arrival_at", { v0: startText(earliest), v1: arrived }) : t("gen.late_arrival", { v0: arrived }));
  if (entries.length !== mine) deps.log(t("gen.unclaimed_log", { v0: entries.length, v1: mine }));
}

async function orphan(deps: LateDeps, memory: LateMemory, e: PendingEntry, projectId: string | null): Promise<void> {
  memory.taken.add(e.key);
  const got = await claimed(deps, e.key);
  if (!got) return;
  const results = await keepAll(deps, e, got.answer, projectId);
  if (!results) {
    memory.taken.delete(e.key);
    return;
  }
  await deps.ack(e.key);
  deps.say(t("gen.orphan_saved", { v0: startText(e.started_ms), v1: results.length }));
}
