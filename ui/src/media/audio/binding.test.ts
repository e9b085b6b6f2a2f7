import { beforeEach, describe, expect, it, vi } from "vitest";
import { clip, tl } from "../../montage/fixture.test-util";
import type { TimelineClip } from "../../montage";
import type { PlanEntry } from "./plan";

// A stand-in engine whose failure, start answer and failed URLs the test sets.
const stub = vi.hoisted(() => {
  class Engine {
    static made: Engine[] = [];
    failed = false;
    playing = false;
    disposed = false;
    startAnswer = true;
    plan: ((t0: number, t1: number) => PlanEntry[]) | null = null;
    readonly failedUrls = new Set<string>();
    constructor() {
      Engine.made.push(this);
    }
    ok() {
      return !this.failed;
    }
    setPlan(plan: (t0: number, t1: number) => PlanEntry[]) {
      this.plan = plan;
    }
    async start() {
      this.playing = this.startAnswer;
      return this.startAnswer;
    }
    stop() {
      this.playing = false;
    }
    seek() {}
    prefetch() {}
    now() {
      return this.playing ? 7 : null;
    }
    voiceFailed(url: string) {
      return this.failedUrls.has(url);
    }
    ctxTimeOf(t: number) {
      return t + 100;
    }
    dispose() {
      this.disposed = true;
    }
  }
  return { Engine, context: { state: "running", audioWorklet: {} } as unknown };
});

vi.mock("./engine", () => ({ AudioEngine: stub.Engine }));
vi.mock("./context", () => ({ sharedContext: () => stub.context, existingContext: () => stub.context }));
vi.mock("../../core/media/mediaApi", () => ({
  mediaUrlOf: (id: string) => `asset://${id}`,
  proxyUrl: (p: string | null) => (p ? `asset://${p}` : null),
}));

const on = { features: { gpuEngine: { enabled: true, audio: true } } };
const off = { features: { gpuEngine: { enabled: true, audio: false } } };
const comp = tl({
  sources: [
    { id: "s", kind: "media", mediaId: "m-s", hasAudio: true, duration: 60, aproxy: "/p/s.m4a" },
    { id: "n", kind: "media", mediaId: "m-n", hasAudio: true, duration: 60 },
  ],
  clips: [clip("a", "a1", 0, 5, { sourceId: "s" }), clip("fast", "a2", 0, 5, { sourceId: "s", speed: 1.5 }), clip("bare", "a2", 6, 5, { sourceId: "n" })],
});
const clipOf = (id: string) => comp.clips.find((c) => c.id === id) as TimelineClip;

let binding: typeof import("./binding");
const made = () => stub.Engine.made;
const last = () => made().at(-1)!;

beforeEach(async () => {
  // The engine and its re-creation count live for the page: each test gets a fresh module.
  vi.resetModules();
  stub.Engine.made = [];
  vi.stubGlobal("AudioWorkletNode", class {});
  binding = await import("./binding");
  // A fresh module graph per test: slow to load on a busy machine.
}, 30000);

const editor = (settings: unknown = on) => {
  const view = { comp, sources: comp.sources, settings };
  return { view, audio: binding.editorAudio(() => view) };
};

describe("the editor's audio engine", () => {
  it("is re-made at most twice after failures, then leaves every clip to the element path", async () => {
    const { audio } = editor();
    expect(audio.owns(clipOf("a"))).toBe(true);
    expect(audio.key()).toBe("ok:0:clock");
    for (const remakes of [1, 2]) {
      last().failed = true;
      expect(audio.owns(clipOf("a"))).toBe(true);
      expect(made()).toHaveLength(remakes + 1);
      expect(made()[remakes - 1]!.disposed).toBe(true);
      expect(audio.key()).toBe(`ok:${remakes}:clock`);
    }
    last().failed = true;
    expect(audio.owns(clipOf("a"))).toBe(false);
    expect(audio.usable(1)).toBe(false);
    expect(await audio.start(2)).toBe(false);
    expect(made()).toHaveLength(3);
    expect(last().disposed).toBe(true);
    expect(audio.key()).toBe("none:3");
    expect(audio.now!()).toBe(2);
  });

  it("is let go when the switch turns off and made anew when it is on again", () => {
    expect(binding.engineFor(on)).toBe(made()[0]);
    expect(binding.engineFor(on)).toBe(made()[0]);
    expect(binding.engineFor(off)).toBeNull();
    expect(made()[0]!.disposed).toBe(true);
    expect(binding.currentEngine()).toBeNull();
    expect(binding.engineFor(on)).toBe(made()[1]);
  });

  it.each([
    ["a plain clip", "a", [], true],
    ["a clip at speed 1.5", "fast", [], false],
    ["a clip whose file failed, from its audio copy", "a", ["asset://m-s"], true],
    ["a clip whose file failed and that has no audio copy", "bare", ["asset://m-n"], false],
  ])("owns %s: %s", (_what, id, failed, want) => {
    const { audio } = editor();
    binding.engineFor(on);
    for (const url of failed) last().failedUrls.add(url);
    expect(audio.owns(clipOf(id))).toBe(want);
  });

  it("answers usable only at rate 1, and not after a refused start until playback stops", async () => {
    const { audio } = editor();
    expect(audio.usable(1)).toBe(true);
    expect(audio.usable(1.5)).toBe(false);
    (binding.engineFor(on) as unknown as InstanceType<typeof stub.Engine>).startAnswer = false;
    expect(await audio.start(3)).toBe(false);
    expect(audio.usable(1)).toBe(false);
    expect(audio.owns(clipOf("a"))).toBe(false);
    expect(audio.key()).toBe("ok:0:wall");
    audio.stop(3);
    expect(audio.usable(1)).toBe(true);
    expect(audio.key()).toBe("ok:0:clock");
  });

  it("plays on the engine's clock with the shown composition's plan", async () => {
    const { audio } = editor();
    expect(await audio.start(1)).toBe(true);
    expect(audio.running()).toBe(true);
    expect(audio.now!()).toBe(7);
    expect(audio.ctxTimeOf(1)).toBe(101);
    expect(last().plan!(0, 20).map((e) => [e.id, e.url])).toEqual([
      ["a", "asset://m-s"],
      ["bare", "asset://m-n"],
    ]);
    audio.stop(4);
    expect(audio.now!()).toBe(4);
  });

  it("has no engine where the web view has no AudioWorklet", () => {
    vi.stubGlobal("AudioWorkletNode", undefined);
    const { audio } = editor();
    expect(audio.owns(clipOf("a"))).toBe(false);
    expect(audio.usable(1)).toBe(false);
    expect(made()).toHaveLength(0);
  });
});
