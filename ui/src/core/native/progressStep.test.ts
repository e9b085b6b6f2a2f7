import { describe, expect, it } from "vitest";
import { progressPacer, progressStep } from "./progressStep";

describe("progress steps", () => {
  it.each([
    [0.123, 0.12],
    [0.126, 0.13],
    [1.7, 1],
    [-0.2, 0],
    [Number.NaN, -1],
    [Number.POSITIVE_INFINITY, -1],
  ])("%s is shown as %s", (ratio, step) => expect(progressStep(ratio)).toBe(step));

  it("draws the first step at once, a new one only after the gap, and never the same one twice", () => {
    let now = 0;
    const pace = progressPacer(1000, () => now);
    const seen = [
      [0, 0.5],
      [300, 0.6],
      [1000, 0.503],
      [1100, 0.7],
      [5000, 0.7],
      [5001, 0.701],
    ].map(([t, r]) => ((now = t!), pace(r!)));
    expect(seen).toEqual([0.5, null, null, 0.7, null, null]);
  });
});
