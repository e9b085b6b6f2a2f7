import { describe, expect, it } from "vitest";
import type { ClipObject } from "../../../editor/timeline/clip";
import { gpuEffectDef, gpuEffectTypes } from "../defs";
import { packEffects } from "../pack";
import { PASS } from "../passes";
import { parityCases } from "../parity";
import { EFFECT_SHADER_KINDS, effectFragment } from "./index";

/** Kinds the engine composites with its own shaders. */
const ENGINE_KINDS: readonly number[] = [PASS.copy, PASS.down2, PASS.up, PASS.lut, PASS.blend, PASS.shift, PASS.yuv, PASS.place, PASS.rotate, PASS.conv, PASS.iirrows, PASS.iircols, PASS.iirout, PASS.swsh, PASS.swsv, PASS.mblur];

describe("effect shader sources", () => {
  it("exist for every kind the packers write that the engine does not composite itself", () => {
    const image = { w: 64, h: 36, data: new Uint8Array(64 * 36 * 4) };
    const seen = new Set<number>();
    for (const type of gpuEffectTypes())
      for (const fx of [...parityCases(type), { strokes: [{ tool: "brush" }, { tool: "clone", dx: 2, dy: 1 }] }]) {
        const images = Object.fromEntries([[0, image]]);
        const r = packEffects([{ type, ...fx } as ClipObject], { w: 64, h: 36, stage8: true, compute: false, images });
        r.passes.forEach((p) => seen.add(p.kind));
      }
    for (const kind of seen) expect(EFFECT_SHADER_KINDS.includes(kind) || ENGINE_KINDS.includes(kind)).toBe(true);
    expect(gpuEffectDef("mosaic")).not.toBeNull();
    expect([...seen].filter((k) => EFFECT_SHADER_KINDS.includes(k)).length).toBeGreaterThan(10);
  });

  it("are whole GLSL ES 3.00 fragment programs with one entry, and none for the engine's own kinds", () => {
    for (const kind of EFFECT_SHADER_KINDS) {
      const src = effectFragment(kind)!;
      expect(src.startsWith("#version 300 es")).toBe(true);
      expect(src.match(/void main\(\)/g)!.length).toBe(1);
      expect(/vec4 fx2?\(/.test(src)).toBe(true);
      expect(src).not.toMatch(/\bround\(/);
    }
    expect(effectFragment(PASS.blend)).toBeNull();
  });
});
