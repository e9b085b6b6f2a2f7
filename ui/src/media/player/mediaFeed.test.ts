import { describe, expect, it } from "vitest";
import { aheadOf, gapAfter, PARSE_SLICE, parseInSlices, readsWhole, seekNeedsJump, type Span } from "./mediaFeed";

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

describe("a read handed to the parser", () => {
  const read = (n: number) => {
    const b = new Uint8Array(n);
    for (let i = 0; i < n; i += 1) b[i] = i % 251;
    return b.buffer;
  };

  it("goes in slices at their file offsets, the page running between them, answering the parser's last word", async () => {
    const seen: { from: number; len: number; first: number; ranBefore: boolean }[] = [];
    let timerRan = false;
    const bytes = read(PARSE_SLICE * 2 + PARSE_SLICE / 2);
    const next = await parseInSlices(bytes, 100, (piece, from) => {
      seen.push({ from, len: piece.byteLength, first: new Uint8Array(piece)[0]!, ranBefore: timerRan });
      if (seen.length === 1) setTimeout(() => (timerRan = true), 0);
      return seen.length === 3 ? 7777 : from + piece.byteLength;
    });
    expect(seen).toEqual([
      { from: 100, len: PARSE_SLICE, first: 0, ranBefore: false },
      { from: 100 + PARSE_SLICE, len: PARSE_SLICE, first: PARSE_SLICE % 251, ranBefore: true },
      { from: 100 + 2 * PARSE_SLICE, len: PARSE_SLICE / 2, first: (2 * PARSE_SLICE) % 251, ranBefore: true },
    ]);
    expect(next).toBe(7777);
  });

  it("hands a small read over whole and stops between slices when told", async () => {
    const small = read(1000);
    const pieces: ArrayBuffer[] = [];
    expect(await parseInSlices(small, 0, (p) => (pieces.push(p), 42))).toBe(42);
    expect(pieces[0]).toBe(small);
    let calls = 0;
    await parseInSlices(read(PARSE_SLICE * 3), 0, () => ++calls, () => calls >= 1);
    expect(calls).toBe(1);
  });
});
