import { describe, expect, it } from "vitest";
import { frameFromParts, splitPacked } from "../engine/compiledFrame";
import { PASS, PLACE_MODE } from "../fx";
import { serialiseFrame } from "../plan/pack";
import { needsGlStage, stageFrame, stagePlacement } from "./GlStage";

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

  describe("with effects that spread past the picture", () => {
    // A shadow 6 right and 4 up with a blur of 6: a margin of ceil(3 × 3 + 6 + 4) + 1 = 20, by which its packer
    // grows the frame once more; the mosaic spreads nothing.
    const spreading = clip([{ type: "shadow", x: 6, y: -4, blur: 6, opacity: 0.7 }, { type: "mosaic", size: 8 }]);
    const decoded = () => {
      const f = stageFrame(spreading, 40, 30, 0, 0);
      const parts = splitPacked(serialiseFrame(f.parts));
      if (!parts.ok) throw new Error(parts.error);
      const frame = frameFromParts(parts.value);
      if (!frame.ok) throw new Error(frame.error);
      return { f, frame: frame.value };
    };

    it("places the picture in the middle of a frame grown by the spread, which the shadow grows again", () => {
      const { f, frame } = decoded();
      expect(f.pad).toBe(20);
      const place = frame.segs[0]!.passes[0]!;
      expect([place.kind, place.outW, place.outH, ...place.uni.slice(0, 4)]).toEqual([PASS.place, 80, 70, PLACE_MODE.into, 0, 20, 20]);
      expect([f.w, f.h, frame.w, frame.h]).toEqual([120, 110, 120, 110]);
    });

    // Where object-fit: contain shows a picture of size `s` in a box.
    const contained = (box: { left: number; top: number; width: number; height: number }, s: { w: number; h: number }) => {
      const k = Math.min(box.width / s.w, box.height / s.h);
      return { left: box.left + (box.width - s.w * k) / 2, top: box.top + (box.height - s.h * k) / 2, k };
    };

    it.each([
      ["a box of the picture's shape", { w: 200, h: 150 }],
      ["a taller box, the picture letterboxed", { w: 200, h: 200 }],
      ["a wider box", { w: 300, h: 150 }],
    ])("keeps the picture where the element shows it, at its scale: %s", (_name, box) => {
      const { f } = decoded();
      const picture = { w: 40, h: 30 };
      const shown = contained({ left: 0, top: 0, width: box.w, height: box.h }, picture);
      const canvas = contained(stagePlacement(box, picture, f), f);
      expect(canvas.k).toBeCloseTo(shown.k, 9);
      // The picture lies 40 pixels in from the frame's left and top edges: the spread and the shadow's margin.
      expect(canvas.left + 40 * canvas.k).toBeCloseTo(shown.left, 9);
      expect(canvas.top + 40 * canvas.k).toBeCloseTo(shown.top, 9);
    });
  });
});
