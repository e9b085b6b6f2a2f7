import { describe, expect, it } from "vitest";
import { normalizeKeys, type Keyframe } from "./keyframes";
import { modifierAvailable, modifierTitle, modifierValue, modifierVelocity, normalizeModifier, MODIFIER_CATALOGUE, type KeyframeModifier } from "./modifiers";
import { fnv1a, hashPair, paramSeed, valueNoise } from "./noise";
import { springEase } from "./spring";

const lin = (...pairs: [number, number][]): Keyframe[] => normalizeKeys(pairs.map(([t, v]) => ({ t, v, ki: "lin" })))!;
const ctx = { still: 0, seed: 7 };
const mod = (raw: object) => normalizeModifier(raw) as KeyframeModifier;
const at = (keys: Keyframe[] | undefined, raw: object, t: number) => modifierValue(keys, mod(raw), t, ctx);

describe("loops", () => {
  const keys = lin([0, 0], [1, 10]);
  it.each([
    ["loopOut", 0, 1.5, 5],
    ["loopOut", 0, 2.5, 5],
    ["loopOut", 1, 2.5, 10],
    ["loopOut", 0, 0.5, 5],
    ["pingPong", 0, 1.5, 5],
    ["pingPong", 0, 2.5, 5],
    ["pingPong", 0, 1.2, 8],
    ["pingPong", 0, 2.2, 2],
    ["pingPong", 1, 3, 0],
    ["pingPong", 2, 3.5, 10],
    ["loopIn", 0, -0.25, 7.5],
    ["loopIn", 1, -1.5, 0],
  ] as const)("%s with cycles %i at %f gives %f", (type, cycles, t, v) => {
    expect(at(keys, { type, cycles }, t)).toBeCloseTo(v, 9);
  });

  it("leaves a single key alone", () => {
    expect(at(lin([0, 3]), { type: "loopOut" }, 5)).toBe(3);
    expect(at(undefined, { type: "pingPong" }, 5)).toBe(0);
  });
});

describe("time, noise, overshoot, inertia", () => {
  it("time adds delta every secs", () => {
    expect(at(lin([0, 1], [5, 1]), { type: "time", delta: 100, secs: 1 }, 2)).toBeCloseTo(201, 9);
  });

  it("noise acts everywhere without a window, and blends in from its start", () => {
    const noise = { type: "noise", strength: 10_000, scale: 1 };
    expect(at(undefined, noise, 2.3)).toBeCloseTo(valueNoise(2.3, 7), 9);
    const windowed = { ...noise, from: 1, to: 3, blendIn: 0.5 };
    expect(at(undefined, windowed, 1)).toBe(0);
    expect(at(undefined, windowed, 3.5)).toBe(0);
    expect(at(undefined, windowed, 1.5)).toBeCloseTo(valueNoise(1.5, 7), 9);
    expect(Math.abs(at(undefined, windowed, 1.25))).toBeLessThan(Math.abs(valueNoise(1.25, 7)) + 1e-12);
    expect(at(lin([0, 5]), { type: "noise", strength: 0, offset: 2, from: 1, to: 3 }, 2)).toBe(7);
  });

  it("overshoot swings past a key and settles; power 0 adds nothing", () => {
    const keys = lin([0, 0], [1, 10], [2, 10]);
    const past = at(keys, { type: "overshoot" }, 1.1);
    expect(past).toBeGreaterThan(10);
    expect(at(keys, { type: "overshoot" }, 2.5)).toBeCloseTo(10, 9);
    expect(at(keys, { type: "overshoot", power: 0 }, 1.1)).toBe(10);
    expect(at(keys, { type: "overshoot", range: [1.5, 3] }, 1.1)).toBe(10);
  });

  it("inertia lands softly at a hard stop, not where motion goes on", () => {
    const stop = lin([0, 0], [1, 10], [2, 10]);
    const eased = at(stop, { type: "inertia", dur: 0.5 }, 0.75);
    expect(eased).toBeCloseTo(5 + 5 * (1 - 0.5 ** 3), 9);
    const through = lin([0, 0], [1, 10], [2, 15]);
    expect(at(through, { type: "inertia", dur: 0.5 }, 0.75)).toBeCloseTo(7.5, 9);
  });

  it("velocity is the central difference", () => {
    expect(modifierVelocity(lin([0, 0], [1, 10]), undefined, 0.5, ctx)).toBeCloseTo(10, 6);
  });
});

describe("normalizeModifier", () => {
  it.each([
    [{ type: "overshoot", bounces: 20 }, { type: "overshoot", on: true, power: 100, bounces: 8 }],
    [{ type: "expr" }, { type: "expr", on: true, src: "" }],
    [{ type: "expr", src: "x", part: 2.5 }, { type: "expr", on: true, src: "x" }],
    [{ type: "expr", src: "x", part: 3, on: false }, { type: "expr", on: false, src: "x", part: 3 }],
    [{ type: "noise", depth: 9, scale: 0, blendIn: -1 }, { depth: 4, scale: 0.01, blendIn: 0, strength: 1000 }],
    [{ type: "inertia", range: [3, 1] }, { dur: 0.25, range: [1, 3] }],
    [{ type: "inertia", range: [3, "x"] }, { dur: 0.25 }],
    [{ type: "loopOut", cycles: -2.6 }, { cycles: 0 }],
    [{ type: "time", secs: 0 }, { secs: 1 / 240, delta: 100 }],
    [{ type: "wiggle", freq: 0 }, { freq: 0.01, amp: 20 }],
  ])("%j", (raw, expected) => {
    expect(normalizeModifier(raw)).toMatchObject(expected);
  });

  it("refuses what is not a modifier and cuts long sources", () => {
    expect([normalizeModifier({ type: "zap" }), normalizeModifier(null), normalizeModifier([])]).toEqual([undefined, undefined, undefined]);
    expect((normalizeModifier({ type: "expr", src: "x".repeat(30_000) }) as { src: string }).src).toHaveLength(20_000);
  });

  it("offers a modifier only with enough keys, and names it", () => {
    expect([modifierTitle("pingPong"), modifierTitle("wiggle"), modifierTitle("zap")]).toEqual(["Туда-обратно", "Дрожание", "zap"]);
    expect(MODIFIER_CATALOGUE.map((m) => m.type)).toEqual(["loopOut", "loopIn", "pingPong", "overshoot", "inertia", "time", "noise", "wiggle", "expr"]);
    expect([modifierAvailable("loopOut", 1), modifierAvailable("loopOut", 2), modifierAvailable("noise", 0), modifierAvailable("zap", 9)]).toEqual([
      false,
      true,
      true,
      false,
    ]);
  });
});

describe("hashes and springs", () => {
  it("hashes", () => {
    expect(hashPair(0, 0)).toBe(0);
    expect(valueNoise(3, 0)).toBe(hashPair(3, 0) * 2 - 1);
    expect(fnv1a("")).toBe(2166136261);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(paramSeed("c1", "x")).toBe(fnv1a("c1|x"));
    for (let x = -3; x < 3; x += 0.37) expect(Math.abs(valueNoise(x, 12345))).toBeLessThanOrEqual(1);
  });

  it("springEase overshoots by the asked amount and ends at 1", () => {
    const samples = Array.from({ length: 399 }, (_, i) => springEase((i + 1) / 400, { over: 30 }));
    expect(Math.max(...samples)).toBeCloseTo(1.3, 3);
    expect([springEase(0), springEase(1), springEase(2)]).toEqual([0, 1, 1]);
    expect(springEase(0.5, { over: 0, power: 50 })).toBeCloseTo(1 - 0.5 ** 2, 9);
  });
});
