import { describe, expect, it } from "vitest";
import { channelFilter, channelMatrix, exposureFactor } from "./channel";

describe("channel and exposure", () => {
  it.each([
    ["rgb", 0, ""],
    ["rgb", 1, "brightness(2)"],
    ["g", 0, "url(#m)"],
    ["alpha", -1, "url(#m) brightness(0.5)"],
    ["r", 1 / 3, "url(#m) brightness(1.26)"],
  ] as const)("%s at %s stops filters as %j", (ch, e, want) => {
    expect(channelFilter(ch, e, "m")).toBe(want);
  });

  it("copies the one channel to red, green and blue and keeps the picture opaque", () => {
    expect(channelMatrix("g")).toBe("0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 0 0 0 1");
    expect(channelMatrix("alpha")).toBe("0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 0 1");
    expect(channelMatrix("rgb")).toBeNull();
    expect(exposureFactor(Number.NaN)).toBeNull();
  });
});
