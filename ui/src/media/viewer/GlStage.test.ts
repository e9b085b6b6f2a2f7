import { describe, expect, it } from "vitest";
import { PASS, PLACE_MODE } from "../fx";
import { needsGlStage, stageFrame } from "./GlStage";

type Fx = { type: string; on?: boolean; [k: string]: unknown };
const clip = (effects: Fx[], fxOff = false) => ({ effects, fxOff }) as never;

describe("the WebGL stage of the page-element path", () => {
  it.each([
    ["a mosaic, which has no page filter", [{ type: "mosaic", size: 8 }], false, true],
    ["a key beside a page-filter effect", [{ type: "invert" }, { type: "key" }], false, true],
    ["only page-filter effects", [{ type: "invert" }], false, false],
    ["a switched-off mosaic", [{ type: "mosaic", on: false }], false, false],
    ["a mosaic with the clip's effects off", [{ type: "mosaic" }], true, false],
    ["no effects", [], false, false],
  ] as const)("%s", (_name, effects, off, want) => {
    expect(needsGlStage(clip([...effects], off))).toBe(want);
  });

  // An SVG page filter is not applied to a video's frames here; a CSS one is.
  it.each([
    ["a fill (an SVG filter) on a video", [{ type: "fill", color: "#ff0000" }], "video", true],
    ["the same fill on a picture", [{ type: "fill", color: "#ff0000" }], "image", false],
    ["levels on a video", [{ type: "levels", inW: 0.5 }], "video", true],
    ["an invert (a CSS filter) on a video", [{ type: "invert" }], "video", false],
  ] as const)("%s", (_name, effects, picture, want) => {
    expect(needsGlStage(clip([...effects]), picture)).toBe(want);
  });

  it("copies the clip's picture in by its handle, then runs every enabled effect in list order", () => {
    const f = stageFrame(clip([{ type: "invert" }, { type: "mosaic", size: 8 }]), 40, 30, 0, 0);
    const meta = f.parts.meta;
    expect(f.unknown).toEqual([]);
    expect([f.w, f.h]).toEqual([40, 30]);
    // Header: 11 words, then the segment's 9; each pass has 11 words: kind first, the handle last.
    const passes = meta[19]!;
    const kinds = Array.from({ length: passes }, (_, i) => meta[20 + i * 11]!);
    expect(kinds[0]).toBe(PASS.place);
    expect(meta[20 + 10]).toBe(1);
    expect(f.parts.uni[0]).toBe(PLACE_MODE.into);
    expect(kinds.slice(1)).toContain(PASS.lut);
    expect(kinds.slice(1)).toContain(PASS.pixsum);
    expect(kinds.indexOf(PASS.lut)).toBeLessThan(kinds.indexOf(PASS.pixsum));
  });
});
