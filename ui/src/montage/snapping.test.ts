import { describe, expect, it } from "vitest";
import { clip, tl } from "./fixture.test-util";
import { trimExclusions, clampWorkArea, dragTargets, edgeDistances, frameTargets, hoverTime, snapBox, snapGuide, snapScrub, snapTimes, timeThreshold } from "./snapping";

describe("time snapping", () => {
  it("is 7 pixels over the zoom: 1.75 s at 4 px/s", () => {
    expect(timeThreshold(4)).toBe(1.75);
  });

  it("a drag candidate exactly at the threshold does not snap; a scrub target there does", () => {
    // 7 px at 8 px/s is 0.875 s, exact in binary.
    const zoom = 8;
    const targets = [{ v: 1.875, from: "clip" as const }];
    expect(snapTimes([1], targets, zoom)).toBeNull();
    expect(snapTimes([1.125], targets, zoom)).toMatchObject({ shift: 0.75, target: targets[0] });
    expect(snapScrub(1, [1.875], zoom, 25)).toBe(1.875);
    expect(snapScrub(1, [1.9], zoom, 25)).toBe(1);
    expect(hoverTime(1, targets, zoom, 8)).toEqual({ t: 1.875, snapped: true });
  });

  it("takes the smallest distance, the first pair on ties, and shifts the whole drag", () => {
    const targets = [
      { v: 2, from: "clip" as const },
      { v: 4, from: "marker" as const },
    ];
    expect(snapTimes([1.75, 4.25], targets, 10)).toEqual({ shift: 0.25, target: targets[0] });
    expect(snapTimes([4.25, 1.75], targets, 10)).toEqual({ shift: -0.25, target: targets[1] });
    expect(snapTimes([3.5, 1.875], targets, 10)).toEqual({ shift: 0.125, target: targets[0] });
  });

  it("lists 0, the playhead, other clips, adjustment layers and markers; none with snapping off", () => {
    const t = tl({ clips: [clip("a", "v1", 1, 2), clip("d", "v1", 5, 1)], adjust: [{ id: "j", above: "v1", at: 7, out: 1 }], markers: [{ t: 9 }] });
    expect(dragTargets(t, { playhead: 0.5, exclude: new Set(["d"]) }).map((x) => [x.v, x.from])).toEqual([
      [0, "start"],
      [0.5, "playhead"],
      [1, "clip"],
      [3, "clip"],
      [7, "adjust"],
      [8, "adjust"],
      [9, "marker"],
    ]);
    expect(dragTargets({ ...t, snap: false }, { playhead: 0 })).toEqual([]);
  });

  it("leaves the trimmed clips and their touching neighbours out of a ripple's targets", () => {
    const t = tl({ clips: [clip("a", "v1", 0, 2), clip("b", "v1", 2, 2), clip("c", "v2", 2, 1)] });
    expect([...trimExclusions(t, ["a"], "right")].sort()).toEqual(["a", "b"]);
    expect([...trimExclusions(t, ["b"], "left")].sort()).toEqual(["a", "b"]);
  });

  it("pulls a work area back inside its bounds and hides the line", () => {
    expect(clampWorkArea(-0.5, 1.5, 10, { shift: 0, target: { v: 0, from: "start" } })).toEqual({ a: 0, b: 2, line: null });
    expect(clampWorkArea(1, 3, 10, null)).toEqual({ a: 1, b: 3, line: null });
  });
});

describe("frame snapping", () => {
  const comp = { w: 1000, h: 500, guides: [{ id: "g", axis: "x" as const, v: 300 }] };

  it("snaps per axis at the threshold 7 / max(0.05, zoom), ties keeping the first", () => {
    const targets = frameTargets(comp, [{ x: 600, y: 100, w: 100, h: 100 }]);
    // Left edge 307 is 7 from the guide at zoom 1: snaps (less or equal).
    expect(snapBox({ x: 307, y: 243, w: 10, h: 10 }, targets, 1)).toEqual({ dx: -7, dy: 2, gx: 300, gy: 250 });
    expect(snapBox({ x: 308, y: 20, w: 10, h: 10 }, targets, 1)).toMatchObject({ dx: 0, gx: null });
    expect(snapBox({ x: 440, y: 20, w: 10, h: 10 }, targets, 0.01).gx).not.toBeNull();
  });

  it("guides snap to frame and boxes in whole pixels; distances to the edges are rounded", () => {
    expect(snapGuide(503.2, "x", comp, [], 1)).toBe(500);
    expect(snapGuide(520.4, "x", comp, [], 1)).toBe(520);
    expect(edgeDistances({ x: 10.4, y: 20.6, w: 100, h: 50 }, comp)).toEqual({ left: 10, top: 21, right: 890, bottom: 429 });
  });
});
