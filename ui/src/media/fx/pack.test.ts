import { describe, expect, it } from "vitest";
import { packEffects } from "./index";
import { BLEND_OP, PASS, SHADER, STAGE8_FLOAT } from "./passes";


describe("packing an effect list", () => {
  const image = { w: 10, h: 5, data: new Uint8Array(200) };

  it("packs in list order, gives each effect the image of its own index and reports unknown types", () => {
    const r = packEffects([{ type: "invert" }, { type: "bogus" }, { type: "leaks" }, { type: "xslider" }, { type: "levels", on: false, gamma: 2 }, { type: "levels", gamma: 2 }], { w: 10, h: 5, stage8: true, compute: false, images: { 2: image } });
    // The control at index 3 draws nothing and is not reported; the leaks at index 2 got its image.
    expect(r.unknown).toEqual(["bogus"]);
    expect(r.passes.map((p) => p.kind)).toEqual([PASS.lut, PASS.blend, SHADER.levels]);
    expect(r.passes[1]!.u[0]).toBe(BLEND_OP.screen);
    expect(r.passes[1]!.image).toBe(image);
    expect(r.passes.every((p) => p.u[STAGE8_FLOAT] === 1)).toBe(true);
  });

  it("hands a grown working size to the next packer", () => {
    const r = packEffects([{ type: "shadow", blur: 0, x: 0, y: 0 }, { type: "mosaic", size: 4 }], { w: 10, h: 5, stage8: false, compute: false });
    // Margin ceil(0) + 1 = 1 on every side.
    expect([r.w, r.h]).toEqual([12, 7]);
    const [sum, fill] = r.passes.slice(-2);
    expect([sum!.w, sum!.h, fill!.w, fill!.h]).toEqual([3, 2, 12, 7]);
  });

  it("skips effects that draw nothing and answers the size unchanged", () => {
    expect(packEffects([{ type: "sharpen", amount: 0 }], { w: 4, h: 4, stage8: false, compute: false })).toEqual({ passes: [], unknown: [], w: 4, h: 4 });
  });
});
