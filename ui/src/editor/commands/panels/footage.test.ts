import { describe, expect, it } from "vitest";
import { tl } from "../../../montage/fixture.test-util";
import { canOverlay, footageOf, markedRange, openFootage, overlayEdit, setFootage } from "./footage";

const comp = () =>
  tl({
    fps: 25,
    sources: [
      { id: "av", kind: "media", mediaId: "m1", duration: 10, hasVideo: true, hasAudio: true, w: 640, h: 360 },
      { id: "snd", kind: "media", mediaId: "m2", duration: 10, hasVideo: false, hasAudio: true },
      { id: "pic", kind: "still", mediaId: "m3", duration: 3600, hasVideo: true, w: 100, h: 100 },
    ],
  });

describe("the footage panel's marks", () => {
  it.each([
    [{ in: 2, out: 5 }, { in: 2, out: 5 }],
    [{ in: 2, out: null }, { in: 2, out: 10 }],
    [{ in: 12, out: null }, { in: 10, out: 10 }],
    [{ in: 6, out: 4 }, { in: 6, out: 6 }],
  ])("%j reads %j", (marks, want) => expect(markedRange(comp().sources[0]!, marks)).toEqual(want));

  it("overlay needs a range above a millisecond, a picture none, and an editor that allows placing", () => {
    const [av, , pic] = comp().sources;
    expect(canOverlay(av!, { in: 2, out: 2.0005 }, true)).toBe(false);
    expect(canOverlay(av!, { in: 2, out: 3 }, true)).toBe(true);
    expect(canOverlay(av!, { in: 2, out: 3 }, false)).toBe(false);
    expect(markedRange(pic!, { in: 2, out: 3 })).toBeNull();
    expect(canOverlay(pic!, { in: 0, out: 0 }, true)).toBe(true);
  });

  it("another item resets the marks", () => {
    setFootage("k", { sourceId: "av", in: 3, out: 4, t: 3.5 });
    openFootage("k", "snd");
    expect(footageOf("k")).toEqual({ sourceId: "snd", in: 0, out: null, t: 0 });
  });
});

describe("the overlay edit", () => {
  it("puts the range at the playhead on a new video track, its sound linked below", () => {
    const x = comp();
    const out = overlayEdit(x, x.sources[0]!, { in: 2, out: 5 }, 1.01);
    const video = out.tl.tracks.filter((t) => t.kind === "video");
    expect(video).toHaveLength(3);
    const made = out.tl.clips.filter((c) => out.ids.includes(c.id));
    expect(made.map((c) => [c.trackId === video[2]!.id, c.at, c.in, c.out])).toEqual([
      [true, 1, 2, 5],
      [false, 1, 2, 5],
    ]);
    expect(made[0]!.linkId).toBe(made[1]!.linkId);
  });

  it("sound alone goes on a new audio track; a picture whole", () => {
    const x = comp();
    const snd = overlayEdit(x, x.sources[1]!, { in: 1, out: 2 }, 0);
    expect(snd.tl.tracks.filter((t) => t.kind === "audio")).toHaveLength(3);
    expect(snd.tl.clips.find((c) => c.id === snd.ids[0])!.trackId).toBe(snd.tl.tracks.filter((t) => t.kind === "audio")[2]!.id);
    const pic = overlayEdit(x, x.sources[2]!, { in: 1, out: 2 }, 0);
    expect(pic.tl.clips.find((c) => c.id === pic.ids[0])).toMatchObject({ in: 0, out: 5 });
  });
});
