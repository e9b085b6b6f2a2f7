import { describe, expect, it } from "vitest";
import { HeldFrames } from "./heldFrames";

const frame = (name: string) => ({ name }) as unknown as VideoFrame;
const named = (fs: VideoFrame[]) => fs.map((f) => (f as unknown as { name: string }).name);

describe("held frames", () => {
  it("closes a frame put again under its key and the oldest past the bound; a taken frame is the caller's", () => {
    const closed: VideoFrame[] = [];
    const held = new HeldFrames((f) => closed.push(f), 3);
    held.put("a|1", "a", 1, frame("1"));
    held.put("a|1", "a", 1, frame("1 again"));
    held.put("a|2", "a", 2, frame("2"));
    held.put("a|3", "a", 3, frame("3"));
    held.put("a|4", "a", 4, frame("4"));
    expect(named(closed)).toEqual(["1", "1 again"]);
    expect(named([held.take("a|3")!])).toEqual(["3"]);
    expect(held.take("a|3")).toBeUndefined();
    held.clear();
    expect(named(closed)).toEqual(["1", "1 again", "2", "4"]);
    expect(held.size).toBe(0);
  });

  it("finds the latest earlier frame of a file within reach and closes those left behind", () => {
    const closed: VideoFrame[] = [];
    const held = new HeldFrames((f) => closed.push(f));
    for (const p of [3, 5, 6, 9]) held.put(`a|${p}`, "a", p, frame(`a${p}`));
    held.put("b|8", "b", 8, frame("b8"));
    expect([held.latestBefore("a", 9, 3), held.latestBefore("a", 10, 3), held.latestBefore("a", 13, 3), held.latestBefore("b", 9, 3)]).toEqual([6, 9, undefined, 8]);
    held.closeBefore("a", 9, 3);
    expect(named(closed)).toEqual(["a3", "a5"]);
    expect(held.size).toBe(3);
  });
});
