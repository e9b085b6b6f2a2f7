// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import type { ClipObject } from "../../montage/clip";
import { fragmentSource } from "../engine/webgl/glsl";
import { gpuEffectTypes, packEffects, parityCases } from "./index";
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

describe("the passes the packers write", () => {
  it("are all kinds the WebGL2 engine compiles from the native shader texts, or the compute blur it refuses", () => {
    const image = { w: 64, h: 36, data: new Uint8Array(64 * 36 * 4) };
    const seen = new Set<number>();
    for (const compute of [false, true])
      for (const type of gpuEffectTypes())
        for (const fx of [...parityCases(type), { sigma: 200, radius: 90 }, { strokes: [{ tool: "brush" }, { tool: "clone", dx: 2, dy: 1 }] }]) {
          const r = packEffects([{ ...fx, type } as ClipObject], { w: 64, h: 36, stage8: true, compute, images: { 0: image } });
          r.passes.forEach((p) => seen.add(p.kind));
        }
    const compiled = [...seen].filter((k) => fragmentSource(k) !== null);
    expect([...seen].filter((k) => fragmentSource(k) === null).sort()).toEqual([PASS.iirrows, PASS.iircols, PASS.iirout]);
    // The mip and scan blurs, the colour kinds and the family kinds all reached.
    for (const k of [PASS.down2, PASS.up, PASS.scan, PASS.fir, PASS.pixsum, PASS.key, SHADER.color, SHADER.noise]) expect(compiled).toContain(k);
  });
});
