// @vitest-environment jsdom
import { beforeAll, describe, expect, it } from "vitest";
import { clip, tl } from "../../montage/fixture.test-util";
import type { TimelineClip } from "../../montage";
import { chainReduction } from "./chain";
import { ElementSound, elementSounds, liftClip, type SoundView } from "./elementSound";

const media = (id: string, extra: Record<string, unknown> = {}) => ({ id, kind: "media", mediaId: `m-${id}`, hasAudio: true, hasVideo: true, duration: 60, ...extra });
const view = (over: Partial<SoundView> = {}): SoundView => ({ owns: () => false, muted: () => false, exportOn: false, ...over });

describe("which elements sound", () => {
  const comp = tl({
    master: 0.5,
    sources: [media("s"), media("t"), media("q", { hasAudio: false })],
    clips: [
      clip("v", "v1", 0, 10, { sourceId: "s", fadeIn: 2, volume: 0.8 }),
      clip("a", "a1", 0, 10, { sourceId: "t" }),
      clip("mute", "a2", 0, 5, { sourceId: "t", muted: true }),
      clip("silent", "v2", 0, 5, { sourceId: "q" }),
    ],
  });
  const ids = (v: SoundView, rate = 1, c = comp) => [...elementSounds(c, c.sources, v, rate).keys()];

  it.each([
    ["every audible clip with sound while the engine plays none", view(), 1, ["v", "a"]],
    ["the clips the engine does not play", view({ owns: (c: TimelineClip) => c.id === "a" }), 1, ["v"]],
    ["all of them at another rate, where the engine is not the clock", view({ owns: () => true }), 1.5, ["v", "a"]],
  ])("%s", (_what, v, rate, want) => {
    expect(ids(v, rate)).toEqual(want);
  });

  it("levels: clip, track and master with the fades; 0 while the view mutes all", () => {
    const v = elementSounds(comp, comp.sources, view(), 1).get("v")!;
    expect(v.level).toBeCloseTo(0.4, 9);
    expect(v.levelAt(1)).toBeCloseTo(0.4 * 0.25, 9);
    expect(v.levelAt(5)).toBeCloseTo(0.4, 9);
    const muted = elementSounds(comp, comp.sources, view({ muted: () => true }), 1).get("v")!;
    expect([muted.level, muted.levelAt(5)]).toEqual([0, 0]);
    const hidden = { ...comp, tracks: comp.tracks.map((t) => (t.id === "a1" ? { ...t, hidden: true } : t)) };
    expect(ids(view(), 1, hidden)).toEqual(["v"]);
  });
});

describe("the sound of nested compositions", () => {
  // An outer clip at 10 showing its nested composition from 1 s on, for 5 s.
  const outer = clip("o", "v1", 10, 5, { sourceId: "n", in: 1, out: 6, fadeIn: 1 });
  it.each([
    ["placed where the outer clip shows it", clip("i", "a1", 2, 2, { sourceId: "s" }), outer, { at: 11, in: 0, out: 2, speed: 1 }],
    ["cut to the outer clip's start", clip("i", "a1", 0, 4, { sourceId: "s" }), outer, { at: 10, in: 1, out: 4, speed: 1 }],
    ["cut to the outer clip's end", clip("i", "a1", 4, 8, { sourceId: "s" }), outer, { at: 13, in: 0, out: 2, speed: 1 }],
    ["at both speeds", clip("i", "a1", 3, 2, { sourceId: "s", speed: 1.5 }), { ...outer, speed: 2 }, { at: 11, in: 0, out: 2, speed: 3 }],
  ] as const)("%s", (_what, inner, o, want) => {
    const got = liftClip(o as unknown as TimelineClip, inner as unknown as TimelineClip)!;
    expect({ at: got.at, in: got.in, out: got.out, speed: got.speed }).toEqual({ at: expect.closeTo(want.at, 9), in: expect.closeTo(want.in, 9), out: expect.closeTo(want.out, 9), speed: want.speed });
    expect(got.id).toBe("o>i");
  });

  it.each([
    ["wholly before the outer clip's stretch", clip("i", "a1", 0, 1, { sourceId: "s" }), outer],
    ["a reversed outer clip", clip("i", "a1", 2, 2, { sourceId: "s" }), { ...outer, reverse: true }],
    ["a frozen clip inside", clip("i", "a1", 2, 2, { sourceId: "s", freeze: true }), outer],
  ] as const)("none when %s", (_what, inner, o) => {
    expect(liftClip(o as unknown as TimelineClip, inner as unknown as TimelineClip)).toBeNull();
  });

  it("levels of both compositions with both fades; the engine never owns a nested clip", () => {
    const inner = tl({ id: "inner", master: 0.5, sources: [media("s")], clips: [clip("i", "a1", 2, 2, { sourceId: "s", volume: 0.8, fadeOut: 1 })] });
    const top = tl({ master: 1, sources: [{ id: "n", kind: "comp", compId: "inner", hasAudio: true }, media("s")], clips: [{ ...outer, volume: 0.5 }] });
    const sounds = elementSounds(top, top.sources, view({ owns: () => true }), 1, [top, inner]);
    expect([...sounds.keys()]).toEqual(["o>i"]);
    const s = sounds.get("o>i")!;
    expect(s.level).toBeCloseTo(0.5 * 0.4, 9);
    // At 10.5 the outer fade-in is half way (0.25); at 12.5 the inner clip (local 3.5) is half way out.
    expect(s.levelAt(10.5)).toBeCloseTo(0.2 * 0.25, 9);
    expect(s.levelAt(11.5)).toBeCloseTo(0.2 * 1, 9);
    expect(s.levelAt(12.5)).toBeCloseTo(0.2 * 0.25, 9);
  });

  it("stops at a composition that nests itself", () => {
    const self = tl({ id: "loop", sources: [{ id: "n", kind: "comp", compId: "loop", hasAudio: true }, media("s")], clips: [clip("o", "v1", 0, 5, { sourceId: "n" }), clip("a", "a1", 0, 5, { sourceId: "s" })] });
    const ids = [...elementSounds(self, self.sources, view(), 1, [self]).keys()];
    expect(ids).toContain("a");
    expect(ids.length).toBeLessThanOrEqual(12);
  });
});

/** A context that records connections and keeps its state settable. */
class FakeParam {
  value = 1;
  target: number | null = null;
  cancelScheduledValues() {}
  setTargetAtTime(v: number) {
    this.target = v;
  }
}
class FakeNode {
  out: FakeNode[] = [];
  constructor(
    readonly kind: string,
    readonly context: FakeCtx,
  ) {}
  gain = new FakeParam();
  frequency = new FakeParam();
  Q = new FakeParam();
  threshold = new FakeParam();
  knee = new FakeParam();
  ratio = new FakeParam();
  attack = new FakeParam();
  release = new FakeParam();
  type = "";
  reduction = -4.5;
  connect(n: FakeNode) {
    this.out.push(n);
  }
  disconnect() {
    this.out = [];
  }
}
class FakeCtx {
  static last: FakeCtx | null = null;
  static failSource = false;
  state = "suspended";
  currentTime = 0;
  destination = new FakeNode("out", this);
  sources: FakeNode[] = [];
  constructor() {
    FakeCtx.last = this;
  }
  createMediaElementSource() {
    if (FakeCtx.failSource) throw new Error("no source");
    const n = new FakeNode("source", this);
    this.sources.push(n);
    return n;
  }
  createGain = () => new FakeNode("gain", this);
  createBiquadFilter = () => new FakeNode("biquad", this);
  createDynamicsCompressor = () => new FakeNode("comp", this);
}

/** The kinds along the path from a node to the output. */
function path(n: FakeNode): string[] {
  const out = [n.kind];
  while (n.out[0]) (n = n.out[0]), out.push(n.kind);
  return out;
}

describe("an element's sound", () => {
  beforeAll(() => {
    (globalThis as { AudioContext?: unknown }).AudioContext = FakeCtx;
  });
  const c = clip("k", "v1", 0, 10, { afx: [{ id: "e", type: "comp", on: true }] }) as unknown as TimelineClip;
  const sound = (over: Partial<TimelineClip> = {}, level = 0.5) => {
    const cl = { ...c, ...over };
    return { clip: cl, level, levelAt: () => level, fxKey: JSON.stringify(cl.afx ?? []), exportOn: false };
  };

  it("plays at its own volume until the context runs, then through its level and chain; muted without a sound", () => {
    const v = document.createElement("video");
    const s = new ElementSound(v);
    const ctx = FakeCtx.last!;
    expect(s.apply(sound({}, 1.6), 0)).toBe("direct");
    expect([v.muted, v.volume]).toEqual([false, 1]);
    ctx.state = "running";
    expect(s.apply(sound({}, 1.6), 0)).toBe("chain");
    expect(v.dataset.sound).toBe("chain");
    const source = ctx.sources.at(-1)!;
    expect(path(source)).toEqual(["source", "gain", "comp", "out"]);
    // Above 1 the level is the graph's gain, not the element's volume.
    expect([source.out[0]!.gain.target, v.volume]).toEqual([1.6, 1]);
    expect(chainReduction("k")).toBe(-4.5);
    // Changed effects are rebuilt behind the same source node.
    s.apply(sound({ afx: [{ id: "q", type: "eq", on: true, bands: [{ kind: "peaking", f: 1000, g: 3, q: 1 }] }] as NonNullable<TimelineClip["afx"]> }), 0);
    expect(ctx.sources.at(-1)).toBe(source);
    expect(path(source)).toEqual(["source", "gain", "biquad", "out"]);
    expect(s.apply(null, 0)).toBe("off");
    expect(v.muted).toBe(true);
  });

  it("an element that cannot be routed keeps playing unprocessed at its own volume", () => {
    FakeCtx.failSource = true;
    const v = document.createElement("audio");
    const s = new ElementSound(v);
    FakeCtx.last!.state = "running";
    expect(s.apply(sound({}, 0.3), 0)).toBe("direct");
    expect([v.muted, v.volume]).toEqual([false, 0.3]);
    FakeCtx.failSource = false;
    // Marked: no second try on the same element.
    expect(s.apply(sound({ afx: [] }, 0.3), 0)).toBe("direct");
  });
});
