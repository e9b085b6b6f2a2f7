import { describe, expect, it } from "vitest";
import { AHEAD_BYTES, AHEAD_MIN_S, AHEAD_S, aheadLimit, aheadOf, gapAfter, readsWhole, seekNeedsJump, type Span } from "./mediaFeed";

// Fed from the start to 20 s, then after a jump from 35 s to the end of a 40 s film.
const jumped: Span[] = [
  [0, 20],
  [35, 40],
];

describe("the feed's plan", () => {
  it.each([
    { spans: jumped, t: 5, ahead: 15, jump: false },
    { spans: jumped, t: 25, ahead: 0, jump: true },
    { spans: jumped, t: 36, ahead: 4, jump: false },
    { spans: [] as Span[], t: 0, ahead: 0, jump: true },
    // Tracks cut a little apart make one run, in whatever order the spans come.
    { spans: [[10.1, 30], [0, 10]] as Span[], t: 2, ahead: 28, jump: false },
    // Just before the first fed frame of a jump still counts as fed.
    { spans: [[35.1, 40]] as Span[], t: 35, ahead: 5, jump: false },
  ])("at $t s: $ahead s ahead, jump $jump", ({ spans, t, ahead, jump }) => {
    expect(aheadOf(spans, t)).toBeCloseTo(ahead);
    expect(seekNeedsJump(spans, t)).toBe(jump);
  });

  it.each([
    { spans: jumped, t: 5, duration: 40, gap: 20 },
    { spans: jumped, t: 36, duration: 40, gap: null },
    { spans: [[0, 39.9]] as Span[], t: 1, duration: 40, gap: null },
    { spans: [] as Span[], t: 12, duration: 40, gap: 12 },
    { spans: jumped, t: 5, duration: Number.NaN, gap: null },
  ])("a run from $t s of a $duration s film stops at $gap", ({ spans, t, duration, gap }) => {
    expect(gapAfter(spans, t, duration)).toBe(gap);
  });
});

describe("files read whole into a blob", () => {
  const MB = 1024 * 1024;
  it.each([
    // An MP4 blob past 2 MiB cannot be seeked in: fed to a Media Source instead.
    ["mp4", 2 * MB, true, true],
    ["mp4", 3 * MB, true, false],
    ["mov", 8 * MB, true, false],
    ["m4a", 3 * MB, true, false],
    // Other streamable kinds are read whole up to 64 MiB.
    ["webm", 30 * MB, true, true],
    ["mkv", 65 * MB, true, false],
    // What no Media Source takes, or with none at all, is read whole at any size.
    ["mp3", 30 * MB, true, true],
    ["mp4", 100 * MB, false, true],
  ] as const)("%s of %i bytes, Media Source %s: whole %s", (ext, size, mse, whole) => {
    expect(readsWhole(ext, size, mse)).toBe(whole);
  });
});

describe("how far the feed runs ahead", () => {
  const MB = 1024 * 1024;
  it.each([
    // A minute of 4K at 18 Mbit/s: the whole file were a minute held; a few seconds' bytes instead.
    ["4K minute", 130 * MB, 60, (AHEAD_BYTES / (130 * MB)) * 60],
    ["viewing copy", 20 * MB, 60, AHEAD_S],
    ["very high rate", 2000 * MB, 60, AHEAD_MIN_S],
    ["length unknown", 130 * MB, null, AHEAD_S],
    ["length not a number", 130 * MB, Number.NaN, AHEAD_S],
    ["size unknown", 0, 60, AHEAD_S],
  ] as const)("%s", (_name, size, duration, seconds) => {
    expect(aheadLimit(size, duration)).toBeCloseTo(seconds, 6);
  });

  it("never holds more than its bytes ahead unless the shortest reach needs more", () => {
    for (const mbPerS of [0.1, 0.5, 1, 2, 3, 5, 10]) {
      const size = mbPerS * MB * 60;
      const s = aheadLimit(size, 60);
      expect(s * mbPerS * MB <= AHEAD_BYTES + 1 || s === AHEAD_MIN_S).toBe(true);
      expect(s).toBeGreaterThanOrEqual(AHEAD_MIN_S);
      expect(s).toBeLessThanOrEqual(AHEAD_S);
    }
  });
});
