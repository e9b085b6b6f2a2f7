import { describe, expect, it } from "vitest";
import { clip, tl } from "./fixture.test-util";
import { groupLayers, moveLayers, ungroupLayers } from "./ops/layers";

const order = (t: ReturnType<typeof tl>) => [...t.clips].sort((a, b) => a.z! - b.z!).map((c) => c.id);
const stack = () => tl({ clips: ["a", "b", "c", "d", "e"].map((id, i) => clip(id, "v1", i * 10, 1, { z: i })) });

describe("layer order", () => {
  it.each([
    ["front", ["d"], ["d", "a", "b", "c", "e"]],
    ["back", ["b"], ["a", "c", "d", "e", "b"]],
    ["forward", ["c", "d"], ["a", "c", "d", "b", "e"]],
    ["backward", ["b", "c"], ["a", "d", "b", "c", "e"]],
  ] as const)("%s", (how, ids, want) => {
    expect(order(moveLayers(stack(), ids, how).tl)).toEqual(want);
  });

  it("keeps control layers in front", () => {
    const t = tl({ clips: [clip("k", "v1", 0, 1, { z: 0, gen: { type: "control" } }), clip("a", "v1", 2, 1, { z: 1 })] });
    expect(order(moveLayers(t, ["a"], "front").tl)).toEqual(["k", "a"]);
  });
});

describe("groups", () => {
  it("names the group by the smallest free number and gathers its members at the frontmost one", () => {
    const t = { ...stack(), groups: [{ id: "g0", name: "Группа 1", color: null }] };
    const out = groupLayers(t, ["b", "d"], "g1").tl;
    expect(out.groups!.map((g) => g.name)).toEqual(["Группа 1", "Группа 2"]);
    expect(order(out)).toEqual(["a", "b", "d", "c", "e"]);
    expect(out.clips.filter((c) => c.groupId === "g1").map((c) => c.id)).toEqual(["b", "d"]);
    expect(groupLayers(t, ["b"], "g2").tl).toBe(t);
    expect(ungroupLayers(out, ["b"], 0).tl.clips.every((c) => !c.groupId)).toBe(true);
    expect(ungroupLayers(out, ["b"], 0, false).tl.clips.find((c) => c.id === "d")!.groupId).toBe("g1");
  });
});
