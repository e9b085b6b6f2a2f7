import { describe, expect, it } from "vitest";
import {
  autoSlope,
  bezierEase,
  evalKeys,
  findKey,
  freezeAuto,
  nextKeyTime,
  normalizeKey,
  normalizeKeys,
  prevKeyTime,
  removeKey,
  segmentPolyline,
  setKey,
  setKeysHold,
  setKeysKind,
  shiftKeys,
  type KeyKind,
  type Keyframe,
} from "./keyframes";

const keys = (kind: KeyKind, ...pairs: [number, number | number[]][]): Keyframe[] =>
  normalizeKeys(pairs.map(([t, v]) => ({ t, v, ki: kind })))!;

describe("evalKeys", () => {
  it.each([
    ["lin", 1.5, 15],
    ["lin", 0, 10],
    ["lin", 3, 20],
    ["bez", 1.5, 15],
    ["hold", 1.999, 10],
    ["hold", 2, 20],
  ] as const)("%s keys (1, 10), (2, 20) at %f give %f", (kind, t, v) => {
    expect(evalKeys(keys(kind, [1, 10], [2, 20]), t)).toBeCloseTo(v, 9);
  });

  it("eases Bézier keys: slower than linear near the first key", () => {
    expect(evalKeys(keys("bez", [1, 10], [2, 20]), 1.25)).toBeLessThan(12.5);
  });

  it("mixes kinds per side: a linear key leaving, a Bézier key arriving", () => {
    const list = normalizeKeys([
      { t: 0, v: 0, ki: "lin" },
      { t: 1, v: 10, ki: "bez" },
    ])!;
    const p = bezierEase(1 / 3, 1 / 3, 0.667, 1, 0.9);
    expect(evalKeys(list, 0.9)).toBeCloseTo(10 * p, 9);
    expect(evalKeys(list, 0.9)).toBeGreaterThan(9);
  });

  it("interpolates vectors element by element, repeating the shorter one's last element", () => {
    expect(evalKeys(keys("lin", [0, [0, 0, 4]], [1, [10, 20]]), 0.5)).toEqual([5, 10, 12]);
  });

  it("answers the same whatever order times are asked in (the segment cache)", () => {
    const list = keys("lin", ...Array.from({ length: 50 }, (_, i) => [i, i * i] as [number, number]));
    const times = [3.5, 3.6, 40.2, 0.1, 48.9, 3.7, 25];
    for (const t of [...times, ...times.reverse()]) {
      const i = Math.floor(t);
      expect(evalKeys(list, t)).toBeCloseTo(i * i + (2 * i + 1) * (t - i), 9);
    }
    expect(evalKeys(undefined, 1)).toBeUndefined();
  });
});

describe("automatic tangents", () => {
  it.each([
    ["an extreme is flat", [[0, 0], [1, 10], [2, 0]], 0],
    ["the mean of both slopes", [[0, 0], [1, 10], [2, 20]], 10],
    ["at most 3 × the smaller slope", [[0, 0], [1, 10], [2, 30]], 15],
    ["limited", [[0, 0], [1, 1], [2, 100]], 3],
  ] as const)("%s", (_name, pairs, slope) => {
    const list = keys("auto", ...(pairs as unknown as [number, number][]));
    expect(autoSlope(list, 1)).toBeCloseTo(slope, 9);
    expect(autoSlope(list, 0)).toBe(0);
  });

  it("freezeAuto keeps the curve's shape", () => {
    const list = keys("auto", [0, 0], [1, 10], [2, 30]);
    const frozen = freezeAuto(list, 1)!;
    expect(frozen[1]!.ki).toBe("bez");
    for (const t of [0.3, 0.8, 1.2, 1.7]) expect(evalKeys(frozen, t)).toBeCloseTo(evalKeys(list, t) as number, 6);
  });
});

describe("bezierEase", () => {
  it.each([
    [0.333, 0, 0.667, 1, 0.5, 0.5],
    [0.25, 0.1, 0.25, 1, 0, 0],
    [0.25, 0.1, 0.25, 1, 1, 1],
    [0.3, 0.3, 0.6, 0.6, 0.42, 0.42],
  ])("(%f, %f, %f, %f) at %f is %f", (x1, y1, x2, y2, u, p) => {
    expect(bezierEase(x1, y1, x2, y2, u)).toBeCloseTo(p, 6);
  });

  it("solves steep curves where Newton stalls", () => {
    // The x curve is flat in the middle: bisection must finish the job.
    const x = 0.5;
    const p = bezierEase(1, 0, 0, 1, x);
    expect(p).toBeCloseTo(0.5, 3);
    const s = bezierEase(0.9, 0.1, 1, 0, 0.99);
    expect(Number.isFinite(s)).toBe(true);
  });
});

describe("normalising", () => {
  it("applies the field rules", () => {
    expect(normalizeKey({ t: NaN, v: [1, "x", Infinity], ki: "zig", eo: [1.4, 5], ei: [0.5] })).toEqual({
      t: 0,
      v: [1, 0, 0],
      ki: "bez",
      eo: [1, 5],
      ei: [0.667, 1],
    });
    expect(normalizeKey({ t: 1, v: 2, ki: "auto", eo: [0.9, 0.9] })).toMatchObject({ eo: [0.333, 0], ei: [0.667, 1] });
    expect(normalizeKey({ t: 1, v: 2, ki: "lin" })).toMatchObject({ eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] });
  });

  it("keeps the later of keys within 1e-6 and sorts; nothing left is no list", () => {
    const list = normalizeKeys([{ t: 2, v: 0 }, { t: 1.0000001, v: 1 }, null, { t: 1.0000002, v: 2 }]);
    expect(list?.map((k) => [k.t, k.v])).toEqual([
      [1.0000002, 2],
      [2, 0],
    ]);
    expect(normalizeKeys([])).toBeUndefined();
    expect(normalizeKeys([null, 3])).toBeUndefined();
    expect(normalizeKeys({})).toBeUndefined();
  });
});

describe("list operations", () => {
  const base = keys("bez", [0, 0], [1, 10], [2, 20]);

  it("setKey replaces a key within 1e-6, keeping its kind and handles, and never touches its input", () => {
    const held = setKeysKind(base, [1], "hold")!;
    const custom = held.map((k, i) => (i === 1 ? { ...k, eo: [0.2, 0.5] as [number, number] } : k));
    const before = JSON.stringify(custom);
    const next = setKey(custom, 1 + 5e-7, 99);
    expect(next[1]).toMatchObject({ t: 1, v: 99, ki: "hold", eo: [0.2, 0.5] });
    expect(next).toHaveLength(3);
    expect(JSON.stringify(custom)).toBe(before);
    expect(setKey(undefined, 3, 1, { ki: "lin" })).toEqual([normalizeKey({ t: 3, v: 1, ki: "lin" })]);
    expect(setKey(base, 0.5, 5).map((k) => k.t)).toEqual([0, 0.5, 1, 2]);
  });

  it("removes keys; the last one going leaves no list", () => {
    expect(removeKey(base, 7)).toBe(base);
    expect(removeKey(keys("lin", [1, 1]), 1)).toBeUndefined();
    expect(removeKey(base, 1)?.map((k) => k.t)).toEqual([0, 2]);
  });

  it("shiftKeys lets a moved key replace the one it lands on", () => {
    const moved = shiftKeys(base, [0], 1.0000004)!;
    expect(moved.map((k) => [k.t, k.v])).toEqual([
      [1, 0],
      [2, 20],
    ]);
    expect(shiftKeys(base, [0], 0)).toBe(base);
  });

  it("setKeysHold off gives linear only for exact linear handles", () => {
    const lin = setKeysHold(setKeysKind(keys("lin", [0, 0], [1, 1]), [0], "hold"), [0], false)!;
    expect(lin[0]!.ki).toBe("lin");
    const bez = setKeysHold(setKeysHold(keys("lin", [0, 0], [1, 1]).map((k) => ({ ...k, eo: [0.34, 1 / 3] as [number, number] })), [0], true), [0], false)!;
    expect(bez[0]!.ki).toBe("bez");
    expect(setKeysKind(base, [1], "lin")![1]).toMatchObject({ ki: "lin", eo: [1 / 3, 1 / 3], ei: [2 / 3, 2 / 3] });
  });

  it("finds and navigates keys", () => {
    expect([findKey(base, 1 + 1e-7), findKey(base, 1.1), findKey(undefined, 0)]).toEqual([1, -1, -1]);
    expect([prevKeyTime(base, 1), nextKeyTime(base, 1), prevKeyTime(base, 0), nextKeyTime(base, 2)]).toEqual([0, 2, undefined, undefined]);
  });

  it("draws a segment: three points for hold, steps + 1 along the curve otherwise", () => {
    expect(segmentPolyline(setKeysKind(base, [0], "hold"), 0, 10)).toEqual([
      { t: 0, v: 0 },
      { t: 1, v: 0 },
      { t: 1, v: 10 },
    ]);
    const pts = segmentPolyline(base, 1, 4)!;
    expect(pts.map((p) => p.t)).toEqual([1, 1.25, 1.5, 1.75, 2]);
    expect(pts[2]!.v).toBeCloseTo(15, 9);
    expect(segmentPolyline(base, 0, 500)).toHaveLength(97);
    expect(segmentPolyline(base, 0, NaN)).toHaveLength(3);
    expect(segmentPolyline(base, 2)).toBeUndefined();
  });
});
