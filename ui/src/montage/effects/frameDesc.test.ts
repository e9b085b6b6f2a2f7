import { describe, expect, it } from "vitest";
import { clip, tl } from "../fixture.test-util";
import { normalizeKey } from "../params/keyframes";
import { LAYER_FLAGS, frameDescAt } from "./index";

const tracks = [
  { id: "v1", kind: "video" },
  { id: "v2", kind: "video" },
  { id: "v3", kind: "video", hidden: true },
  { id: "a1", kind: "audio" },
];
const solid = { gen: { type: "solid", color: "#336699" } };

function fixture() {
  return tl({
    tracks,
    clips: [
      clip("a", "v1", 0, 4, { ...solid, z: 5 }),
      clip("b", "v1", 4, 4, { ...solid, z: 4 }),
      clip("c", "v1", 8, 4, { ...solid, z: 3 }),
      clip("g1", "v2", 0, 12, { ...solid, z: 1, groupId: "grp" }),
      clip("g2", "v2", 12, 4, { ...solid, z: 0, groupId: "grp" }),
      clip("hid", "v3", 0, 20, { ...solid, z: 0 }),
    ],
    transitions: [
      { id: "t1", trackId: "v1", aId: "a", bId: "b", type: "cross", dur: 2 },
      { id: "t2", trackId: "v1", aId: "b", bId: "c", type: "white", dur: 2 },
    ],
    adjust: [{ id: "adj", above: "v1", scope: "one", at: 0, in: 0, out: 20, effects: [{ id: "e", type: "blur", sigma: 3 }] }],
    groups: [{ id: "grp", name: "Группа", color: null, x: 10 }],
  });
}

const ids = (t: number) => frameDescAt(fixture(), t).layers.map((l) => l.id);

describe("frameDescAt", () => {
  it("lists layers back to front and leaves out a hidden track", () => {
    const d = frameDescAt(fixture(), 1, { refs: true });
    expect(d).toMatchObject({ area: "montage", w: 1920, h: 1080, t: 1, bg: "#000" });
    expect(d.layers.map((l) => l.id)).toEqual(["a", "adj", "grp", "g1"]);
    expect(d.refs).toHaveLength(d.layers.length);
    expect(ids(1)).not.toContain("hid");
  });

  it("shows B at half opacity above A at the middle of a cross dissolve", () => {
    const d = frameDescAt(fixture(), 4);
    const a = d.layers.findIndex((l) => l.id === "a");
    const b = d.layers.findIndex((l) => l.id === "b");
    expect(a).toBeGreaterThanOrEqual(0);
    expect(b).toBe(a + 1);
    expect(d.layers[a]!.extra.alpha).toBeUndefined();
    expect(d.layers[b]!.extra.alpha).toBeCloseTo(0.5, 6);
  });

  it("lays a white plate under the clip of a white dip", () => {
    const d = frameDescAt(fixture(), 7.5, { refs: true });
    const plate = d.layers.findIndex((l) => l.kind === "plate");
    expect(plate).toBeGreaterThanOrEqual(0);
    expect(d.layers[plate + 1]).toMatchObject({ id: "b", extra: { alpha: 0.5 } });
    expect(d.refs![plate]!.clip!.gen).toMatchObject({ type: "solid", color: "#ffffff" });
  });

  it("marks a scope-one adjustment layer with its target track, above that track", () => {
    const d = frameDescAt(fixture(), 1);
    const adj = d.layers.find((l) => l.id === "adj")!;
    expect(adj.flags & LAYER_FLAGS.ADJUST).toBeTruthy();
    expect(adj.extra).toMatchObject({ scope: "one", above: "v1", target: "v1" });
  });

  it("puts a group's container before its members, which name it as parent", () => {
    const d = frameDescAt(fixture(), 1, { refs: true });
    const g = d.layers.findIndex((l) => l.id === "grp");
    expect(d.layers[g]!.flags & LAYER_FLAGS.CONTAINER).toBeTruthy();
    expect(d.layers.find((l) => l.id === "g1")!.parent).toBe(g);
    expect(d.refs![g]!.clip!.x).toBe(10);
  });

  it("evaluates keyed clips at the time and flags a layer that lends its matte", () => {
    const comp = tl({
      tracks,
      clips: [
        clip("m", "v2", 0, 5, { ...solid, z: 0, kf: { opacity: [normalizeKey({ t: 0, v: 0, ki: "lin" }), normalizeKey({ t: 4, v: 1, ki: "lin" })] } }),
        clip("u", "v1", 0, 5, { ...solid, z: 1, trkMat: { from: "above", type: "luma" } }),
      ],
    });
    const d = frameDescAt(comp, 2, { refs: true });
    const m = d.layers.findIndex((l) => l.id === "m");
    expect(d.refs![m]!.clip!.opacity).toBeCloseTo(0.5, 6);
    expect(d.layers[m]!.flags & LAYER_FLAGS.MATTE_SRC).toBeTruthy();
    expect(d.layers.find((l) => l.id === "u")!.extra).toMatchObject({ matte: true, matteType: "luma" });
  });
});
