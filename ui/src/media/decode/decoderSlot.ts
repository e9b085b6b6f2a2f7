// One decoder of the pool: a run feeds samples from a key frame towards the
// wanted frame (and ahead of it while playing); decoded frames are copied
// into cached engine textures, the shown one also through the exact YUV
// conversion when paused. Steps of one decoder never overlap: a request
// during a step makes it run again.
import { keyFor, readSamples } from "./demux";
import type { WcMode } from "./decoderChoice";
import { frameKey, type FrameCache } from "./frameCache";
import type { HeldFrames } from "./heldFrames";
import type { DecoderClass, Material } from "./material";
import type { RangeReader } from "./rangeRead";
import { formatClassOf, isTenBitClass, matrixOf } from "./yuvLayout";

export const QUEUE_MAX = 16;
export const SAMPLES_PER_READ = 24;
export const FEED_PAST = 4;
export const PLAY_AHEAD_MAX = 6;
export const SCRUB_KEEP = 12;
export const EXACT_TIMES_KEPT = 400;
/** Bound on one wait for the decoder to take chunks from its queue. */
const DEQUEUE_WAIT_MS = 1000;

export interface WcEngine {
  copyFrame(handle: number, frame: VideoFrame): boolean;
  copyYuv(
    handle: number,
    bytes: Uint8Array,
    formatClass: number,
    w: number,
    h: number,
    offsets: number[],
    strides: number[],
    matrix: number,
    fullRange: boolean,
    tenBit: boolean,
  ): boolean;
}

export type PlaneCopy = { buf: ArrayBuffer; layout: { offset: number; stride: number }[] };

export interface ChunkClass {
  new (init: { type: "key" | "delta"; timestamp: number; duration: number; data: Uint8Array }): EncodedVideoChunk;
}

export type WcEvent =
  | { type: "material"; url: string; route: string; why: string }
  | { type: "proxy"; path: string; kind: string; ratio: number }
  | { type: "proxy"; path: string; kind: string; status: string }
  | { type: "ready"; url: string; p: number; exact: boolean; mode: WcMode; ms: number }
  | { type: "trim"; n: number };

export interface PoolCounters {
  idleTrimmed: number;
  late: number;
  served: number;
  fallbacks: number;
  legacy: number;
  copyFast: number;
  copyExact: number;
  copyFail: number;
  poolFull: number;
  steals: number;
  idleClosed: number;
}

export interface PoolCtx {
  VideoDecoder: DecoderClass;
  EncodedVideoChunk: ChunkClass;
  read: RangeReader;
  planes: ((frame: VideoFrame) => Promise<PlaneCopy | null>) | undefined;
  engine: WcEngine;
  now(): number;
  cache: FrameCache;
  /** Frames decoded ahead while playing, not yet copied. */
  held: HeldFrames;
  counters: PoolCounters;
  frames: { total: number; closed: number };
  exactTimes: number[];
  emit(ev: WcEvent): void;
  /** Decoders whose target is in play mode (at least 1). */
  playing(): number;
}

export interface Target {
  p: number;
  mode: WcMode;
  have: boolean;
  at: number;
}

interface Run {
  key: number;
  /** Next decode index to feed. */
  fed: number;
  /** Largest presentation index output. */
  outMax: number;
  done: boolean;
  fedCount: number;
  outCount: number;
}

export interface DecoderSlot {
  id: number;
  mat: Material;
  url: string;
  soft: boolean;
  dec: VideoDecoder | null;
  run: Run | null;
  target: Target | null;
  gen: number;
  pumping: boolean;
  again: boolean;
  lastUse: number;
  claim: number;
  closed: boolean;
  /** Presentation index whose exact conversion is under way, else −1. */
  exactPending: number;
  /** Most frames seen held inside the decoder when one came out (its output latency). */
  lag: number;
  /** The target of the last finished feed, to see a frame asked for again. */
  lastAsked: Target | null;
  /** What a step waits for, for the statistics. */
  waiting: "" | "read" | "dequeue" | "tick" | "flush";
  resets: number;
  fed: number;
  out: number;
  flushes: number;
  errors: number;
  jumps: number;
}

let nextSlot = 1;

export function newSlot(mat: Material, soft: boolean, now: number): DecoderSlot {
  return {
    id: nextSlot++,
    mat,
    url: mat.url,
    soft,
    dec: null,
    run: null,
    target: null,
    gen: 0,
    pumping: false,
    again: false,
    lastUse: now,
    claim: -1,
    closed: false,
    exactPending: -1,
    lag: 0,
    lastAsked: null,
    waiting: "",
    resets: 0,
    fed: 0,
    out: 0,
    flushes: 0,
    errors: 0,
    jumps: 0,
  };
}

/** Frames decoded ahead while playing, so that all playing decoders fit in most of the cache. */
export function aheadOf(budget: number, w: number, h: number, playing: number): number {
  const frame = (w > 0 && h > 0 ? w * h : 1920 * 1080) * 4;
  return Math.min(PLAY_AHEAD_MAX, Math.max(1, Math.floor((0.8 * budget) / frame / Math.max(1, playing)) - 5));
}

/** How far a decoder's current run is from giving presentation index p (Infinity: it cannot). */
export function reachOf(slot: DecoderSlot, p: number): number {
  const r = slot.run;
  const ix = slot.mat.ix;
  if (!r || r.done || !ix || !slot.dec || r.outMax > p) return Infinity;
  if (keyFor(ix, p) > r.fed) return Infinity;
  return ix.order[p]! - r.fed;
}

export function closeSlot(slot: DecoderSlot): void {
  slot.closed = true;
  slot.gen++;
  slot.run = null;
  slot.target = null;
  try {
    if (slot.dec && slot.dec.state !== "closed") slot.dec.close();
  } catch {
    // already closed by an error
  }
  slot.dec = null;
}

/** Gives the decoder its target and starts (or repeats) its step. */
export function requestFrame(ctx: PoolCtx, slot: DecoderSlot, p: number, mode: WcMode, have: boolean): void {
  slot.lastUse = ctx.now();
  const cur = slot.target;
  if (cur && cur.p === p && cur.mode === mode) cur.have = have;
  else slot.target = { p, mode, have, at: ctx.now() };
  if (slot.pumping) {
    slot.again = true;
    return;
  }
  void pump(ctx, slot);
}

async function pump(ctx: PoolCtx, slot: DecoderSlot): Promise<void> {
  slot.pumping = true;
  try {
    do {
      slot.again = false;
      await step(ctx, slot);
    } while (slot.again && !slot.closed);
  } catch {
    failed(slot);
  } finally {
    slot.pumping = false;
    slot.waiting = "";
  }
}

/** A decoder error: counted, the run dropped; the next step makes a new decoder. */
function failed(slot: DecoderSlot): void {
  slot.errors++;
  slot.gen++;
  slot.run = null;
  try {
    if (slot.dec && slot.dec.state !== "closed") slot.dec.close();
  } catch {
    // closed by the error itself
  }
  slot.dec = null;
}

function openDecoder(ctx: PoolCtx, slot: DecoderSlot): VideoDecoder {
  const dec: VideoDecoder = new ctx.VideoDecoder({
    output: (frame) => onFrame(ctx, slot, dec, frame),
    error: () => {
      if (slot.dec === dec) failed(slot);
    },
  });
  dec.configure((slot.soft ? slot.mat.cfgSoft : slot.mat.cfg)!);
  slot.dec = dec;
  return dec;
}

function newRun(ctx: PoolCtx, slot: DecoderSlot, key: number): void {
  const dec = slot.dec;
  const r = slot.run;
  if (!dec || dec.state === "closed") openDecoder(ctx, slot);
  else if (dec.decodeQueueSize > 0 || (r && r.fedCount > r.outCount + 1)) {
    dec.reset();
    dec.configure((slot.soft ? slot.mat.cfgSoft : slot.mat.cfg)!);
    slot.resets++;
  } else slot.jumps++;
  slot.gen++;
  slot.run = { key, fed: key, outMax: -1, done: false, fedCount: 0, outCount: 0 };
}

const dequeued = (dec: VideoDecoder) =>
  new Promise<void>((resolve) => {
    const done = () => {
      clearTimeout(timer);
      dec.removeEventListener("dequeue", done);
      resolve();
    };
    const timer = setTimeout(done, DEQUEUE_WAIT_MS);
    dec.addEventListener("dequeue", done);
  });

const yieldTick = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function step(ctx: PoolCtx, slot: DecoderSlot): Promise<void> {
  const t = slot.target;
  const ix = slot.mat.ix;
  if (!t || !ix || slot.closed || t.p < 0 || t.p >= ix.n) return;
  // The frame is decoded and being converted: decoding it again would only race the conversion.
  if (t.mode === "exact" && slot.exactPending === t.p) return;
  const c = keyFor(ix, t.p);
  const a = t.mode === "play" ? Math.min(ix.n - 1, t.p + aheadOf(ctx.cache.budget, ix.w, ix.h, ctx.playing())) : t.p;
  let last = 0;
  for (let q = t.p; q <= a; q++) last = Math.max(last, ix.order[q]!);
  const d = Math.min(ix.n - 1, last + pastOf(slot));
  const r0 = slot.run;
  // A finished run already gave out every frame up to the last one wanted: a new run would decode them again.
  if (t.have && r0?.done && r0.key <= c && r0.outMax >= a) return;
  const keep = r0 && !r0.done && slot.dec?.state === "configured" && (r0.outMax < t.p || t.have) && r0.key <= c && c <= r0.fed;
  if (!keep) newRun(ctx, slot, c);
  const gen = slot.gen;
  const run = slot.run!;
  const live = () => slot.gen === gen && !slot.closed;
  while (run.fed <= d) {
    if (!live()) return;
    const dec = slot.dec!;
    if (dec.decodeQueueSize > QUEUE_MAX) {
      slot.waiting = "dequeue";
      await dequeued(dec);
      slot.waiting = "";
      if (!live() || slot.target !== t) {
        slot.again = live();
        return;
      }
      continue;
    }
    const b = Math.min(d, run.fed + SAMPLES_PER_READ - 1);
    slot.waiting = "read";
    const bytes = await readSamples(ix, run.fed, b, ctx.read, slot.mat.reads);
    slot.waiting = "";
    if (!live()) return;
    for (let s = run.fed; s <= b; s++) {
      dec.decode(
        new ctx.EncodedVideoChunk({
          type: ix.sync[s] ? "key" : "delta",
          timestamp: slot.mat.tsOf[s]!,
          duration: Math.max(1, Math.round(ix.dur[s]! * 1e6)),
          data: bytes[s - run.fed]!,
        }),
      );
      slot.fed++;
      run.fedCount++;
    }
    run.fed = b + 1;
    if (slot.target !== t) {
      slot.again = true;
      return;
    }
  }
  const exact = t.mode === "exact";
  // Asked again for a frame it has not given out with nothing left queued: it holds more back than fed past.
  if (!exact && run.outMax < t.p && slot.dec?.decodeQueueSize === 0 && slot.lastAsked === t) slot.lag = Math.min(QUEUE_MAX, slot.lag + 1);
  slot.lastAsked = t;
  if (run.fed < ix.n && !(exact && run.outMax < t.p)) return;
  if (exact) {
    slot.waiting = "tick";
    await yieldTick();
    slot.waiting = "";
    if (!live() || run.outMax >= t.p) return;
  }
  slot.waiting = "flush";
  try {
    await slot.dec!.flush();
  } catch {
    // a flush cut short by a reset or close
  }
  slot.waiting = "";
  if (slot.gen === gen) {
    run.done = true;
    slot.flushes++;
  }
}

const closed = new WeakSet<VideoFrame>();

export function closeFrame(ctx: Pick<PoolCtx, "frames">, frame: VideoFrame): void {
  if (closed.has(frame)) return;
  closed.add(frame);
  ctx.frames.closed++;
  try {
    frame.close();
  } catch {
    // already detached by a transfer
  }
}

/** Samples fed past the last wanted one: 4, or more for a decoder seen holding more frames back. */
export const pastOf = (slot: Pick<DecoderSlot, "lag">): number => Math.max(FEED_PAST, slot.lag);

/** Whether a decoded frame at p is worth keeping for the target; while playing, every frame fed for it. */
export function keeps(t: Target | null, p: number, ahead: number, past = FEED_PAST): boolean {
  if (!t) return false;
  if (p === t.p) return true;
  if (t.mode === "play") return p >= t.p && p <= t.p + ahead + past;
  if (t.mode === "scrub") return Math.abs(p - t.p) <= SCRUB_KEEP;
  return false;
}

const sizeOf = (frame: VideoFrame) => ({
  w: frame.visibleRect?.width ?? frame.displayWidth,
  h: frame.visibleRect?.height ?? frame.displayHeight,
});

function onFrame(ctx: PoolCtx, slot: DecoderSlot, dec: VideoDecoder, frame: VideoFrame): void {
  ctx.frames.total++;
  const m = slot.mat;
  const ix = m.ix;
  const p = m.pOfTs.get(frame.timestamp);
  const run = slot.run;
  if (p === undefined || !ix || !run || slot.dec !== dec) return closeFrame(ctx, frame);
  run.outMax = Math.max(run.outMax, p);
  // Chunks still in its queue were not taken yet: only those taken and not given out are held back.
  slot.lag = Math.min(QUEUE_MAX, Math.max(slot.lag, run.fedCount - dec.decodeQueueSize - run.outCount - 1));
  run.outCount++;
  slot.out++;
  const t = slot.target;
  if (!keeps(t, p, aheadOf(ctx.cache.budget, ix.w, ix.h, ctx.playing()), pastOf(slot))) return closeFrame(ctx, frame);
  const isTarget = p === t!.p;
  const fastKey = frameKey(m.url, p, false);
  if (t!.mode === "play" && !isTarget) {
    if (ctx.cache.has(fastKey)) closeFrame(ctx, frame);
    else ctx.held.put(fastKey, m.url, p, frame);
    return;
  }
  if (!ctx.cache.has(fastKey)) fastCopy(ctx, m, p, frame);
  if (isTarget && t!.mode !== "exact") ctx.emit({ type: "ready", url: m.url, p, exact: false, mode: t!.mode, ms: ctx.now() - t!.at });
  if (isTarget && t!.mode === "exact") void exactCopy(ctx, slot, frame, p, t!);
  else closeFrame(ctx, frame);
}

/** Copies a decoded frame into a new cache entry; a failed copy counts and leaves no entry. Keeps the frame open. */
export function fastCopy(ctx: PoolCtx, m: Material, p: number, frame: VideoFrame): void {
  const { w, h } = sizeOf(frame);
  const key = frameKey(m.url, p, false);
  const e = ctx.cache.reserve(key, w, h, "rgba8", { url: m.url, p, exact: false, ten: m.ten });
  let ok = false;
  try {
    ok = ctx.engine.copyFrame(e.handle, frame);
  } catch {
    ok = false;
  }
  if (ok) ctx.counters.copyFast++;
  else {
    ctx.counters.copyFail++;
    ctx.cache.drop(key);
  }
}

async function planesOf(ctx: PoolCtx, frame: VideoFrame): Promise<PlaneCopy | null> {
  if (ctx.planes) {
    const got = await ctx.planes(frame).catch(() => null);
    if (got) return got;
    if (frame.format === null) return null; // handed over and lost with the worker
  }
  const buf = new ArrayBuffer(frame.allocationSize());
  const layout = await frame.copyTo(buf);
  return { buf, layout: layout.map((l) => ({ offset: l.offset, stride: l.stride })) };
}

const pad3 = (v: number[]) => [v[0] ?? 0, v[1] ?? 0, v[2] ?? 0];

/** The exact YUV conversion of the shown frame; consumes the frame. */
async function exactCopy(ctx: PoolCtx, slot: DecoderSlot, frame: VideoFrame, p: number, t: Target): Promise<void> {
  const m = slot.mat;
  const started = ctx.now();
  slot.exactPending = p;
  const cls = formatClassOf(frame.format);
  const { w, h } = sizeOf(frame);
  const matrix = matrixOf(frame.colorSpace?.matrix, m.ix?.colr ?? null);
  const full = frame.colorSpace?.fullRange ?? m.ix?.colr?.full ?? false;
  let ok = false;
  try {
    const planes = cls === null ? null : await planesOf(ctx, frame);
    if (planes && cls !== null) {
      const ten = isTenBitClass(cls);
      const key = frameKey(m.url, p, true);
      const e = ctx.cache.reserve(key, w, h, ten ? "rgba16f" : "rgba8", { url: m.url, p, exact: true, ten });
      ok = ctx.engine.copyYuv(e.handle, new Uint8Array(planes.buf), cls, w, h, pad3(planes.layout.map((l) => l.offset)), pad3(planes.layout.map((l) => l.stride)), matrix, full, ten);
      if (!ok) ctx.cache.drop(key);
    }
  } catch {
    ok = false;
  } finally {
    closeFrame(ctx, frame);
    if (slot.exactPending === p) slot.exactPending = -1;
  }
  if (ok) ctx.counters.copyExact++;
  else {
    ctx.counters.copyFail++;
    m.exactFailed.add(p);
  }
  const ms = ctx.now() - started;
  ctx.exactTimes.push(ms);
  if (ctx.exactTimes.length > EXACT_TIMES_KEPT) ctx.exactTimes.shift();
  ctx.emit({ type: "ready", url: m.url, p, exact: ok, mode: t.mode, ms });
}
