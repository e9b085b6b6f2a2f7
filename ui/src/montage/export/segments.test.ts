import { describe, expect, it } from "vitest";
import { generatedFrames, writeSequence } from "./sequences";
import { segmentsOf, timeSegments } from "./segments";
import { memoryIo } from "./fixture.test-util";

const param = (value: (t: number) => number, step = 1) => ({ value, step });

describe("timeSegments", () => {
  it.each([
    ["a constant parameter", param(() => 5)],
    ["a single change point at the start", param((t) => (t < 0 ? 1 : 2))],
  ])("gives none for %s", (_name, p) => {
    expect(timeSegments([p], 25, 0, 2)).toEqual([]);
  });

  it("starts a segment at each change, to the next and the last to the end", () => {
    const segs = timeSegments([param((t) => (t < 1 ? 0 : 10))], 25, 0, 2);
    expect(segs).toEqual([
      { from: 0, to: 1, mid: 0.5 },
      { from: 1, to: 2, mid: 1.5 },
    ]);
  });

  it("thins points closer than two frames to the last kept one or to the end", () => {
    expect(segmentsOf([0, 0.04, 0.08, 1.97], 25, 2).map((s) => s.from)).toEqual([0, 0.08]);
  });

  it("coarsens a steady change to at most about 240 points", () => {
    const segs = timeSegments([param((t) => t * 10, 1)], 25, 0, 100);
    expect(segs.length).toBeLessThanOrEqual(240);
    expect(segs.length).toBeGreaterThan(100);
  });
});

describe("frame sequences", () => {
  it.each([
    [2, 51, 1],
    [200, 5001, 2],
  ])("a title of %d s has %d frames drawn every %d", (length, count, step) => {
    expect(generatedFrames(length, 25)).toEqual({ count, step });
  });

  it("links unchanged frames and keeps at most four writes in flight", async () => {
    const io = memoryIo();
    let flying = 0;
    let most = 0;
    const save = io.save;
    io.save = async (name, url) => {
      most = Math.max(most, ++flying);
      await new Promise((r) => setTimeout(r, 1));
      flying--;
      return save(name, url);
    };
    const frames = Array.from({ length: 12 }, (_, i) => ({ name: `f${i}.png`, key: String(i < 10 ? i : 9), draw: () => "data:x" }));
    expect(await writeSequence(frames, io)).toBe("/x/_export/f0.png");
    expect(most).toBeLessThanOrEqual(4);
    expect(io.linked).toEqual([["f9.png", "f10.png"], ["f9.png", "f11.png"]]);
  });

  it("fails when a frame cannot be drawn", async () => {
    await expect(writeSequence([{ name: "a", key: "1", draw: () => null }], memoryIo())).rejects.toThrow();
  });
});
