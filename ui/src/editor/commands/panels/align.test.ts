import { describe, expect, it } from "vitest";
import { clip, tl } from "../../../montage/fixture.test-util";
import type { WorkingTimeline } from "../../../montage/types";
import { normalizeKeys } from "../../../montage/params/keyframes";
import { alignLayers, distributeLayers, layerBoxes, type AlignEdge } from "./align";

// A 1000 × 500 composition; solids fill the frame, so scale makes their boxes.
const comp = (clips: Record<string, unknown>[]) => tl({ w: 1000, h: 500, fps: 25, clips });
const solid = (id: string, x: number, y: number, scale: number, extra: Record<string, unknown> = {}) => clip(id, "v1", 0, 5, { gen: { type: "solid" }, x, y, scale, ...extra });
const pos = (x: WorkingTimeline, id: string) => {
  const c = x.clips.find((k) => k.id === id)!;
  return [c.x, c.y];
};

describe("aligning layers", () => {
  // a: 100 × 50 centred at (500 − 300, 250) → box x 150..250; b: 200 × 100 centred at (600, 300) → x 500..700.
  const two = comp([solid("a", -300, 0, 0.1), solid("b", 100, 50, 0.2)]);

  it.each<[AlignEdge, boolean, Record<string, [number, number]>]>([
    ["left", false, { a: [-300, 0], b: [-250, 50] }],
    ["right", false, { a: [150, 0], b: [100, 50] }],
    ["hcenter", false, { a: [-75, 0], b: [-75, 50] }],
    ["top", false, { a: [-300, 0], b: [100, 25] }],
    ["bottom", false, { a: [-300, 75], b: [100, 50] }],
    ["left", true, { a: [-450, 0], b: [-400, 50] }],
    ["vcenter", true, { a: [-300, 0], b: [100, 0] }],
  ])("%s (to the composition: %s)", (edge, toComp, want) => {
    const out = alignLayers(two, ["a", "b"], 1, edge, toComp).tl;
    for (const [id, xy] of Object.entries(want)) expect(pos(out, id)).toEqual(xy);
  });

  it("needs two layers, or one against the composition; a parented layer does not count", () => {
    const withChild = comp([solid("a", -300, 0, 0.1), solid("b", 100, 50, 0.2, { parentId: "a" })]);
    expect(alignLayers(withChild, ["a", "b"], 1, "left", false).tl).toBe(withChild);
    expect(pos(alignLayers(withChild, ["a", "b"], 1, "left", true).tl, "a")).toEqual([-450, 0]);
  });

  it("a turned layer aligns by its bounding box", () => {
    const [b] = layerBoxes(comp([solid("r", 0, 0, 0.1, { rot: 90 })]), ["r"], 0);
    expect(b!.box.w).toBeCloseTo(50, 6);
    expect(b!.box.h).toBeCloseTo(100, 6);
  });

  it("an animated position gets a key at the playhead", () => {
    const keyed = comp([solid("a", 0, 0, 0.1, { kf: { x: normalizeKeys([{ t: 0, v: 0, ki: "lin" }, { t: 4, v: 400, ki: "lin" }]) } })]);
    const out = alignLayers(keyed, ["a"], 2, "left", true).tl;
    const keys = out.clips[0]!.kf!.x!;
    expect(keys.map((k) => k.t)).toEqual([0, 2, 4]);
    expect(keys[1]!.v).toBe(-450);
  });
});

describe("distributing layers", () => {
  it("keeps the first and last and spaces the others evenly; fewer than three do nothing", () => {
    const three = comp([solid("a", -400, 0, 0.1), solid("b", -300, 0, 0.1), solid("c", 200, 0, 0.1)]);
    const out = distributeLayers(three, ["a", "b", "c"], 0, "left").tl;
    expect([pos(out, "a")[0], pos(out, "b")[0], pos(out, "c")[0]]).toEqual([-400, -100, 200]);
    expect(distributeLayers(three, ["a", "b"], 0, "left").tl).toBe(three);
  });
});
