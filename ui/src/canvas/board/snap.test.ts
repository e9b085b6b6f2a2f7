import { describe, expect, it } from "vitest";
import { offered, snapMove, SNAP_PX } from "./snap";

const box = (x: number, y: number, w = 100, h = 60) => ({ x, y, w, h });

describe("snapping a moved box", () => {
  // The target sits above the moving box; their left edges are `px` screen pixels apart.
  it.each([
    [1, 5, true],
    [1, 8, false],
    [4, 5, true],
    [4, 8, false],
  ])("at k = %d a left edge %d screen pixels from a neighbour's snaps: %s", (k, px, snaps) => {
    const target = box(200, 0);
    const moving = box(200 + px / k, 200);
    const r = snapMove({ box: moving, targets: [target], guides: [], threshold: SNAP_PX / k });
    if (snaps) {
      expect(r.dx).toBeCloseTo(-px / k, 10);
      expect(r.marks).toContainEqual(expect.objectContaining({ kind: "line", axis: "x", v: 200 }));
    } else {
      expect(r.dx).toBe(0);
      expect(r.marks.filter((m) => m.kind === "line")).toEqual([]);
    }
  });

  it("a guide competes with the item lines on its axis", () => {
    const r = snapMove({ box: box(96, 300), targets: [box(0, 0)], guides: [{ id: "g", axis: "x", v: 101 }], threshold: 7 });
    // The right edge (196) meets nothing; the left edge is 5 from the guide and 4 from the target's right edge (100).
    expect(r.dx).toBe(4);
  });

  it("three items 40 apart in a row: a fourth dragged near the row keeps 40 from the last one", () => {
    const row = [box(0, 0), box(140, 0), box(280, 0)];
    const r = snapMove({ box: box(426, 10), targets: row, guides: [], threshold: 7 });
    expect(r.dx).toBeCloseTo(-6, 10);
    const gaps = r.marks.filter((m) => m.kind === "gap" && m.equal);
    expect(gaps.length).toBe(2);
    expect(gaps.every((g) => g.kind === "gap" && g.b - g.a === 40)).toBe(true);
  });

  it("equal spacing reaches 1.6 times the threshold, and not beyond", () => {
    const row = [box(0, 0), box(140, 0), box(280, 0)];
    expect(snapMove({ box: box(431, 10), targets: row, guides: [], threshold: 7 }).dx).toBeCloseTo(-11, 10);
    expect(snapMove({ box: box(432, 10), targets: row, guides: [], threshold: 7 }).dx).toBe(0);
  });

  it("a target hidden behind two separate items is not snapped to; behind one it still is", () => {
    const target = box(0, 0, 100, 40);
    const moving = box(4, 400, 100, 40);
    const one = [target, box(20, 100, 40, 40)];
    const two = [target, box(20, 100, 40, 40), box(20, 250, 40, 40)];
    expect(offered(moving, target, "x", one)).toBe(true);
    expect(offered(moving, target, "x", two)).toBe(false);
    expect(snapMove({ box: moving, targets: one, guides: [], threshold: 7 }).dx).toBe(-4);
    // The two in between sit elsewhere along x than the target's edge lines, so nothing else can win.
    expect(snapMove({ box: moving, targets: two, guides: [], threshold: 7 }).dx).not.toBe(-4);
  });

  it("overlapping bands count as one", () => {
    const target = box(0, 0, 100, 40);
    const moving = box(4, 400, 100, 40);
    const touching = [target, box(20, 100, 40, 80), box(30, 170, 40, 80)];
    expect(offered(moving, target, "x", touching)).toBe(true);
  });
});
