import { describe, expect, it } from "vitest";
import type { TimelineClip } from "../clip";
import {
  applyCurvePreset,
  applyVelocity,
  autoValueRange,
  CURVE_PRESETS,
  easeKeys,
  handlePoint,
  keyInfluence,
  keySpeed,
  moveKeysBy,
  resetHandles,
  rotateHandles,
  scaleHandles,
  scaleKeyTimes,
  setHandle,
  setKeySpeed,
  toggleHoldKeys,
  velocityFigures,
} from "./graphs";
import { evalKeys, normalizeKeys, type KeyKind, type KeyList, type Keyframe } from "./keyframes";

const keys = (kind: KeyKind, ...pairs: [number, number][]) => normalizeKeys(pairs.map(([t, v]) => ({ t, v, ki: kind })))!;
const clip = (kf: Record<string, KeyList>): TimelineClip => ({ id: "c1", at: 0, in: 0, out: 10, kf: kf as Record<string, Keyframe[]> });

/** A handle's offset from its key in pixels. */
function screen(list: KeyList, i: number, side: "in" | "out", kx: number, ky: number): [number, number] {
  const p = handlePoint(list, i, side)!;
  return [(p.t - list[i]!.t) * kx, (p.v - (list[i]!.v as number)) * ky];
}

describe("handle points", () => {
  const list = keys("bez", [0, 0], [2, 10], [4, 0]);
  it.each([
    [0, "out", { t: 0.666, v: 0 }],
    [1, "in", { t: 1.334, v: 10 }],
    [1, "out", { t: 2.666, v: 10 }],
    [2, "in", { t: 3.334, v: 0 }],
  ] as const)("key %i %s", (i, side, p) => {
    const got = handlePoint(list, i, side)!;
    expect(got.t).toBeCloseTo(p.t, 9);
    expect(got.v).toBeCloseTo(p.v, 9);
  });

  it.each([
    ["first key has no incoming", list, 0, "in"],
    ["last key has no outgoing", list, 2, "out"],
    ["a hold key has no outgoing", keys("hold", [0, 0], [1, 1]), 0, "out"],
    ["after a hold key no incoming", keys("hold", [0, 0], [1, 1]), 1, "in"],
  ] as const)("%s", (_, l, i, side) => {
    expect(handlePoint(l, i, side)).toBeUndefined();
  });
});

describe("setHandle", () => {
  it("stores time fraction 1 for a point beyond the next key", () => {
    const out = setHandle(keys("bez", [0, 0], [1, 10]), 0, "out", { t: 5, v: 5 })!;
    expect(out[0]!.eo).toEqual([1, 0.5]);
    expect(out[0]!.ki).toBe("bez");
  });

  it("keeps the old value fraction across a flat segment", () => {
    const out = setHandle(keys("bez", [0, 3], [1, 3]), 0, "out", { t: 0.5, v: 9 })!;
    expect(out[0]!.eo).toEqual([0.5, 0]);
  });

  it("freezes an automatic key first, so its untouched side does not jump", () => {
    const list = keys("auto", [0, 0], [1, 10], [2, 30]);
    const before = handlePoint(list, 1, "in")!;
    const out = setHandle(list, 1, "out", { t: 1.5, v: 25 })!;
    expect(out[1]!.ki).toBe("bez");
    const after = handlePoint(out, 1, "in")!;
    expect(after.t).toBeCloseTo(before.t, 9);
    expect(after.v).toBeCloseTo(before.v, 9);
    expect(evalKeys(out, 0.5)).toBeCloseTo(evalKeys(list, 0.5) as number, 9);
  });

  it.each([
    [100, 10],
    [40, 3],
  ])("aligned at kx %i, ky %i: the opposite handle points away on screen with its own length", (kx, ky) => {
    const list = keys("bez", [0, 0], [1, 10], [3, 0]);
    const ownLen = Math.hypot(...screen(list, 1, "in", kx, ky));
    const out = setHandle(list, 1, "out", { t: 1.5, v: 14 }, { aligned: true, kx, ky })!;
    const moved = screen(out, 1, "out", kx, ky);
    const other = screen(out, 1, "in", kx, ky);
    expect(Math.hypot(...other)).toBeCloseTo(ownLen, 6);
    // Exactly opposite: the cross product vanishes and the dot product is negative.
    expect(moved[0] * other[1] - moved[1] * other[0]).toBeCloseTo(0, 6);
    expect(moved[0] * other[0] + moved[1] * other[1]).toBeLessThan(0);
  });

  it("a corner (not aligned) moves only the dragged handle", () => {
    const list = keys("bez", [0, 0], [1, 10], [3, 0]);
    const out = setHandle(list, 1, "out", { t: 1.5, v: 14 }, { aligned: false, kx: 100, ky: 10 })!;
    expect(out[1]!.ei).toEqual(list[1]!.ei);
    expect(out[1]!.eo).not.toEqual(list[1]!.eo);
  });
});

describe("scaling and rotating handles", () => {
  const list = keys("bez", [0, 0], [1, 10], [2, 0]);
  it("scales the chosen handle's screen vector", () => {
    const out = scaleHandles(list, 1, 0.5, { kx: 100, ky: 10, which: "out" })!;
    const [x0, y0] = screen(list, 1, "out", 100, 10);
    const [x1, y1] = screen(out, 1, "out", 100, 10);
    expect([x1, y1].map((x) => +x.toFixed(9))).toEqual([+(x0 / 2).toFixed(9), +(y0 / 2).toFixed(9)]);
    expect(out[1]!.ei).toEqual(list[1]!.ei);
  });

  it("rotates both handles by the same angle, keeping their lengths", () => {
    const out = rotateHandles(list, 1, Math.PI / 6, { kx: 100, ky: 10 })!;
    for (const side of ["in", "out"] as const) {
      const a = screen(list, 1, side, 100, 10);
      const b = screen(out, 1, side, 100, 10);
      expect(Math.hypot(...b)).toBeCloseTo(Math.hypot(...a), 6);
      const turn = Math.atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]);
      expect(turn).toBeCloseTo(Math.PI / 6, 6);
    }
  });
});

describe("moving and scaling key times", () => {
  const list = keys("lin", [0, 0], [1, 10], [2, 20]);
  it("moves a key onto another key's time, replacing it", () => {
    const out = moveKeysBy(list, [0], 1, 5)!;
    expect(out.map((k) => [k.t, k.v])).toEqual([
      [1, 5],
      [2, 20],
    ]);
  });

  it("rounds moved times to 1e-6 and adds the value change", () => {
    const out = moveKeysBy(list, [2], 0.10000004, -1)!;
    expect(out[2]).toMatchObject({ t: 2.1, v: 19 });
  });

  it("scales times around a pivot, the scaled key winning a collision", () => {
    const out = scaleKeyTimes(list, [1, 2], 0, 2)!;
    expect(out.map((k) => [k.t, k.v])).toEqual([
      [0, 0],
      [2, 10],
      [4, 20],
    ]);
    expect(scaleKeyTimes(list, [2], 0, 0.5)!.map((k) => [k.t, k.v])).toEqual([
      [0, 0],
      [1, 20],
    ]);
  });
});

describe("speed and influence", () => {
  it("speed 0 between rising segments gives flat handles", () => {
    const out = setKeySpeed(keys("lin", [0, 0], [1, 10], [2, 30]), 1, 0)!;
    expect(out[1]!.eo[1]).toBe(0);
    expect(out[1]!.ei[1]).toBe(1);
    expect(out[1]!.ki).toBe("bez");
  });

  it("a set speed reads back on both sides", () => {
    const out = setKeySpeed(keys("bez", [0, 0], [1, 10], [3, 30]), 1, 12)!;
    expect(keySpeed(out, 1, "out")).toBeCloseTo(12, 9);
    expect(keySpeed(out, 1, "in")).toBeCloseTo(12, 9);
  });

  it.each([
    [0, "out", 0, 0.333],
    [1, "in", 0, 0.333],
  ] as const)("key %i %s of a default Bézier pair: speed %f, influence %f", (i, side, speed, influence) => {
    const list = keys("bez", [0, 0], [1, 10]);
    expect(keySpeed(list, i, side)).toBeCloseTo(speed, 6);
    expect(keyInfluence(list, i, side)).toBeCloseTo(influence, 6);
  });

  it("a missing handle has speed and influence 0", () => {
    const list = keys("bez", [0, 0], [1, 10]);
    expect(keySpeed(list, 1, "out")).toBe(0);
    expect(keyInfluence(list, 0, "in")).toBe(0);
  });
});

describe("resetHandles", () => {
  it("resets Bézier and linear keys, leaves auto and hold alone", () => {
    const list = normalizeKeys([
      { t: 0, v: 0, ki: "bez", eo: [0.9, 2] },
      { t: 1, v: 1, ki: "lin", ei: [0.1, 0.1] },
      { t: 2, v: 2, ki: "hold", eo: [0.5, 0.5] },
      { t: 3, v: 3, ki: "auto" },
    ])!;
    const out = resetHandles(list, [0, 1, 2, 3])!;
    expect(out[0]!.eo).toEqual([0.333, 0]);
    expect(out[1]!.ei).toEqual([2 / 3, 2 / 3]);
    expect(out[2]).toBe(list[2]);
    expect(out[3]).toBe(list[3]);
  });
});

describe("curve presets", () => {
  it.each(CURVE_PRESETS.map((p) => [p.id, p] as const))("%s over a range of three keys", (_, preset) => {
    const list = keys("auto", [0, 0], [1, 10], [2, 0], [3, 5]);
    const out = applyCurvePreset(list, [0, 2], preset)!;
    for (const j of [0, 1]) expect(out[j]).toMatchObject({ ki: "bez", eo: preset.out });
    for (const j of [1, 2]) expect(out[j]).toMatchObject({ ki: "bez", ei: preset.in });
    // Outside the range the last key keeps its kind.
    expect(out[3]!.ki).toBe("auto");
  });

  it("covers every key without a selection, and nothing with one key", () => {
    const list = keys("lin", [0, 0], [1, 1], [2, 2]);
    expect(applyCurvePreset(list, [], "midSlow")!.every((k) => k.ki === "bez")).toBe(true);
    expect(applyCurvePreset(list, [1], "midSlow")).toBe(list);
  });
});

describe("easing, hold and velocity on a selection", () => {
  it("easy ease turns linear keys into Bézier with flat handles", () => {
    const c = clip({ x: keys("lin", [0, 0], [1, 10], [2, 0]) });
    const out = easeKeys(c, { x: [1] }, "both").kf!.x!;
    expect(out[1]!.ki).toBe("bez");
    expect(out[1]!.eo[0]).toBeCloseTo(0.3333, 9);
    expect(out[1]!.eo[1]).toBe(0);
    expect(out[1]!.ei[0]).toBeCloseTo(0.6667, 9);
    expect(out[1]!.ei[1]).toBe(1);
    expect(out[0]!.ki).toBe("lin");
  });

  it("ease in keeps a hold key hold; ease out releases it", () => {
    const c = clip({ x: keys("hold", [0, 0], [1, 10]) });
    expect(easeKeys(c, { x: [0] }, "in").kf!.x![0]!.ki).toBe("hold");
    expect(easeKeys(c, { x: [0] }, "out").kf!.x![0]!.ki).toBe("bez");
  });

  it("the velocity dialog at 100/100 gives ei [0, 1] and eo [1, 0]", () => {
    const c = clip({ x: keys("lin", [0, 0], [1, 10], [2, 0]) });
    const k = applyVelocity(c, { x: [1] }, 100, 100).kf!.x![1]!;
    expect(k.ei).toEqual([0, 1]);
    expect(k.eo).toEqual([1, 0]);
  });

  it.each([
    [undefined, { in: 33.3, out: 33.3 }],
    [keys("bez", [0, 0], [1, 1])[0], { in: 33.3, out: 33.3 }],
    [{ ...keys("bez", [0, 0])[0]!, eo: [0.75, 0] as [number, number], ei: [0.1, 1] as [number, number] }, { in: 90, out: 75 }],
    // A stored key without handles, or with one only, gives the default for what it lacks.
    [{ t: 0, v: 0, ki: "lin" } as unknown as Keyframe, { in: 33.3, out: 33.3 }],
    [{ t: 0, v: 0, ki: "bez", eo: [0.5, 0] } as unknown as Keyframe, { in: 33.3, out: 50 }],
  ])("velocity figures of %o", (key, want) => {
    expect(velocityFigures(key)).toEqual(want);
  });

  it("toggle hold on a mixed selection makes both hold, then releases both by their handles", () => {
    const c = clip({ x: normalizeKeys([{ t: 0, v: 0, ki: "hold" }, { t: 1, v: 1, ki: "lin" }])! });
    const once = toggleHoldKeys(c, { x: [0, 1] });
    expect(once.kf!.x!.map((k) => k.ki)).toEqual(["hold", "hold"]);
    const twice = toggleHoldKeys({ ...c, ...once }, { x: [0, 1] });
    expect(twice.kf!.x!.map((k) => k.ki)).toEqual(["bez", "lin"]);
  });
});

describe("autoValueRange", () => {
  it.each([
    ["a flat speed graph", [0, 0, 0], true, -0.5, 0.5],
    ["nothing, value", [], false, 0, 1],
    ["nothing, speed", [], true, -1, 1],
    ["a flat large value", [100, 100], false, 75, 125],
    ["a span with 12 % margins", [0, 10], false, -1.2, 11.2],
  ] as const)("%s", (_, values, speed, lo, hi) => {
    const r = autoValueRange(values, speed);
    expect(r.lo).toBeCloseTo(lo, 9);
    expect(r.hi).toBeCloseTo(hi, 9);
  });

  it("ignores spikes in a speed graph of more than 20 samples", () => {
    const samples = [...Array.from({ length: 98 }, (_, j) => j / 97), 1000, -1000];
    const r = autoValueRange(samples, true);
    expect(r.hi).toBeLessThan(2);
    expect(r.lo).toBeGreaterThan(-1);
    // The value graph keeps its extremes.
    expect(autoValueRange(samples, false).hi).toBeGreaterThan(1000);
  });
});
