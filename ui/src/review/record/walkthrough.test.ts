import { describe, expect, it } from "vitest";
import type { WalkthroughRecord } from "../model/session";
import { fileStamp, mss, nextSegments, undoneRecord } from "./walkthrough";

const rec = (over: Partial<WalkthroughRecord> = {}): WalkthroughRecord => ({ id: "r1", src: "local-media://a.webm", name: "Разбор a.webm", dur: 30, at: "2026-01-01T00:00:00.000Z", size: 10, ...over });

describe("continuing and undoing parts", () => {
  it("a continued 30 s record gets the segments 0–30 and 30–50, and its undo gives the 30 s record back", () => {
    const earlier = rec();
    const segments = nextSegments(earlier, 30, 50, "2026-01-02T00:00:00.000Z");
    expect(segments.map((s) => [s.start_sec, s.duration_sec])).toEqual([[0, 30], [30, 20]]);
    expect(segments[0]!.recorded_at).toBe(earlier.at);
    const joined = rec({ src: "local-media://b.webm", dur: 50, segments });
    const back = undoneRecord(joined)!;
    expect(back.from).toBe(30);
    expect(back.record).toMatchObject({ src: earlier.src, dur: 30, at: earlier.at });
    expect(back.record.segments).toBeUndefined();
  });

  it("a third part keeps the earlier segments, and its undo keeps the two before it", () => {
    const two = rec({ dur: 50, src: "local-media://b.webm", segments: nextSegments(rec(), 30, 50, "2026-01-02T00:00:00.000Z") });
    const three = rec({ dur: 60, src: "local-media://c.webm", segments: nextSegments(two, 50, 60, "2026-01-03T00:00:00.000Z") });
    expect(three.segments!.map((s) => s.start_sec)).toEqual([0, 30, 50]);
    // The undo record is the earlier one without its segments.
    expect(three.segments![2]!.undo).not.toHaveProperty("segments");
    const back = undoneRecord(three)!;
    expect(back.record.src).toBe("local-media://b.webm");
    expect(back.record.segments!.map((s) => s.start_sec)).toEqual([0, 30]);
  });

  it.each([
    ["no segments", rec()],
    ["one segment", rec({ segments: [{ start_sec: 0, duration_sec: 30, recorded_at: "x", undo: null }] })],
    ["a last part without an undo source", rec({ segments: [{ start_sec: 0, duration_sec: 30, recorded_at: "x", undo: null }, { start_sec: 30, duration_sec: 5, recorded_at: "y", undo: { dur: 30 } }] })],
  ])("nothing to undo with %s", (_what, r) => {
    expect(undoneRecord(r)).toBeNull();
  });
});

describe("texts of a recording", () => {
  it.each([
    [0, "0:00"],
    [9.99, "0:09"],
    [65, "1:05"],
    [600, "10:00"],
  ])("%s s is %s", (sec, want) => expect(mss(sec)).toBe(want));

  it("names files by the UTC time joined with hyphens", () => {
    expect(fileStamp(new Date(Date.UTC(2026, 0, 2, 3, 4, 5)))).toBe("2026-01-02-03-04-05");
  });
});
