import { describe, expect, it } from "vitest";
import { nextLevel } from "./shellHeader";

describe("the header's compaction", () => {
  it.each<[string, number, boolean, number, number[], number]>([
    ["steps up while it overflows", 0, true, 900, [], 1],
    ["stops at the last level", 4, true, 300, [1, 1, 1, 1], 4],
    ["stays while the width has not grown past the step", 2, false, 810, [900, 820], 2],
    ["steps back once there is room", 2, false, 860, [900, 820], 1],
    ["level 0 never steps down", 0, false, 2000, [], 0],
  ])("%s", (_name, level, overflows, width, steppedAt, expected) => {
    expect(nextLevel(level, overflows, width, steppedAt)).toBe(expected);
  });
});
