import { describe, expect, it } from "vitest";
import { gradePrimitives, toneAt } from "./grade";
import { applyHueLut, hueLut } from "./hueApply";
import { addTool, changedChannels, changedSliders, correctionInForce, curvePoints, hueChanged, hueInForce, normalisePoints, removeTool, setCurve, sliderValue, table, toolsOf, SLIDERS } from "./record";

const zero = Object.fromEntries(SLIDERS.map((k) => [k, 0])) as Record<(typeof SLIDERS)[number], number>;

describe("sliders", () => {
  it.each([
    [2, 1],
    [-3, -1],
    ["0.4", 0],
    [undefined, 0],
    [0.25, 0.25],
  ])("a stored %s reads as %s", (stored, read) => {
    expect(sliderValue({ exposure: stored }, "exposure")).toBe(read);
  });

  it("a value counts as changed only above 0.001", () => {
    expect(changedSliders({ exposure: 0.001, contrast: -0.0011, tint: 0.5 })).toBe(2);
  });
});

describe("curves", () => {
  it.each([
    ["unsorted, out of range", [[0.7, 1.4], [0.2, -1], [0.5, 0.5]], [[0, 0], [0.5, 0.5], [1, 1]]],
    ["ends pinned to 0 and 1", [[0.1, 0.2], [0.9, 0.8]], [[0, 0.2], [1, 0.8]]],
    ["one valid point is the identity", [[0.5, 0.9], ["x", 1]], [[0, 0], [1, 1]]],
    ["not a list is the identity", null, [[0, 0], [1, 1]]],
  ])("%s", (_, stored, read) => {
    expect(normalisePoints(stored)).toEqual(read);
  });

  it("tables have 33 samples interpolated linearly between the points", () => {
    const t = table([[0, 0], [0.5, 1], [1, 1]]);
    expect(t).toHaveLength(33);
    expect(t[8]).toBeCloseTo(0.5);
    expect(t[16]).toBe(1);
    expect(t[32]).toBe(1);
  });

  it("a channel counts as changed from 1/512 at some sample, its curve applied after the master", () => {
    const nudge = (d: number) => ({ curves: { r: [[0, 0], [0.5, 0.5 + d], [1, 1]] } });
    expect(changedChannels(nudge(1 / 1024))).toBe(0);
    expect(changedChannels(nudge(1 / 256))).toBe(1);
    // A master curve that an inverse channel curve undoes changes only the other channels.
    const master = [[0, 0], [0.5, 0.75], [1, 1]];
    const undo = [[0, 0], [0.75, 0.5], [1, 1]];
    expect(changedChannels({ curves: { master, r: undo } })).toBe(2);
  });

  it("a curve edited back to within 1/512 of the identity is stored as no curve", () => {
    const a = setCurve({}, "g", [[0, 0], [0.5, 0.5005], [1, 1]]);
    expect((a.curves as Record<string, unknown>).g).toEqual([[0, 0], [1, 1]]);
    expect(curvePoints(setCurve({}, "g", [[0, 0], [0.5, 0.6], [1, 1]]), "g")).toEqual([[0, 0], [0.5, 0.6], [1, 1]]);
  });
});

describe("hue curves", () => {
  it.each([
    ["the identity", { hue: [[0, 0.5], [1, 0.5]] }, false],
    ["a point less than 0.004 from the middle", { sat: [[0, 0.5], [0.3, 0.5035], [1, 0.5]] }, false],
    ["a point past 0.004", { lum: [[0, 0.5], [0.3, 0.505], [1, 0.5]] }, true],
    ["a single point is the identity", { hue: [[0.3, 0.9]] }, false],
  ])("%s changes something: %s", (_, hue, changed) => {
    expect(hueChanged({ hue })).toBe(changed);
  });
});

describe("tools", () => {
  it("a record without tools gets one per kind of change it holds, each on", () => {
    expect(toolsOf({ exposure: 0.5 })).toEqual([{ id: "color", type: "color", on: true }]);
    expect(toolsOf({ curves: { b: [[0, 0.2], [1, 1]] }, hue: { hue: [[0, 0.9], [1, 0.5]] } }).map((t) => t.type)).toEqual(["curves", "hue"]);
    expect(toolsOf({ tools: [{ id: "t", type: "lut", on: true }, { id: "c", type: "color" }] })).toEqual([{ id: "c", type: "color", on: true }]);
  });

  it("a correction is in force only through an enabled tool with changes", () => {
    expect(correctionInForce({ exposure: 0.5 })).toBe(true);
    expect(correctionInForce({ exposure: 0.5, tools: [{ id: "c", type: "color", on: false }] })).toBe(false);
    expect(correctionInForce({ exposure: 0.5, tools: [{ id: "k", type: "curves", on: true }] })).toBe(false);
    expect(hueInForce({ hue: { hue: [[0, 0.9], [1, 0.5]] } })).toBe(true);
    expect(correctionInForce({ hue: { hue: [[0, 0.9], [1, 0.5]] } })).toBe(false);
  });

  it("adding fills in the identity and missing sliders; removing the last tool removes the record", () => {
    const a = addTool(null, "curves", "k1");
    expect(a.tools).toEqual([{ id: "k1", type: "curves", on: true }]);
    expect((a.curves as Record<string, unknown>).master).toEqual([[0, 0], [1, 1]]);
    expect(a.exposure).toBe(0);
    const b = addTool({ ...a, exposure: 0.4 }, "color", "c1");
    const c = removeTool(b, "c1")!;
    expect(c.exposure).toBe(0);
    expect(c.tools).toEqual([{ id: "k1", type: "curves", on: true }]);
    expect(removeTool(c, "k1")).toBeNull();
  });
});

describe("the colour filter", () => {
  it("is empty when nothing is in force and has sliders before curves otherwise", () => {
    expect(gradePrimitives({ exposure: 0.0005 })).toEqual([]);
    const names = gradePrimitives({ saturation: -1, curves: { r: [[0, 0.3], [1, 1]] } }).map((p) => p.name);
    expect(names).toEqual(["feColorMatrix", "feComponentTransfer", "feColorMatrix", "feComponentTransfer"]);
  });

  it("leaves the tone alone at zero and moves it the slider's way", () => {
    for (const x of [0, 0.25, 0.5, 1]) expect(toneAt(zero, x)).toBeCloseTo(x);
    expect(toneAt({ ...zero, shadows: 1 }, 0.25)).toBeGreaterThan(0.25);
    expect(toneAt({ ...zero, highlights: -1 }, 0.75)).toBeLessThan(0.75);
    expect(toneAt({ ...zero, contrast: 1 }, 0.9)).toBe(1);
  });
});

describe("hue curves on pixels", () => {
  const px = () => new Uint8ClampedArray([200, 60, 50, 255, 40, 90, 220, 128, 128, 128, 128, 255]);
  it("the identity keeps every pixel, alpha included", () => {
    const out = px();
    applyHueLut(out, hueLut({})!);
    [...px()].forEach((v, i) => expect(Math.abs(out[i]! - v)).toBeLessThanOrEqual(2));
  });

  it("a lightness curve raised over the reds brightens the red pixel only, and greys stay grey", () => {
    const out = px();
    applyHueLut(out, hueLut({ hue: { lum: [[0, 0.8], [0.15, 0.5], [1, 0.5]] } })!);
    expect(out[0]).toBeGreaterThan(220);
    expect(Math.abs(out[6]! - 220)).toBeLessThanOrEqual(3);
    expect([out[8], out[9], out[10]].every((v) => Math.abs(v! - 128) <= 2)).toBe(true);
    expect(out[7]).toBe(128);
  });
});
