// The view cache: the composition cut into 5-second chunks on its frame grid,
// each rendered in the background and kept by a signature of its flattened
// records, so that an edit touching a chunk makes it stale.
import { viewCacheApi, type ViewCacheEntry } from "../../core/native/viewCache";
import { fnv1a } from "../../montage/params/noise";
import type { MontageProject, WorkingTimeline } from "../../montage";
import { buildExport } from "../../montage/export/flatten";
import { nativeExportIo, type ExportIo } from "../../montage/export/io";
import { compView } from "./nested";
import { runExport, type RunHandle, type RunOptions } from "./run";
import { compLength, viewCacheSpecOpts } from "../../montage/export/spec";

export const VIEW_CACHE_CHUNK = 5;

export type ChunkState = "ready" | "none" | "stale";

export interface CacheChunk {
  index: number;
  a: number;
  b: number;
  state: ChunkState;
  path: string | null;
}

export interface ViewCacheState {
  compId: string | null;
  chunks: CacheChunk[];
  /** The chunk being built, counted from 0, and how many are left; null when idle. */
  busy: { index: number; left: number } | null;
  /** The project the chunk states were judged against: after any later edit a "ready" chunk may show what is no longer there. */
  of?: MontageProject | null;
}

/** The chunks of the composition, each bound on its frame grid. */
export function chunksOf(view: Pick<WorkingTimeline, "fps" | "clips" | "durMode" | "durSec">): { index: number; a: number; b: number }[] {
  const fps = view.fps > 0 ? view.fps : 25;
  const grid = (t: number) => Math.round(t * fps) / fps;
  const length = compLength(view);
  const out: { index: number; a: number; b: number }[] = [];
  for (let k = 0; k * VIEW_CACHE_CHUNK < length - 1e-6; k++) out.push({ index: k, a: grid(k * VIEW_CACHE_CHUNK), b: grid(Math.min(length, (k + 1) * VIEW_CACHE_CHUNK)) });
  return out;
}

export const chunkView = (v: WorkingTimeline, chunk: { a: number; b: number }): WorkingTimeline => ({ ...v, range: { a: chunk.a, b: chunk.b }, durMode: "auto" });

const digest = (text: string) => (fnv1a(text) >>> 0).toString(16).padStart(8, "0");

/** Flattens without writing: file names carry a digest of what would be written. */
function dryIo(real: ExportIo): ExportIo {
  return {
    ...real,
    save: async (name, url) => `${name}#${digest(url)}`,
    link: async (_from, to) => to,
    generator: (gen, W, H, margin, ss) => `gen:${JSON.stringify([gen, W, H, margin, ss])}`,
    masks: (layer, W, H) => ((layer.masks ?? []).length ? `mask:${JSON.stringify([layer.masks, W, H])}` : null),
    srgbStill: async (id) => `srgb:${id}`,
  };
}

/** A signature of the chunk's flattened records: equal records, equal signature. */
export async function chunkSignature(view: WorkingTimeline, chunk: { a: number; b: number }, nested: Record<string, string> = {}, io: ExportIo = nativeExportIo): Promise<string> {
  const built = await buildExport(chunkView(view, chunk), { io: dryIo(io), nested });
  const text = JSON.stringify([view.w, view.h, view.fps, view.bg, built.clips, built.adjust]);
  return digest(text) + digest(text.split("").reverse().join(""));
}

/** The ready chunk that covers t, or null; with the project as it is now, null too while the states wait to be judged against it. */
export function viewCacheChunkAt(state: ViewCacheState, t: number, now?: MontageProject): { index: number; a: number; path: string } | null {
  if (now && state.of !== now) return null;
  const c = state.chunks.find((k) => k.state === "ready" && k.path && t >= k.a - 1e-9 && t < k.b - 1e-9);
  return c ? { index: c.index, a: c.a, path: c.path! } : null;
}

/**
 * What the viewer plays at composition time t from the cache: the chunk's file
 * and the time within it, the file marked as just used; null where no ready
 * chunk covers t.
 */
export function cachedPlayback(state: ViewCacheState, t: number, touch: (path: string) => Promise<unknown> = viewCacheApi.touch): { path: string; time: number; index: number } | null {
  const c = viewCacheChunkAt(state, t);
  if (!c) return null;
  void touch(c.path).catch(() => undefined);
  return { path: c.path, time: Math.max(0, t - c.a), index: c.index };
}

/** Lets the page draw between two chunks' flattenings. */
const yieldToPage = () => new Promise<void>((r) => setTimeout(r, 0));

export interface ViewCacheDeps {
  list: (comp: string) => Promise<ViewCacheEntry[]>;
  put: (comp: string, index: number, hash: string, src: string) => Promise<ViewCacheEntry>;
  clear: (comp: string) => Promise<number>;
  run: (project: MontageProject, compId: string, o: RunOptions) => RunHandle;
  io: ExportIo;
  hw: () => string | null;
}

const nativeDeps: ViewCacheDeps = {
  list: viewCacheApi.list,
  put: (comp, index, hash, src) => viewCacheApi.put(comp, index, hash, src),
  clear: (comp) => viewCacheApi.clear(comp),
  run: runExport,
  io: nativeExportIo,
  hw: () => null,
};

export interface ViewCache {
  state: () => ViewCacheState;
  subscribe: (fn: (s: ViewCacheState) => void) => () => void;
  /** Reads the stored chunks and judges each against the composition as it is now. */
  refresh: () => Promise<void>;
  /** Builds the chunks of [from, to) (to absent: to the end) that are not ready. */
  start: (from: number, to?: number) => Promise<void>;
  cancel: () => void;
  clear: () => Promise<void>;
}

export function createViewCache(project: () => MontageProject, compId: () => string | null, deps: ViewCacheDeps = nativeDeps): ViewCache {
  let state: ViewCacheState = { compId: null, chunks: [], busy: null };
  const listeners = new Set<(s: ViewCacheState) => void>();
  const publish = (next: ViewCacheState) => {
    state = next;
    for (const fn of [...listeners]) fn(next);
  };
  let current: RunHandle | null = null;
  let stopped = false;
  // Set by a start, cleared by the user's stop or clear: stale chunks are then rebuilt on their own.
  let kept = false;
  let building = false;
  // Chunks whose render failed as they are now: not rebuilt on their own again.
  const failed = new Set<string>();

  const judge = async (id: string, view: WorkingTimeline): Promise<{ chunks: CacheChunk[]; sigs: string[] }> => {
    const stored = await deps.list(id).catch(() => [] as ViewCacheEntry[]);
    const parts = chunksOf(view);
    const sigs: string[] = [];
    const chunks: CacheChunk[] = [];
    for (const c of parts) {
      if (c.index > 0) await yieldToPage();
      const sig = await chunkSignature(view, c, {}, deps.io);
      sigs.push(sig);
      // The cache keeps earlier renders of a chunk beside the latest, in no set order.
      const entry = stored.find((e) => e.index === c.index && e.hash === sig) ?? stored.find((e) => e.index === c.index);
      const ready = !!entry && entry.hash === sig;
      chunks.push({ ...c, state: ready ? "ready" : entry ? "stale" : "none", path: ready ? entry.path : null });
    }
    return { chunks, sigs };
  };

  /** Builds the chunks that `pick` takes and that are not ready; a chunk stopped by another run is tried once more after the others. */
  const build = async (pick: (c: CacheChunk, sig: string) => boolean) => {
    const id = compId();
    const p = project();
    const view = id ? compView(p, id) : null;
    if (!id || !view || building) return;
    building = true;
    try {
      await buildChunks(id, p, view, pick);
    } finally {
      building = false;
    }
  };

  const buildChunks = async (id: string, p: MontageProject, view: WorkingTimeline, pick: (c: CacheChunk, sig: string) => boolean) => {
    stopped = false;
    kept = true;
    const { chunks, sigs } = await judge(id, view);
    const todo = chunks.filter((c) => c.state !== "ready" && pick(c, sigs[c.index]!));
    const tried = new Set<number>();
    let list = chunks;
    for (let n = 0; n < todo.length && !stopped; n++) {
      const c = todo[n]!;
      publish({ compId: id, chunks: list, busy: { index: c.index, left: todo.length - n }, of: p });
      current = deps.run(p, id, { kind: "cache", spec: viewCacheSpecOpts(id, c.index, deps.hw()), view: (v) => chunkView(v, c), io: deps.io });
      try {
        const made = await current.promise;
        const entry = await deps.put(id, c.index, sigs[c.index]!, made.path);
        list = list.map((k) => (k.index === c.index ? { ...k, state: "ready", path: entry.path } : k));
      } catch (e) {
        // A user's export stops the chunk it waits for: build it again once it is through.
        const cancelled = e instanceof Error && e.message === "cancelled";
        if (!cancelled) failed.add(`${c.index}:${sigs[c.index]}`);
        else if (!stopped && !tried.has(c.index)) {
          tried.add(c.index);
          todo.push(c);
        }
      }
      current = null;
    }
    publish({ compId: id, chunks: list, busy: null, of: p });
  };

  const refresh = async () => {
    const id = compId();
    const p = project();
    const view = id ? compView(p, id) : null;
    if (!id || !view) return publish({ compId: null, chunks: [], busy: null, of: p });
    const { chunks } = await judge(id, view);
    publish({ ...state, compId: id, chunks, of: p });
    // An edit made built chunks stale: build them again in the background.
    if (kept && !building && chunks.some((c) => c.state === "stale")) await build((c, sig) => c.state === "stale" && !failed.has(`${c.index}:${sig}`));
  };

  const start = (from: number, to?: number) => build((c) => c.b > from + 1e-6 && (to === undefined || c.a < to - 1e-6));

  return {
    state: () => state,
    subscribe: (fn) => {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
    refresh,
    start,
    cancel: () => {
      stopped = true;
      kept = false;
      current?.cancel();
    },
    clear: async () => {
      const id = compId();
      kept = false;
      if (!id) return;
      await deps.clear(id).catch(() => 0);
      publish({ ...state, chunks: state.chunks.map((c) => ({ ...c, state: "none", path: null })) });
    },
  };
}

const perPage = new Map<string, ViewCache>();

/** The editor page's one view cache. */
export function viewCacheOf(key: string, project: () => MontageProject, compId: () => string | null): ViewCache {
  let cache = perPage.get(key);
  if (!cache) perPage.set(key, (cache = createViewCache(project, compId)));
  return cache;
}
