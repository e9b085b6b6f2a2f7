import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A graph that records its connections by the nodes' names.
const links: string[] = [];
class FakeNode {
  constructor(
    readonly name: string,
    readonly context: unknown = null,
  ) {}
  connect(to: FakeNode): FakeNode {
    links.push(`${this.name}>${to.name}`);
    return to;
  }
  disconnect(): void {
    links.push(`${this.name}>x`);
  }
}
const destination = new FakeNode("out");
const ctx = { destination, state: "running" as string, resume: async () => undefined, sampleRate: 48000 };
const stageLines: string[] = [];
class FakeTap extends FakeNode {
  sent: unknown[] = [];
  port = { postMessage: (m: unknown) => void this.sent.push(m), onmessage: null as ((e: { data: unknown }) => void) | null };
}
let engine: { ready: Promise<void>; ok: () => boolean; tap: (on: boolean) => FakeTap | null } | null = null;

(globalThis as { AudioNode?: unknown }).AudioNode = FakeNode;
vi.mock("../../media/audio/context", () => ({ sharedContext: () => ctx }));
vi.mock("../../media/audio/worklets", () => ({ createNode: async () => new FakeTap("tap", ctx) }));
vi.mock("../../media/audio/binding", () => ({ currentEngine: () => engine }));
vi.mock("../io", async (real) => ({ ...(await real<typeof import("../io")>()), benchStage: async (text: string) => void stageLines.push(text) }));

const { GESTURE_STAGE, acquireTap, releaseTaps, soundUnlocked } = await import("./tap");

describe("the stand's tap", () => {
  beforeEach(() => {
    links.length = 0;
    engine = null;
  });
  afterEach(() => releaseTaps());

  it("leads later connections to the output through its own tap, and stops on release", async () => {
    const tap = await acquireTap();
    expect(tap.own).toBe(true);
    new FakeNode("chain").connect(destination);
    new FakeNode("source").connect(new FakeNode("gain"));
    expect(links).toEqual(["tap>out", "chain>tap", "source>gain"]);
    expect(await acquireTap()).toBe(tap);
    releaseTaps();
    expect((tap.node as unknown as FakeTap).sent).toContainEqual({ type: "end" });
    links.length = 0;
    new FakeNode("chain").connect(destination);
    expect(links).toEqual(["chain>out"]);
  });

  it("keeps the counters the tap posts and the blocks only while recording", async () => {
    const tap = await acquireTap();
    const post = (data: unknown) => (tap.node as unknown as FakeTap).port.onmessage!({ data });
    const blk = { type: "blk", ch: [Float32Array.of(1)] };
    post(blk);
    tap.record(true);
    post(blk);
    post({ type: "stat", clicks: 2, lastLoud: 960, peak: 0.5 });
    tap.record(false);
    post(blk);
    expect(tap.blocks).toHaveLength(1);
    expect(tap.stat).toEqual({ clicks: 2, lastLoud: 960, peak: 0.5 });
    tap.reset();
    expect(tap.stat).toEqual({ clicks: 0, lastLoud: -1, peak: 0 });
  });

  it("takes the engine's tap once the engine is ready, ending its own, and takes it out on release", async () => {
    const own = await acquireTap();
    const engineTap = new FakeTap("etap", ctx);
    const tapCalls: boolean[] = [];
    engine = { ready: Promise.resolve(), ok: () => true, tap: (on) => (tapCalls.push(on), on ? engineTap : null) };
    const tap = await acquireTap();
    expect(tap.own).toBe(false);
    expect(tap.node).toBe(engineTap);
    expect((own.node as unknown as FakeTap).sent).toContainEqual({ type: "end" });
    links.length = 0;
    new FakeNode("chain").connect(destination);
    expect(links).toEqual(["chain>out"]);
    releaseTaps();
    expect(tapCalls).toEqual([true, false]);
  });

  it("taps on its own while the engine's modules fail", async () => {
    const failed = Promise.reject(new Error("no worklet"));
    failed.catch(() => undefined);
    engine = { ready: failed, ok: () => false, tap: () => new FakeTap("etap", ctx) };
    expect((await acquireTap()).own).toBe(true);
  });
});

describe("sound on the stand", () => {
  beforeEach(() => {
    stageLines.length = 0;
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    ctx.state = "running";
  });

  it("asks for a key press only while the context waits for one, and waits a bounded time", async () => {
    expect(await soundUnlocked()).toBe("running");
    expect(stageLines).toEqual([]);

    ctx.state = "suspended";
    const resumed = soundUnlocked();
    await vi.advanceTimersByTimeAsync(400);
    ctx.state = "running";
    await vi.advanceTimersByTimeAsync(100);
    expect(await resumed).toBe("running");
    expect(stageLines).toEqual([GESTURE_STAGE]);

    ctx.state = "suspended";
    const never = soundUnlocked();
    await vi.advanceTimersByTimeAsync(60000);
    expect(await never).toBe("suspended");
  });
});
