import { describe, expect, it } from "vitest";
import { scissorOf } from "./boardDeep";

describe("a part's clip in the float target", () => {
  const req = { box: { x: 100, y: 50, w: 200, h: 100 }, w: 400, h: 200 };
  it.each<[string, { x: number; y: number; w: number; h: number } | null, [number, number, number, number] | null]>([
    ["none", null, null],
    // The GL counts rows from the bottom: a clip at the box's top lies at the target's top rows.
    ["the top left quarter", { x: 100, y: 50, w: 100, h: 50 }, [0, 100, 200, 100]],
    ["the bottom right quarter", { x: 200, y: 100, w: 100, h: 50 }, [200, 0, 200, 100]],
    ["a frame larger than the box", { x: 0, y: 0, w: 1000, h: 1000 }, [0, 0, 400, 200]],
  ])("%s", (_what, clip, want) => {
    expect(scissorOf(clip, req)).toEqual(want);
  });

  it("leaves nothing to draw for a frame outside the box", () => {
    const cut = scissorOf({ x: 400, y: 50, w: 10, h: 10 }, req)!;
    expect(cut[2] * cut[3]).toBe(0);
  });
});
