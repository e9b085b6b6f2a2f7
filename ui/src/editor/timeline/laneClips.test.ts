import { describe, expect, it } from "vitest";
import { clipEnd, type WorkingTimeline } from "../../montage";
import { byTrack, clipsIn } from "./Lanes";

// A small generator with a seed, so that a failure repeats.
function random(seed: number) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
}

describe("the clips a lane draws", () => {
  it("are those that reach into the span, in the document's order, for overlapping, sped-up and unsorted clips", () => {
    const r = random(7);
    const clips = Array.from({ length: 300 }, (_, i) => ({
      id: `c${i}`,
      trackId: r() < 0.5 ? "v1" : "v2",
      at: Math.round(r() * 2000) / 10,
      in: 0,
      out: 0.1 + r() * (r() < 0.1 ? 60 : 4),
      ...(r() < 0.2 ? { speed: 0.25 + r() * 3 } : {}),
    }));
    const tracks = byTrack({ clips } as unknown as WorkingTimeline);
    for (let k = 0; k < 200; k++) {
      const t0 = r() * 220 - 10;
      const t1 = t0 + r() * (r() < 0.2 ? 0 : 40);
      for (const track of ["v1", "v2"]) {
        const want = clips.filter((c) => c.trackId === track && c.at <= t1 && clipEnd(c as never) >= t0).map((c) => c.id);
        expect(clipsIn(tracks.get(track), t0, t1).map((c) => c.id)).toEqual(want);
      }
    }
    expect(clipsIn(tracks.get("none"), 0, 100)).toEqual([]);
  });
});
