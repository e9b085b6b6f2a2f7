import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioEngine } from "./engine";
import { PcmStore } from "./pcm";
import type { PlanEntry } from "./plan";

type Msg = { type: string; [k: string]: unknown };

class Param {
  value = 0;
  readonly calls: [string, number, number?][] = [];
  setValueAtTime(v: number, t: number) {
    this.calls.push(["set", v, t]);
  }
  linearRampToValueAtTime(v: number, t: number) {
    this.calls.push(["ramp", v, t]);
  }
  cancelScheduledValues() {
    this.calls.push(["cancel", 0]);
  }
}
class FakeNode {
  readonly gain = new Param();
  connect() {
    return this;
  }
  disconnect() {}
}
let made: Voice[] = [];
let failNodes = false;
class Voice extends FakeNode {
  readonly sent: Msg[] = [];
  readonly port = { postMessage: (m: Msg) => this.sent.push(m), onmessage: null };
  constructor(
    _ctx: unknown,
    readonly name: string,
    readonly options: unknown,
  ) {
    super();
    if (failNodes) throw new TypeError("boom");
    made.push(this);
  }
}

function fakeContext() {
  return {
    state: "running",
    currentTime: 2,
    sampleRate: 48000,
    destination: new FakeNode(),
    audioWorklet: { addModule: async () => undefined },
    createGain: () => new FakeNode(),
    resume: async () => undefined,
  } as unknown as AudioContext & { currentTime: number };
}

/** A whole-file source of 10 s whose decode can be held back. */
function store(gate: Promise<void> = Promise.resolve(), fail = false) {
  return new PcmStore({
    demux: null,
    read: async (_u, a, b) => ({ buf: new ArrayBuffer(Math.max(0, Math.min(b, 1000) - a)), size: 1000 }),
    decodeWhole: async () => {
      await gate;
      if (fail) throw new Error("bad data");
      const ch = new Float32Array(480000);
      return { sampleRate: 48000, numberOfChannels: 1, duration: 10, getChannelData: () => ch } as unknown as AudioBuffer;
    },
  });
}

const entry = (over: Partial<PlanEntry> = {}): PlanEntry => ({
  id: "c1",
  url: "asset://a",
  at: 0,
  end: 8,
  inp: 1,
  levelAt: () => 0.5,
  fxKey: "[]",
  hint: { duration: 10 },
  fxNodes: () => ({ nodes: [], reduction: () => 0 }),
  onFx: () => undefined,
  ...over,
});

let engine: AudioEngine | null = null;
beforeEach(() => {
  made = [];
  failNodes = false;
  vi.stubGlobal("AudioWorkletNode", Voice);
});
afterEach(() => engine?.dispose());

const voiceOf = () => made.find((v) => v.name === "qn-voice")!;
const of = (v: Voice, type: string) => v.sent.filter((m) => m.type === type);

describe("audio engine", () => {
  it("starts once the first half second is posted, anchored ahead of the context time", async () => {
    const ctx = fakeContext();
    engine = new AudioEngine(ctx, store());
    engine.setPlan(() => [entry()]);
    expect(await engine.start(3.2)).toBe(true);
    const v = voiceOf();
    const chunks = of(v, "chunk").map((m) => m.s0);
    // Source time 1 + 3.2 = 4.2: blocks 4 (and on) are there before "play".
    expect(chunks).toContain(4 * 48000);
    const play = of(v, "play")[0]!;
    expect(play).toEqual({ type: "play", f0: Math.ceil((2 + 0.03) * 48000), t0: 3.2, rate: 1, at: 0, end: 8, inp: 1 });
    expect(v.sent.findIndex((m) => m.type === "play")).toBeGreaterThan(v.sent.findIndex((m) => m.type === "chunk" && m.s0 === 4 * 48000));
    expect(engine.stats().counts).toMatchObject({ starts: 1, lateStarts: 0, voicesMade: 1 });
    expect(engine.playing).toBe(true);
    // While playing the gain is ramped ahead of the context time.
    await new Promise((r) => setTimeout(r, 60));
    const gain = (engine as unknown as { voices: Map<string, { gain: FakeNode }> }).voices.get("c1")!.gain.gain;
    expect(gain.calls.some(([k]) => k === "ramp")).toBe(true);
  });

  it("waits at most 400 ms for missing data and counts a late start", async () => {
    let release = () => undefined as void;
    const gate = new Promise<void>((r) => (release = r));
    engine = new AudioEngine(fakeContext(), store(gate));
    engine.setPlan(() => [entry()]);
    const began = performance.now();
    expect(await engine.start(1)).toBe(true);
    const waited = performance.now() - began;
    expect(waited).toBeGreaterThanOrEqual(390);
    expect(waited).toBeLessThan(3000);
    expect(engine.stats().counts.lateStarts).toBe(1);
    release();
  });

  it("a seek while playing re-anchors every voice; voices leaving the plan stop, then end", async () => {
    const ctx = fakeContext();
    engine = new AudioEngine(ctx, store());
    let plan = [entry()];
    engine.setPlan(() => plan);
    await engine.start(1);
    ctx.currentTime = 2.5;
    engine.seek(5);
    const v = voiceOf();
    expect(of(v, "play").at(-1)).toMatchObject({ t0: 5, f0: Math.ceil(2.53 * 48000) });
    plan = [];
    engine.seek(6);
    expect(of(v, "stop")).toHaveLength(1);
    await new Promise((r) => setTimeout(r, 80));
    expect(of(v, "end")).toHaveLength(1);
    engine.stop(6);
    expect(engine.now()).toBeNull();
    expect(engine.stats().counts).toMatchObject({ seeks: 2, stops: 1, voicesGone: 1 });
  });

  it("a voice that cannot be made fails the engine with its error", async () => {
    const why: string[] = [];
    engine = new AudioEngine(fakeContext(), store(), (w) => why.push(w));
    engine.setPlan(() => [entry()]);
    failNodes = true;
    expect(await engine.start(1)).toBe(false);
    expect(engine.failed).toBe(true);
    expect(engine.moduleError).toBe("TypeError: boom");
    expect(why).toEqual(["TypeError: boom"]);
  });

  it("a source that fails is marked so the next plan takes the audio copy", async () => {
    engine = new AudioEngine(fakeContext(), store(Promise.resolve(), true));
    engine.setPlan(() => [entry()]);
    engine.prefetch(1);
    await vi.waitFor(() => expect(engine!.voiceFailed("asset://a")).toBe(true));
    await vi.waitFor(() => expect(engine!.owns("c1")).toBe(false));
  });
});
