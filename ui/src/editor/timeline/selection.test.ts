import { describe, expect, it } from "vitest";
import { clip, tl } from "../../montage/fixture.test-util";
import { clipClick, cutRange, emptyAudioSolo, gapId, laneClick, layerRange, marqueeSelect, selectForward, toggleSolo } from "./selection";

const board = () =>
  tl({
    clips: [clip("a", "v1", 0, 2), clip("b", "v1", 5, 2), clip("c", "v2", 3, 1), clip("d", "v2", 10, 1), clip("e", "a1", 1, 3), clip("f", "a2", 20, 1)],
  });

describe("lane clicks", () => {
  it("selects the gap, then lets it go on a second click anywhere in it", () => {
    const t = board();
    const first = laneClick(t, [], "v1", 3);
    expect(first).toEqual([gapId("v1", 3)]);
    expect(laneClick(t, first, "v1", 4.5)).toEqual([]);
    // Another gap is picked instead.
    expect(laneClick(t, first, "v2", 1)).toEqual([gapId("v2", 1)]);
  });

  it("clears the selection where there is no gap (after the last clip)", () => {
    expect(laneClick(board(), ["a"], "v1", 30)).toEqual([]);
  });
});

describe("Shift ranges", () => {
  it("cut mode takes the clips of the tracks between that overlap the span", () => {
    const t = board();
    // v2 (top) down to a1, from 1 to 11 s: "a" overlaps by its last second.
    expect(cutRange(t, "d", "e").sort()).toEqual(["a", "b", "c", "d", "e"]);
    expect(clipClick(["d"], "e", { range: true }, (x, y) => cutRange(t, x, y)).sort()).toEqual(["a", "b", "c", "d", "e"]);
  });

  it("fx mode takes every layer between the two in layer order", () => {
    expect(layerRange(["l1", "l2", "l3", "l4"], "l4", "l2")).toEqual(["l2", "l3", "l4"]);
  });

  it("Ctrl toggles without touching the rest, and a gap is dropped", () => {
    const none = () => [];
    expect(clipClick(["a", "b"], "a", { toggle: true }, none)).toEqual(["b"]);
    expect(clipClick([gapId("v1", 3)], "a", { toggle: true }, none)).toEqual(["a"]);
  });
});

describe("marquee and select forward", () => {
  it("marquee takes clips of the covered lanes overlapping its span", () => {
    expect(marqueeSelect(board(), new Set(["v1", "v2"]), 6, 2.5).sort()).toEqual(["b", "c"]);
    expect(marqueeSelect(board(), new Set(["v1"]), 0.5, 1, ["e"]).sort()).toEqual(["a", "e"]);
  });

  it("select forward skips locked tracks and clips starting before the playhead", () => {
    const t = tl({ clips: [clip("a", "v1", 0, 2), clip("b", "v1", 4.98, 2), clip("c", "v2", 6, 1), clip("x", "a1", 6, 1)] });
    const locked = { ...t, tracks: t.tracks.map((tr) => (tr.id === "a1" ? { ...tr, locked: true } : tr)) };
    expect(selectForward(locked, 5).sort()).toEqual(["b", "c"]);
  });
});

describe("solo", () => {
  it("is exclusive within a kind", () => {
    let t = board();
    t = toggleSolo(t, "v1").tl;
    t = toggleSolo(t, "a1").tl;
    t = toggleSolo(t, "v2").tl;
    expect(t.tracks.filter((x) => x.solo).map((x) => x.id).sort()).toEqual(["a1", "v2"]);
  });

  it("flags the only soloed audio track when it is empty and others are not", () => {
    const t = tl({ clips: [clip("e", "a1", 0, 1)] });
    expect(emptyAudioSolo(toggleSolo(t, "a2").tl)).toBe(true);
    expect(emptyAudioSolo(toggleSolo(t, "a1").tl)).toBe(false);
  });
});
