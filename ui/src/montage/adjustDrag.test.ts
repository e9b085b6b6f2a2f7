import { describe, expect, it } from "vitest";
import { tl } from "./fixture.test-util";
import { duplicateAdjustmentLayers, moveAdjustmentLayer, pushAdjustmentLayer, trimAdjustmentLayer } from "./ops/adjustDrag";

const three = (adjust: Record<string, unknown>[]) =>
  tl({ tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }, { id: "v3", kind: "video" }, { id: "a1", kind: "audio" }], adjust });
const where = (t: ReturnType<typeof tl>) => Object.fromEntries(t.adjust.map((a) => [a.id, [a.above, a.at, a.out]]));

describe("adjustment layer drags", () => {
  it("moves, trims and ignores a place that overlaps another", () => {
    const t = three([{ id: "x", above: "v1", at: 0, out: 2 }, { id: "y", above: "v1", at: 4, out: 2 }]);
    expect(where(moveAdjustmentLayer(t, "x", 1.013).tl).x).toEqual(["v1", 1, 2]);
    expect(moveAdjustmentLayer(t, "x", 3).tl).toBe(t);
    expect(where(moveAdjustmentLayer(t, "x", 3, "v2").tl).x).toEqual(["v2", 3, 2]);
    expect(where(trimAdjustmentLayer(t, "x", "right", 0).tl).x).toEqual(["v1", 0, 0.04]);
    expect(trimAdjustmentLayer(t, "x", "right", 5).tl).toBe(t);
  });

  it("pushes what overlaps one track further, and does nothing with no track left", () => {
    const t = three([{ id: "x", above: "v1", at: 0, out: 2 }, { id: "y", above: "v2", at: 1, out: 2 }, { id: "z", above: "v3", at: 3.5, out: 2 }]);
    expect(where(pushAdjustmentLayer(t, "x", "v2").tl)).toEqual({ x: ["v2", 0, 2], y: ["v3", 1, 2], z: ["v3", 3.5, 2] });
    const full = three([{ id: "x", above: "v1", at: 0, out: 2 }, { id: "y", above: "v2", at: 1, out: 2 }, { id: "z", above: "v3", at: 1.5, out: 2 }]);
    expect(pushAdjustmentLayer(full, "x", "v2").tl).toBe(full);
  });

  it("duplicates right after itself, or after what blocks that place", () => {
    const t = three([{ id: "x", above: "v1", at: 0, out: 2 }, { id: "y", above: "v1", at: 2.5, out: 1 }]);
    const out = duplicateAdjustmentLayers(t, ["x"]);
    expect(out.tl.adjust.find((a) => a.id === out.ids[0])).toMatchObject({ above: "v1", at: 3.5, out: 2 });
  });
});
