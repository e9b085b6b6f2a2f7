// The audio engine: every planned clip plays through its own "qn-voice"
// processor from decoded PCM blocks, and the context's frame clock becomes
// the master clock of playback.
import { Clock, startFrame } from "./clock";
import { VOICE_MODULE, TAP_MODULE } from "./modules";
import type { PcmSource, PcmStore } from "./pcm";
import type { PlanEntry } from "./plan";
import { PLAN_AHEAD, PLAN_BEHIND, TICK_MS, WINDOW, neededBlocks, rampPoints, startBlocks } from "./schedule";
import { createNodeSync, loadModule } from "./worklets";
import type { BuiltChain } from "./chain";

export const START_WAIT_MS = 400;
const START_POLL_MS = 5;
const TEARDOWN_MS = 40;
const RESUME_WAIT_MS = 300;

export type EnginePlanEntry = PlanEntry;

interface VoiceStat {
  frame: number;
  starve: number;
  played: number;
  t: number;
  g: number;
}

interface Voice {
  entry: EnginePlanEntry;
  src: PcmSource | null;
  node: AudioWorkletNode;
  gain: GainNode;
  fx: BuiltChain | null;
  fxKey: string;
  posted: Set<number>;
  requested: Set<number>;
  /** Blocks before this one are no longer wanted. */
  first: number;
  lastRamp: number;
  report: VoiceStat | null;
  gone: boolean;
}

const engineCounters = () => ({ starts: 0, stops: 0, seeks: 0, voicesMade: 0, voicesGone: 0, postErrors: 0, lateStarts: 0, startWaitMs: [] as number[] });

const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const errorText = (e: unknown): string => (e instanceof Error ? `${e.name}: ${e.message}` : String(e));

export class AudioEngine {
  readonly ready: Promise<void>;
  readonly clock: Clock;
  playing = false;
  failed = false;
  moduleError: string | null = null;
  private loaded = false;
  private disposed = false;
  private pending = false;
  private intent = false;
  private time = 0;
  private plan: (t0: number, t1: number) => EnginePlanEntry[] = () => [];
  private readonly voices = new Map<string, Voice>();
  private readonly failedUrls = new Set<string>();
  private readonly master: GainNode;
  private tapNode: AudioWorkletNode | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private epoch = 0;
  readonly counts = engineCounters();

  constructor(
    readonly ctx: AudioContext,
    private readonly pcm: PcmStore,
    private readonly onFail: (why: string) => void = () => undefined,
  ) {
    this.clock = new Clock(ctx);
    this.master = ctx.createGain();
    this.master.connect(ctx.destination);
    this.ready = Promise.all([loadModule(ctx, VOICE_MODULE), loadModule(ctx, TAP_MODULE).catch(() => undefined)]).then(
      () => void (this.loaded = true),
      (e: unknown) => {
        this.fail(errorText(e));
        throw e;
      },
    );
    this.ready.catch(() => undefined);
  }

  ok(): boolean {
    return this.loaded && !this.failed && !this.disposed && this.ctx.state === "running";
  }

  setPlan(plan: (t0: number, t1: number) => EnginePlanEntry[]): void {
    this.plan = plan;
  }

  /** A URL that failed in the engine; the next plan takes the audio copy. */
  voiceFailed(url: string): boolean {
    return this.failedUrls.has(url);
  }

  owns(clipId: string): boolean {
    const v = this.voices.get(clipId);
    return !!v && v.src?.state !== "failed" && !this.failedUrls.has(v.entry.url);
  }

  held(): boolean {
    return this.pending || (this.intent && !this.playing);
  }

  intend(on: boolean): void {
    this.intent = on;
  }

  private fail(why: string): void {
    if (this.failed) return;
    this.failed = true;
    this.moduleError = why;
    this.onFail(why);
  }

  private ensureTicking(): void {
    if (this.timer || this.disposed) return;
    void this.ready.then(() => {
      if (this.timer || this.disposed) return;
      this.timer = setInterval(() => this.tick(), TICK_MS);
    }, () => undefined);
  }

  /** Loads what playing from t needs. */
  prefetch(t: number): void {
    if (!this.playing) this.time = t;
    this.ensureTicking();
    if (this.loaded) this.tick();
  }

  /** The time the schedule works around. */
  private at(): number {
    return this.playing ? (this.clock.now() ?? this.time) : this.time;
  }

  private tick(): void {
    if (this.disposed || this.failed || !this.loaded) return;
    const t = this.at();
    let entries: EnginePlanEntry[];
    try {
      entries = this.plan(t - PLAN_BEHIND, t + PLAN_AHEAD);
    } catch {
      return;
    }
    const seen = new Set<string>();
    for (const e of entries) {
      if (this.failedUrls.has(e.url)) continue;
      seen.add(e.id);
      if (!this.place(e, t)) return;
    }
    for (const [id, v] of this.voices) if (!seen.has(id)) this.teardown(v);
    const win = this.playing ? WINDOW.playing : WINDOW.paused;
    for (const v of this.voices.values()) this.feed(v, t, win.ahead, win.behind);
    if (this.playing) this.ramps();
  }

  /** Creates, replaces or updates the voice of an entry; false when the engine failed. */
  private place(e: EnginePlanEntry, t: number): boolean {
    let v = this.voices.get(e.id);
    if (v && v.entry.url !== e.url) this.teardown(v), (v = undefined);
    if (!v) {
      try {
        this.voices.set(e.id, this.makeVoice(e, t));
      } catch (err) {
        this.fail(errorText(err));
        return false;
      }
      return true;
    }
    const old = v.entry;
    v.entry = e;
    if (old.at !== e.at || old.end !== e.end || old.inp !== e.inp) this.post(v, { type: "clip", at: e.at, end: e.end, inp: e.inp });
    if (old.fxKey !== e.fxKey) this.rebuildFx(v);
    return true;
  }

  private makeVoice(e: EnginePlanEntry, t: number): Voice {
    const src = this.pcm.sources.get(e.url) ?? null;
    const srcRate = src?.state === "ready" ? src.sr : this.ctx.sampleRate;
    const node = createNodeSync(this.ctx, VOICE_MODULE, "qn-voice", { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions: { srcRate } });
    const gain = this.ctx.createGain();
    gain.gain.value = e.levelAt(Math.max(e.at, t));
    node.connect(gain);
    const v: Voice = { entry: e, src, node, gain, fx: null, fxKey: "", posted: new Set(), requested: new Set(), first: 0, lastRamp: 0, report: null, gone: false };
    node.port.onmessage = (m) => {
      const d = m.data as VoiceStat & { type?: string };
      if (d.type === "stat") v.report = d;
    };
    this.rebuildFx(v);
    this.counts.voicesMade++;
    const map = this.clock.mapping;
    if (this.playing && map) {
      this.post(v, { type: "play", ...map, at: e.at, end: e.end, inp: e.inp });
      v.lastRamp = this.ctx.currentTime;
    }
    if (!src) this.openSource(e);
    return v;
  }

  private openSource(e: EnginePlanEntry): void {
    void this.pcm.open(e.url, e.hint).then((src) => {
      if (src.state === "failed") this.failedUrls.add(e.url);
    });
  }

  /** Effect nodes between the voice gain and the master gain. */
  private rebuildFx(v: Voice): void {
    try {
      v.gain.disconnect();
    } catch {
      // Not connected yet.
    }
    for (const n of v.fx?.nodes ?? []) n.disconnect();
    v.fx = null;
    v.fxKey = v.entry.fxKey;
    try {
      const fx = v.entry.fxNodes(this.ctx);
      v.fx = fx;
      v.entry.onFx(fx);
    } catch {
      v.fx = null;
    }
    const nodes = v.fx?.nodes ?? [];
    v.gain.connect(nodes[0] ?? this.master);
    if (nodes.length) nodes[nodes.length - 1]!.connect(this.master);
  }

  private post(v: Voice, message: unknown): void {
    try {
      v.node.port.postMessage(message);
    } catch {
      this.counts.postErrors++;
    }
  }

  private teardown(v: Voice): void {
    if (v.gone) return;
    v.gone = true;
    this.voices.delete(v.entry.id);
    this.post(v, { type: "stop" });
    this.counts.voicesGone++;
    setTimeout(() => {
      this.post(v, { type: "end" });
      for (const n of [v.node, v.gain, ...(v.fx?.nodes ?? [])]) n.disconnect();
    }, TEARDOWN_MS);
  }

  /** Requests and posts the voice's blocks around t and trims what lies behind. */
  private feed(v: Voice, t: number, ahead: number, behind: number): void {
    v.src = this.pcm.sources.get(v.entry.url) ?? v.src;
    if (!v.src) return this.openSource(v.entry);
    if (v.src.state === "failed") return void this.failedUrls.add(v.entry.url);
    if (v.src.state !== "ready") return;
    const need = neededBlocks(v.entry, t, ahead, behind);
    if (need.length === 0) return;
    v.first = need[0]!;
    for (const k of need) {
      if (v.posted.has(k) || v.requested.has(k)) continue;
      v.requested.add(k);
      const wanted = () => !v.gone && k >= v.first - 1;
      void this.pcm.block(v.entry.url, k, wanted).then((b) => {
        v.requested.delete(k);
        if (!b || v.gone) return;
        this.post(v, { type: "chunk", s0: b.s0, n: b.n, sr: b.sr, ch: b.ch });
        v.posted.add(k);
      });
    }
    let trimmed = false;
    for (const k of v.posted) if (k < v.first - 1) v.posted.delete(k), (trimmed = true);
    if (trimmed) this.post(v, { type: "trim", from: (v.first - 1) * v.src.sr, to: Infinity });
  }

  private ramps(): void {
    const now = this.ctx.currentTime;
    const toT = (c: number) => this.clock.tOfCtx(c) ?? this.time;
    for (const v of this.voices.values()) {
      const pts = rampPoints(v.lastRamp, now, toT, v.entry.levelAt);
      for (const [c, g] of pts) v.gain.gain.linearRampToValueAtTime(g, c);
      if (pts.length) v.lastRamp = pts[pts.length - 1]![0];
    }
  }

  /** Whether every voice sounding at t has its first half second posted. */
  private startReady(t: number): boolean {
    for (const v of this.voices.values()) {
      const e = v.entry;
      if (!(e.at <= t + 0.05 && t + 0.05 < e.end) || v.src?.state === "failed" || this.failedUrls.has(e.url)) continue;
      if (startBlocks(e, t).some((k) => !v.posted.has(k))) return false;
    }
    return true;
  }

  private async resume(): Promise<void> {
    if (this.ctx.state === "running") return;
    await Promise.race([this.ctx.resume().catch(() => undefined), pause(RESUME_WAIT_MS)]);
  }

  /** Takes over playback at t; false when the engine cannot play now. */
  async start(t: number): Promise<boolean> {
    const epoch = ++this.epoch;
    this.pending = true;
    this.intent = true;
    try {
      await this.ready;
      await this.resume();
      if (this.ctx.state !== "running" || this.failed || this.disposed || epoch !== this.epoch) return false;
      this.time = t;
      this.prefetch(t);
      const began = performance.now();
      while (!this.startReady(t) && performance.now() - began < START_WAIT_MS) {
        await pause(START_POLL_MS);
        if (epoch !== this.epoch || this.failed) return false;
      }
      if (this.failed || epoch !== this.epoch) return false;
      const waited = performance.now() - began;
      if (!this.startReady(t)) this.counts.lateStarts++;
      this.counts.startWaitMs = [...this.counts.startWaitMs, Math.round(waited)].slice(-64);
      this.anchorAt(t);
      this.playing = true;
      this.counts.starts++;
      return true;
    } catch {
      return false;
    } finally {
      if (epoch === this.epoch) this.pending = false;
    }
  }

  /** Anchors the clock at the next safe frame and sends every voice its mapping. */
  private anchorAt(t: number): void {
    const f0 = startFrame(this.ctx.currentTime, this.ctx.sampleRate);
    this.clock.set(t, f0, 1);
    const now = this.ctx.currentTime;
    for (const v of this.voices.values()) {
      const e = v.entry;
      this.post(v, { type: "play", f0, t0: t, rate: 1, at: e.at, end: e.end, inp: e.inp });
      v.gain.gain.cancelScheduledValues(0);
      v.gain.gain.setValueAtTime(e.levelAt(Math.max(e.at, t)), now);
      v.lastRamp = now;
    }
  }

  seek(t: number): void {
    this.counts.seeks++;
    this.time = t;
    if (!this.playing) return;
    this.anchorAt(t);
    this.tick();
    // Voices made by that plan were sent the new mapping when made.
  }

  stop(t: number): void {
    this.epoch++;
    this.pending = false;
    this.intent = false;
    if (this.playing) this.counts.stops++;
    this.playing = false;
    this.time = t;
    for (const v of this.voices.values()) {
      this.post(v, { type: "stop" });
      v.gain.gain.cancelScheduledValues(0);
    }
    this.clock.release();
  }

  now(): number | null {
    return this.playing ? this.clock.now() : null;
  }

  ctxTimeOf(t: number): number | null {
    return this.clock.ctxTimeOf(t);
  }

  /** Inserts or removes the measuring tap between the master gain and the output. */
  tap(on: boolean): AudioWorkletNode | null {
    if (!on) {
      if (this.tapNode) {
        this.tapNode.port.postMessage({ type: "end" });
        this.master.disconnect();
        this.tapNode.disconnect();
        this.master.connect(this.ctx.destination);
        this.tapNode = null;
      }
      return null;
    }
    if (this.tapNode) return this.tapNode;
    const node = createNodeSync(this.ctx, TAP_MODULE, "qn-tap", { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2] });
    this.master.disconnect();
    this.master.connect(node);
    node.connect(this.ctx.destination);
    this.tapNode = node;
    return node;
  }

  stats() {
    const ts = (this.ctx as { getOutputTimestamp?: () => AudioTimestamp }).getOutputTimestamp?.();
    return {
      ok: this.ok(),
      failed: this.failed,
      moduleError: this.moduleError,
      playing: this.playing,
      held: this.held(),
      state: this.ctx.state,
      sampleRate: this.ctx.sampleRate,
      baseLatency: this.ctx.baseLatency ?? null,
      outputLatency: (this.ctx as { outputLatency?: number }).outputLatency ?? null,
      outputTimestamp: !!ts && typeof ts.performanceTime === "number" && ts.performanceTime > 0,
      times: { currentTime: this.ctx.currentTime, perfNow: performance.now(), contextTime: ts?.contextTime ?? null, performanceTime: ts?.performanceTime ?? null },
      clockSteps: this.clock.steps,
      counts: { ...this.counts },
      pcm: { ...this.pcm.counts, cacheBytes: this.pcm.cache.bytes, cached: this.pcm.cache.size },
      failedUrls: [...this.failedUrls].map((u) => u.slice(-60)),
      voices: [...this.voices.values()].map((v) => ({ id: v.entry.id, url: v.entry.url.slice(-40), route: v.src?.route ?? null, posted: v.posted.size, report: v.report })),
    };
  }

  dispose(): void {
    if (this.disposed) return;
    this.stop(this.time);
    this.disposed = true;
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    for (const v of [...this.voices.values()]) this.teardown(v);
    this.tap(false);
    this.master.disconnect();
  }
}
