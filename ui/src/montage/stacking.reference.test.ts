// @vitest-environment node
// The indexed lane layout and re-ranking answer what the plain scans did, on
// random timelines with overlaps, wishes, locked and hidden tracks and links.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { clip, tl } from "./fixture.test-util";
import { fillRanks, layoutLanes, rerankMoved } from "./stacking";
import { layoutLanesReference, rerankMovedReference } from "./stacking.reference.test-util";
import type { WorkingTimeline } from "./types";

const TRACKS = [
  { id: "v1", kind: "video", name: "Видео 1" },
  { id: "v2", kind: "video", name: "Видео 2" },
  { id: "v3", kind: "video", name: "Видео 3" },
  { id: "a1", kind: "audio", name: "Аудио 1" },
  { id: "a2", kind: "audio", name: "Аудио 2" },
];
const TRACK_IDS = TRACKS.map((t) => t.id);

const clipArb = fc.record({
  track: fc.constantFrom(...TRACK_IDS),
  home: fc.option(fc.constantFrom(...TRACK_IDS, "gone"), { nil: undefined }),
  // Starts and lengths on a coarse grid, so touching and equal spans are common.
  at: fc.integer({ min: 0, max: 40 }).map((n) => n / 4),
  len: fc.integer({ min: 1, max: 16 }).map((n) => n / 4),
  z: fc.option(fc.integer({ min: 0, max: 30 }), { nil: undefined }),
  link: fc.option(fc.constantFrom("L1", "L2", "L3", "L4"), { nil: undefined }),
});

const timelineArb = fc
  .record({
    clips: fc.array(clipArb, { maxLength: 28 }),
    locked: fc.subarray(TRACK_IDS),
    hidden: fc.subarray(TRACK_IDS),
  })
  .map(({ clips, locked, hidden }) =>
    fillRanks(
      tl({
        tracks: TRACKS.map((t) => ({ ...t, locked: locked.includes(t.id), hidden: hidden.includes(t.id) })),
        clips: clips.map((c, i) => clip(`c${i}`, c.track, c.at, c.len, { homeId: c.home, z: c.z, linkId: c.link })),
      }),
    ),
  );

/** The answer with the ids of created tracks replaced by their place, so two runs compare. */
function shape(t: Pick<WorkingTimeline, "tracks" | "clips">) {
  const place = new Map(t.tracks.map((x, i) => [x.id, TRACK_IDS.includes(x.id) ? x.id : `#${i}`]));
  return {
    tracks: t.tracks.map((x) => [place.get(x.id), x.kind, x.name, x.auto]),
    clips: t.clips.map((c) => [c.id, place.get(c.trackId!), c.homeId, c.z]),
  };
}

describe("indexed stacking against the plain scans", () => {
  it("lays out lanes the same", () => {
    fc.assert(
      fc.property(timelineArb, (t) => {
        expect(shape(layoutLanes(t))).toEqual(shape(layoutLanesReference(t)));
      }),
      { numRuns: 400 },
    );
  });

  it("re-ranks moved clips the same", () => {
    fc.assert(
      fc.property(timelineArb, fc.array(fc.tuple(fc.nat(), fc.constantFrom(...TRACK_IDS)), { maxLength: 8 }), (before, moves) => {
        const after = { ...before, clips: before.clips.map((c) => ({ ...c })) };
        for (const [k, track] of moves) if (after.clips.length) after.clips[k % after.clips.length]!.trackId = track;
        expect(shape(rerankMoved(before, after))).toEqual(shape(rerankMovedReference(before, after)));
      }),
      { numRuns: 400 },
    );
  });
});
