import { describe, expect, it } from "vitest";
import { clip, tl } from "./fixture.test-util";
import { formatMismatch } from "./ops/format";
import { removeMediaSources, vanishedMedia } from "./ops/media";

describe("media that left the library", () => {
  it("takes its sources, their clips and the transitions touching them", () => {
    const t = tl({
      sources: [{ id: "s1", mediaId: "m1" }, { id: "s2", mediaId: "m2" }],
      clips: [clip("a", "v1", 0, 1, { sourceId: "s1" }), clip("b", "v1", 1, 1, { sourceId: "s2" })],
      transitions: [{ aId: "a", bId: "b", trackId: "v1", type: "black" }],
    });
    const out = removeMediaSources(t, ["m1"]).tl;
    expect(out.sources.map((s) => s.id)).toEqual(["s2"]);
    expect(out.clips.map((c) => c.id)).toEqual(["b"]);
    expect(out.transitions).toEqual([]);
    expect(removeMediaSources(t, ["m9"]).tl).toBe(t);
    expect(vanishedMedia(new Set(["m1", "m2"]), [{ id: "m2" }])).toEqual(["m1"]);
  });
});

describe("composition format question", () => {
  const src = [{ id: "hd", w: 1280, h: 720, fps: 30, hasVideo: true }, { id: "full", w: 1920, h: 1080, fps: 25.004, hasVideo: true }];
  it.each([
    ["a first clip of another size asks", [], [clip("a", "v1", 0, 1, { sourceId: "hd" })], { w: 1280, h: 720, fps: 30 }],
    ["the same format within 0.01 fps does not", [], [clip("a", "v1", 0, 1, { sourceId: "full" })], null],
    ["a composition that had a sized clip does not", [clip("a", "v1", 0, 1, { sourceId: "full" })], [clip("a", "v1", 0, 1, { sourceId: "full" }), clip("b", "v1", 2, 1, { sourceId: "hd" })], null],
  ])("%s", (_n, before, after, want) => {
    expect(formatMismatch(tl({ sources: src, clips: before }), tl({ sources: src, clips: after }))).toEqual(want);
  });
});
