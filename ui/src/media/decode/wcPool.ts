// The pool of WebCodecs decoders that serves video layers of the GPU viewer
// as engine textures: files (or their proxies) are indexed once, decoders are
// shared by at most eight layers at a time, and decoded frames live in one
// byte-bounded cache. Answers are immediate: a frame, a substitute while the
// wanted one decodes, nothing yet, or "use the page element".
import { frameAt, type SampleReadCache } from "./demux";
import { chooseDecoder, MAX_DECODERS, type WcMode } from "./decoderChoice";
import {
  closeFrame,
  closeSlot,
  fastCopy,
  newSlot,
  reachOf,
  requestFrame,
  type ChunkClass,
  type DecoderSlot,
  type PlaneCopy,
  type PoolCounters,
  type PoolCtx,
  type WcEngine,
  type WcEvent,
} from "./decoderSlot";
import { FrameCache, frameKey, type CacheEntry } from "./frameCache";
import { HeldFrames } from "./heldFrames";
import { loadMaterial, newMaterial, type DecoderClass, type Material } from "./material";
import { rangeRead, type RangeReader } from "./rangeRead";
import { proxyKindOf, type ProxyKind, type WcRoute } from "./routes";
import { progressPacer } from "../../core/native/progressStep";

export type { WcEvent, WcEngine, WcMode, WcRoute };

export const CACHE_BUDGET = 512 * 1024 * 1024;
export const IDLE_MS = 3000;
export const IDLE_BYTES = 96 * 1024 * 1024;
export const PLAY_FALLBACK = 3;
/** How long a cancelled proxy build may take to end before the next one starts. */
export const CANCEL_WAIT_MS = 10_000;

export interface WcEnv {
  VideoDecoder: DecoderClass;
  EncodedVideoChunk: ChunkClass;
  planes?: (frame: VideoFrame) => Promise<PlaneCopy | null>;
  read?: RangeReader;
  engine: WcEngine;
  /** Builds a proxy; an aborted signal cancels the build. */
  makeProxy?: (path: string, kind: ProxyKind, onRatio: (ratio: number) => void, signal: AbortSignal) => Promise<string | null | undefined>;
  urlOf?: (path: string) => string | null;
  now?: () => number;
}

export interface WcRequest {
  layer: string;
  url: string;
  path?: string | null;
  t: number;
  mode: WcMode;
}

export interface ProxyRecord {
  status: "building" | "ready" | "failed";
  ratio: number;
  url: string | null;
  path: string | null;
  error: string;
  kind: ProxyKind;
}

export type WcLegacy = { legacy: true; why: string; proxy: ProxyRecord | null; route: WcRoute };
export type WcFrame = {
  handle: number;
  w: number;
  h: number;
  exact: boolean;
  final: boolean;
  p: number;
  route: WcRoute;
  onProxy: boolean;
  proxy: ProxyRecord | null;
};
export type WcAnswer = null | WcLegacy | WcFrame;

/** Whether this web view offers the decoders. */
export function wcAvailable(env: { VideoDecoder?: unknown; EncodedVideoChunk?: unknown } = globalThis): boolean {
  return typeof env.VideoDecoder === "function" && typeof env.EncodedVideoChunk === "function";
}

const zeroCounters = (): PoolCounters => ({
  idleTrimmed: 0,
  late: 0,
  served: 0,
  fallbacks: 0,
  legacy: 0,
  copyFast: 0,
  copyExact: 0,
  copyFail: 0,
  poolFull: 0,
  steals: 0,
  idleClosed: 0,
});

interface PoolState {
  env: WcEnv | null;
  ctx: PoolCtx | null;
  cache: FrameCache;
  held: HeldFrames;
  counters: PoolCounters;
  frames: { total: number; closed: number };
  exactTimes: number[];
  materials: Map<string, Material>;
  proxies: Map<string, ProxyRecord>;
  proxyChain: Promise<void>;
  /** Aborted by a reset: the builds asked for before it are cancelled. */
  proxyStop: AbortController;
  slots: DecoderSlot[];
  bindings: Map<string, DecoderSlot>;
  /** Each layer's last answered frame. */
  lastKey: Map<string, { key: string; url: string; p: number }>;
  lastShown: { layer: string; pts: number; t: number } | null;
  tick: number;
  lastPlay: number;
  sweep: ReturnType<typeof setTimeout> | null;
  listeners: Set<(ev: WcEvent) => void>;
}

const fresh = (): PoolState => {
  const frames = { total: 0, closed: 0 };
  return {
    env: null,
    ctx: null,
    cache: new FrameCache(CACHE_BUDGET),
    held: new HeldFrames((frame) => closeFrame({ frames }, frame)),
    counters: zeroCounters(),
    frames,
    exactTimes: [],
    materials: new Map(),
    proxies: new Map(),
    proxyChain: Promise.resolve(),
    proxyStop: new AbortController(),
    slots: [],
    bindings: new Map(),
    lastKey: new Map(),
    lastShown: null,
    tick: 0,
    lastPlay: -Infinity,
    sweep: null,
    listeners: new Set(),
  };
};

let S = fresh();

const now = () => S.env?.now?.() ?? performance.now();

function emit(ev: WcEvent): void {
  for (const fn of [...S.listeners]) {
    try {
      fn(ev);
    } catch {
      // a listener's fault is its own
    }
  }
}

export function onWcEvent(listener: (ev: WcEvent) => void): () => void {
  S.listeners.add(listener);
  return () => void S.listeners.delete(listener);
}

export function wcConfigure(env: WcEnv): void {
  S.env = env;
  S.ctx = {
    VideoDecoder: env.VideoDecoder,
    EncodedVideoChunk: env.EncodedVideoChunk,
    read: env.read ?? ((url, a, b) => rangeRead(url, a, b)),
    planes: env.planes,
    engine: env.engine,
    now,
    cache: S.cache,
    held: S.held,
    counters: S.counters,
    frames: S.frames,
    exactTimes: S.exactTimes,
    emit,
    playing: () => Math.max(1, S.slots.filter((s) => s.target?.mode === "play").length),
  };
}

export const wcConfigured = (): boolean => S.ctx !== null;

function materialOf(url: string, path: string): Material {
  let m = S.materials.get(url);
  if (!m) {
    m = newMaterial(url, path, now());
    S.materials.set(url, m);
    const ctx = S.ctx!;
    void loadMaterial(m, ctx.read, ctx.VideoDecoder).then((done) => emit({ type: "material", url, route: done.route, why: done.why }));
  }
  m.used = now();
  return m;
}

function proxyOf(path: string, kind: ProxyKind): ProxyRecord {
  const key = `${kind}|${path}`;
  let rec = S.proxies.get(key);
  if (rec) return rec;
  const made: ProxyRecord = { status: "building", ratio: 0, url: null, path: null, error: "", kind };
  rec = made;
  S.proxies.set(key, made);
  const build = S.env?.makeProxy;
  const finish = (status: "ready" | "failed") => {
    made.status = status;
    emit({ type: "proxy", path, kind, status });
  };
  if (!build) {
    made.error = "no-proxy-builder";
    finish("failed");
    return made;
  }
  const stop = S.proxyStop.signal;
  // A cancelled build's record went with the reset: nobody waits for its end.
  const cancelled = () => void Object.assign(made, { status: "failed", error: "cancelled" });
  // One build at a time, in request order: two builds of one output would write it together.
  S.proxyChain = S.proxyChain.then(async () => {
    if (stop.aborted) return cancelled();
    try {
      // Each emitted step draws the viewer's frame again.
      const pace = progressPacer();
      const onRatio = (ratio: number) => {
        const step = pace(ratio);
        if (stop.aborted || step === null) return;
        made.ratio = Math.max(0, step);
        emit({ type: "proxy", path, kind, ratio: made.ratio });
      };
      const out = await settleOnAbort(build(path, kind, onRatio, stop), stop);
      if (stop.aborted) return cancelled();
      if (!out) throw new Error("no proxy");
      made.path = out;
      made.url = S.env?.urlOf?.(out) ?? out;
      made.ratio = 1;
      finish("ready");
    } catch (e) {
      if (stop.aborted) return cancelled();
      made.error = e instanceof Error ? e.message : String(e);
      finish("failed");
    }
  });
  return made;
}

/** A build's answer, or a rejection once it was cancelled and has not ended within a bound. */
function settleOnAbort<T>(build: Promise<T>, stop: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onAbort = () => (timer = setTimeout(() => reject(new Error("cancelled")), CANCEL_WAIT_MS));
    if (stop.aborted) onAbort();
    else stop.addEventListener("abort", onAbort, { once: true });
    build.then(resolve, reject).finally(() => {
      stop.removeEventListener("abort", onAbort);
      if (timer !== null) clearTimeout(timer);
    });
  });
}

/** The proxy record of a file for its route, when the route has one and a build was asked for. */
export function wcProxyOf(path: string, route: WcRoute): ProxyRecord | null {
  const kind = proxyKindOf(route);
  return kind ? (S.proxies.get(`${kind}|${path}`) ?? null) : null;
}

function armSweep(): void {
  if (S.sweep !== null) return;
  S.sweep = setTimeout(() => {
    S.sweep = null;
    idleSweep();
    if (S.slots.length > 0 || S.cache.bytes > IDLE_BYTES) armSweep();
  }, IDLE_MS + 250);
}

function closeIdle(t: number): void {
  for (const s of [...S.slots]) {
    if (s.pumping || t - s.lastUse <= IDLE_MS) continue;
    dropSlot(s);
    S.counters.idleClosed++;
  }
}

function idleSweep(): void {
  const t = now();
  closeIdle(t);
  if (t - S.lastPlay > IDLE_MS) {
    S.held.clear();
    const n = S.cache.trim(IDLE_BYTES);
    if (n > 0) {
      S.counters.idleTrimmed += n;
      emit({ type: "trim", n });
    }
  }
}

function dropSlot(s: DecoderSlot): void {
  closeSlot(s);
  S.slots = S.slots.filter((x) => x !== s);
  for (const [layer, b] of S.bindings) if (b === s) S.bindings.delete(layer);
}

/** A decoder for (material, p, mode), or null when the pool is full. */
function decoderFor(layer: string, m: Material, p: number, mode: WcMode): DecoderSlot | null {
  const soft = m.ten && mode === "exact" && m.softOk;
  const t = now();
  const choice = chooseDecoder(S.slots, { url: m.url, soft, p, mode, tick: S.tick, now: t, reachMax: 2 * (m.ix?.gopMax ?? 1) }, S.bindings.get(layer), reachOf);
  let slot: DecoderSlot;
  switch (choice.kind) {
    case "full":
      S.counters.poolFull++;
      return null;
    case "steal":
      dropSlot(choice.slot);
      S.counters.steals++;
      slot = newSlot(m, soft, t);
      S.slots.push(slot);
      break;
    case "new":
      slot = newSlot(m, soft, t);
      S.slots.push(slot);
      break;
    default:
      slot = choice.slot;
  }
  slot.claim = S.tick;
  if (!slot.soft) S.bindings.set(layer, slot);
  return slot;
}

const legacy = (why: string, proxy: ProxyRecord | null, route: WcRoute): WcLegacy => {
  S.counters.legacy++;
  return { legacy: true, why, proxy, route };
};

/** The nearest cached frame before p (within `within` frames), latest first, then exact. */
function earlierFrame(url: string, p: number, within: number): CacheEntry | undefined {
  let best: CacheEntry | undefined;
  for (const e of S.cache.entriesOf(url)) {
    if (e.p >= p || p - e.p > within) continue;
    if (!best || e.p > best.p || (e.p === best.p && e.exact && !best.exact)) best = e;
  }
  return best ? S.cache.get(best.key) : undefined;
}

/** Serves one video layer at time t; see the answer types. */
export function wcLayer(req: WcRequest): WcAnswer {
  const ctx = S.ctx;
  if (!ctx) return { legacy: true, why: "not-configured", proxy: null, route: "original" };
  if (req.mode === "play") S.lastPlay = now();
  armSweep();
  const file = materialOf(req.url, req.path ?? "");
  if (file.state === "loading") return null;
  const kind = proxyKindOf(file.route);
  const proxy = kind && req.path ? proxyOf(req.path, kind) : null;
  let m = file;
  if (file.route === "proxy" || (file.route === "proxy-scrub" && req.mode !== "exact" && proxy?.status === "ready")) {
    if (proxy?.status !== "ready" || !proxy.url) return legacy(`proxy-${proxy?.status ?? "none"}:${file.why}`, proxy, file.route);
    m = materialOf(proxy.url, proxy.path ?? "");
    if (m.state === "loading") return null;
    if (m.route !== "original") return legacy(`proxy-unusable:${m.why}`, proxy, file.route);
  }
  const onProxy = m !== file;
  const p = frameAt(m.ix!, req.t);
  if (p < 0) return null;
  const answer = (e: CacheEntry, final: boolean): WcFrame => {
    S.lastKey.set(req.layer, { key: e.key, url: m.url, p: e.p });
    S.lastShown = { layer: req.layer, pts: m.ix!.ptsSorted[e.p] ?? req.t, t: req.t };
    return { handle: e.handle, w: e.w, h: e.h, exact: e.exact, final, p: e.p, route: file.route, onProxy, proxy };
  };
  const xKey = frameKey(m.url, p, true);
  const fKey = frameKey(m.url, p, false);
  const reach = req.mode === "play" ? playReach(req.layer, m.url, p) : Infinity;
  if (req.mode === "play") S.held.closeBefore(m.url, p, reach);
  if (!S.cache.has(fKey)) copyHeld(ctx, m, p);
  // A frame the exact conversion cannot take is final as its fast copy, or every draw would decode it again.
  const exactOnly = req.mode === "exact" && !m.exactFailed.has(p);
  const hit = exactOnly ? S.cache.get(xKey) : (S.cache.get(xKey) ?? S.cache.get(fKey));
  if (hit) {
    S.counters.served++;
    if (req.mode === "play") {
      const slot = decoderFor(req.layer, m, p, "play");
      if (slot) requestFrame(ctx, slot, p, "play", true);
      if (p > 0) S.cache.release(frameKey(m.url, p - 1, false));
    }
    return answer(hit, true);
  }
  const slot = decoderFor(req.layer, m, p, req.mode);
  if (slot) requestFrame(ctx, slot, p, req.mode, false);
  else if (!S.cache.has(fKey)) return legacy("pool-full", proxy, file.route);
  if (req.mode === "play") {
    const held = S.held.latestBefore(m.url, p, reach);
    if (held !== undefined) copyHeld(ctx, m, held);
  }
  const sub =
    req.mode === "exact"
      ? S.cache.get(fKey)
      : (earlierFrame(m.url, p, reach) ?? lastShownEntry(req.layer));
  if (!sub) return null;
  S.counters.fallbacks++;
  if (req.mode === "play") S.counters.late++;
  return answer(sub, false);
}

/** A held frame a draw now wants goes into the cache. */
function copyHeld(ctx: PoolCtx, m: Material, p: number): void {
  const frame = S.held.take(frameKey(m.url, p, false));
  if (!frame) return;
  try {
    fastCopy(ctx, m, p, frame);
  } finally {
    closeFrame(ctx, frame);
  }
}

/**
 * How far before p a substitute may lie while playing: a few frames, or back to the frame the layer shows now,
 * since any frame decoded since then is nearer the playhead than what is on screen.
 */
function playReach(layer: string, url: string, p: number): number {
  const last = S.lastKey.get(layer);
  return last && last.url === url && last.p < p ? Math.max(PLAY_FALLBACK, p - last.p - 1) : PLAY_FALLBACK;
}

function lastShownEntry(layer: string): CacheEntry | undefined {
  const last = S.lastKey.get(layer);
  return last ? S.cache.get(last.key) : undefined;
}

/** Once per drawn frame: a new claim tick and cache epoch, idle decoders closed. */
export function wcTick(): void {
  S.tick++;
  S.cache.tick();
  closeIdle(now());
}

/** Handles the cache holds, so the engine keeps their textures. */
export const wcHeld = (): number[] => S.cache.held();

/** Closes all decoders and clears the cache, the bindings and the read buffers. */
export function wcRelease(): void {
  for (const s of [...S.slots]) closeSlot(s);
  S.slots = [];
  S.held.clear();
  S.bindings.clear();
  S.lastKey.clear();
  S.cache.clear();
  for (const m of S.materials.values()) {
    m.reads = { ranges: [] } satisfies SampleReadCache;
    m.exactFailed.clear();
  }
  if (S.sweep !== null) clearTimeout(S.sweep);
  S.sweep = null;
}

/** Also forgets materials, proxies and counters (tests, engine restarts). */
export function _wcReset(): void {
  wcRelease();
  const { env, listeners, proxyChain, proxyStop } = S;
  proxyStop.abort();
  S = fresh();
  S.listeners = listeners;
  // A new build waits until the cancelled ones have ended.
  S.proxyChain = proxyChain;
  if (env) wcConfigure(env);
}

export const wcLastShown = () => S.lastShown;

const tail = (text: string, n: number) => (text.length > n ? text.slice(-n) : text);

const median = (xs: number[]) => {
  if (xs.length === 0) return 0;
  const s = [...xs].sort((a, b) => a - b);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid]! : (s[mid - 1]! + s[mid]!) / 2;
};

export function wcStats() {
  return {
    decoders: { n: S.slots.length, max: MAX_DECODERS },
    perDecoder: S.slots.map((s) => ({
      id: s.id,
      url: tail(s.url, 40),
      soft: s.soft,
      state: s.dec?.state ?? "none",
      queue: s.dec?.decodeQueueSize ?? 0,
      p: s.target?.p ?? -1,
      mode: s.target?.mode ?? null,
      pumping: s.pumping,
      waiting: s.waiting,
      lag: s.lag,
      resets: s.resets,
      fed: s.fed,
      out: s.out,
      flushes: s.flushes,
      errors: s.errors,
      jumps: s.jumps,
    })),
    cache: S.cache.stats(),
    frames: { open: S.frames.total - S.frames.closed, total: S.frames.total, closed: S.frames.closed, held: S.held.size },
    materials: [...S.materials.values()].map((m) => ({
      url: tail(m.url, 60),
      state: m.state,
      route: m.route,
      why: m.why,
      error: m.error,
      codec: m.ix?.codec ?? null,
      w: m.ix?.w ?? 0,
      h: m.ix?.h ?? 0,
      n: m.ix?.n ?? 0,
      supported: m.supported,
      ten: m.ten,
      softOk: m.softOk,
    })),
    proxies: [...S.proxies.entries()].map(([key, r]) => ({ key: tail(key, 60), status: r.status, ratio: r.ratio, error: r.error, kind: r.kind })),
    exactMs: median(S.exactTimes),
    ...S.counters,
  };
}
