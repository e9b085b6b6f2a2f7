import { describe, expect, it } from "vitest";
import { clip, tl } from "./fixture.test-util";
import { normalizeTimeline } from "./normalizer";
import { fillRanks, layoutLanes } from "./stacking";
import { moveClips } from "./ops/move";

const ranks = (t: ReturnType<typeof tl>) => Object.fromEntries(t.clips.map((c) => [c.id, c.z]));
const where = (t: ReturnType<typeof tl>) => Object.fromEntries(t.clips.map((c) => [c.id, c.trackId]));

describe("ranks", () => {
  it.each([
    ["none ranked: top lane first, then by start", [clip("a", "v1", 0, 1), clip("b", "v2", 5, 1), clip("c", "v2", 0, 1), clip("s", "a1", 0, 1)], { c: 0, b: 1, a: 2, s: 3 }],
    ["a gap takes the mean of its neighbours", [clip("b", "v2", 0, 1, { z: 0 }), clip("x", "v2", 2, 1), clip("a", "v1", 0, 1, { z: 1 })], { b: 0, x: 1, a: 2 }],
    ["only a later rank: one less", [clip("x", "v2", 0, 1), clip("a", "v1", 0, 1, { z: 7 })], { x: 0, a: 1 }],
  ])("%s", (_name, clips, want) => {
    expect(ranks(fillRanks(tl({ clips })))).toEqual(want);
  });
});

describe("lane layout", () => {
  it("keeps clips on their home lanes when they fit", () => {
    const t = fillRanks(tl({ clips: [clip("a", "v1", 0, 2), clip("b", "v2", 1, 2)] }));
    expect(where(layoutLanes(t))).toEqual({ a: "v1", b: "v2" });
  });

  it("takes the variant without wishes when it needs fewer lanes", () => {
    // The back clip's wish lifts it to V2, so the front one would need a third lane; without wishes two lanes do.
    const t = tl({ clips: [clip("back", "v1", 0, 2, { z: 1, homeId: "v2" }), clip("front", "v1", 1, 2, { z: 0, homeId: "elsewhere" })] });
    const out = layoutLanes(t);
    expect(out.tracks.filter((x) => x.kind === "video")).toHaveLength(2);
    expect(where(out)).toEqual({ back: "v1", front: "v2" });
  });

  it("creates an automatic track when the stack needs more lanes", () => {
    const t = tl({ clips: [clip("a", "v1", 0, 3, { z: 2 }), clip("b", "v1", 0, 3, { z: 1 }), clip("c", "v1", 0, 3, { z: 0 })] });
    const out = layoutLanes(t);
    const video = out.tracks.filter((x) => x.kind === "video");
    expect(video).toHaveLength(3);
    expect(video[2]!.auto).toBe(true);
    expect(where(out)).toEqual({ a: "v1", b: "v2", c: video[2]!.id });
  });

  it("moves linked audio by the same lanes, further down while taken", () => {
    const t = tl({
      clips: [
        clip("under", "v1", 0, 2, { z: 1 }),
        clip("v", "v1", 0, 2, { z: 0, linkId: "L" }),
        clip("s", "a1", 0, 2, { linkId: "L", z: 2 }),
        clip("other", "a2", 0, 2, { z: 3 }),
      ],
    });
    const out = layoutLanes(t);
    expect(where(out).v).toBe("v2");
    const audio = out.tracks.filter((x) => x.kind === "audio");
    expect(audio).toHaveLength(3);
    expect(where(out).s).toBe(audio[2]!.id);
  });
});

describe("normaliser", () => {
  it("drops the automatic track its only clip left and renumbers default names", () => {
    const before = tl({
      tracks: [
        { id: "v1", kind: "video", name: "Видео 1" },
        { id: "auto", kind: "video", name: "Видео 2", auto: true },
        { id: "v3", kind: "video", name: "Видео 3" },
        { id: "a1", kind: "audio", name: "Аудио 1" },
      ],
      clips: [clip("c", "auto", 0, 2, { homeId: "auto" })],
    });
    const moved = moveClips(before, ["c"], { dt: 0, dTrack: 1, grabId: "c" }).tl;
    const out = normalizeTimeline(before, moved).tl;
    expect(out.tracks.map((t) => [t.id, t.name])).toEqual([
      ["v1", "Видео 1"],
      ["v3", "Видео 2"],
      ["a1", "Аудио 1"],
    ]);
    expect(out.clips[0]).toMatchObject({ trackId: "v3", homeId: "v3" });
  });

  it("removes transitions whose clips no longer touch and unresolvable mattes, and keeps groups contiguous", () => {
    const before = tl({
      clips: [
        clip("a", "v1", 0, 2, { z: 0, groupId: "g" }),
        clip("b", "v1", 2, 2, { z: 1, trkMat: { from: "clip", srcId: "gone", type: "alpha" }, name: "Титр" }),
        clip("c", "v1", 5, 2, { z: 2, groupId: "g" }),
      ],
      transitions: [{ id: "t", trackId: "v1", aId: "a", bId: "b" }],
      groups: [{ id: "g" }, { id: "empty" }],
    });
    const after = { ...before, clips: before.clips.map((c) => (c.id === "b" ? { ...c, at: 2.5 } : c)) };
    const out = normalizeTimeline(before, after);
    expect(out.transitions).toBe(1);
    expect(out.mattes).toEqual(["Титр"]);
    expect(out.tl.groups!.map((g) => g.id)).toEqual(["g"]);
    expect(ranks(out.tl)).toEqual({ a: 0, c: 1, b: 2 });
  });
});
