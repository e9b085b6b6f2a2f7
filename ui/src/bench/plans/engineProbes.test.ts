import { describe, expect, it } from "vitest";
import { Mirror, mirrorDiff } from "../../media/engine/mirror";
import { addBatch, allProbe, changedLayers, gridLayers, setBatch } from "./engineProbes";

describe("engine probes", () => {
  it.each([
    ["exact colour", [231, 170, 88, 255, 231, 170, 88, 255], true],
    ["within one", [232, 169, 88, 254], true],
    ["two off in one channel", [231, 170, 90, 255], false],
    ["empty read-back", [], false],
    ["torn pixel", [231, 170, 88], false],
  ])("read-back check: %s", (_, bytes, ok) => {
    expect(allProbe(bytes)).toBe(ok);
  });

  it("changes the grid as the mixed step says: every third moved 7 right, the sixth gone, one rectangle added, order reversed", () => {
    const a = gridLayers();
    const b = changedLayers(a);
    expect(b).toHaveLength(a.length);
    expect(b[0]).toEqual({ id: "new1", kind: "rect", props: { x: 1, y: 1, w: 10, h: 10 } });
    expect(b.some((l) => l.id === a[5]!.id)).toBe(false);
    expect(b.at(-1)!.props!.x).toBe(a[0]!.props!.x! + 7);
    expect(b.at(-2)!.props!.x).toBe(a[1]!.props!.x);
    expect(a[0]!.props!.x).toBe(gridLayers()[0]!.props!.x);
  });

  it("turns a mirror of the grid into the changed grid with one diff", () => {
    const a = gridLayers();
    const b = changedLayers(a);
    const held = new Mirror();
    const full = mirrorDiff(null, { layers: a });
    held.apply(full.ops, full.vals);
    const diff = mirrorDiff({ layers: a }, { layers: b });
    expect(held.apply(diff.ops, diff.vals)[1]).toBe(0);
    const fresh = new Mirror();
    const direct = mirrorDiff(null, { layers: b });
    fresh.apply(direct.ops, direct.vals);
    expect(held.digest()).toBe(fresh.digest());
  });

  it("builds batches every operation of which the mirror accepts", () => {
    const m = new Mirror();
    const add = addBatch(100);
    expect(m.apply(add.ops, add.vals)).toEqual([100, 0]);
    const set = setBatch(100);
    expect(set.vals[0]).toBe(1.5);
    expect(set.vals[99]).toBe(100.5);
    expect(m.apply(set.ops, set.vals)).toEqual([100, 0]);
  });
});
