import { describe, expect, it } from "vitest";
import { aheadOf, gapAfter, readsWhole, seekNeedsJump, type Span } from "./mediaFeed";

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
