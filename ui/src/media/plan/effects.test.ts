import { describe, expect, it } from "vitest";
import { effectDef, registerEffect } from "../../montage/effects/registry";
import { COPY_MODE, PASS, PassBuilder, SHADER, type Pass } from "../fx";
import { runEffects, type EffectContext } from "./effects";
import { packFrame } from "./pack";
import { SEG } from "./types";

// The planner's effect run over the kit's real packers.

const ctx = (over: Partial<EffectContext> = {}): EffectContext => ({ t: 0, frame: 0, fix: false, compute: false, images: {}, mask: null, premul: false, ...over });

function run(effects: Record<string, unknown>[], over: Partial<EffectContext> = {}) {
  const b = new PassBuilder(true);
  const r = runEffects(b, { effects: effects.map((fx, i) => ({ id: `e${i}`, ...fx })) } as never, 64, 36, ctx(over));
  return { ...r, passes: b.passes };
}

const copies = (passes: Pass[]) => passes.filter((p) => p.kind === PASS.copy).map((p) => p.u[0]);

describe("effects run through the kit's packers", () => {
  it("passes an uploaded effect image on as the handle the pass reads, with no bytes of its own", () => {
    const r = run([{ type: "vignette" }], { images: { 0: { handle: 0x7f00_0011, w: 64, h: 36 } } });
    expect(r.error).toBeNull();
    expect(r.passes).toHaveLength(1);
    expect(r.passes[0]).toMatchObject({ handle: 0x7f00_0011, image: null });
    const packed = packFrame({ w: 64, h: 36, segs: [{ kind: SEG.ops, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes: r.passes }], bg: [0, 0, 0, 0], stage8: true, precision: 0, linear: false, frame: 0 });
    expect(packed.images.length).toBe(0);
  });

  it("keeps the index of each effect for its image, colour effects first", () => {
    const img = { w: 2, h: 2, data: new Uint8Array(16) };
    const r = run([{ type: "invert" }, { type: "color", exposure: 0.5 }, { type: "vignette" }], { images: { 2: img } });
    expect(r.error).toBeNull();
    // The colour shader, then the invert's lookup, then the vignette with its own image.
    expect(r.passes.map((p) => p.kind)).toEqual([SHADER.color, PASS.lut, SHADER.vignette]);
    expect(r.passes[2]!.image).toBe(img);
  });

  it.each([
    ["a masked blur takes premultiplied input and hands back straight alpha", { premul: true }, [COPY_MODE.plain, COPY_MODE.premultiply, COPY_MODE.plain, COPY_MODE.unpremultiply]],
    ["an unmasked blur is run as it is", { premul: false }, []],
  ] as const)("%s", (_name, over, wanted) => {
    const r = run([{ type: "blur", sigma: 3 }], over);
    expect(r.error).toBeNull();
    const all = copies(r.passes);
    // The wrapping copies are the first two and the last two passes.
    const ends = r.passes.length > 4 ? [...r.passes.slice(0, 2), ...r.passes.slice(-2)] : [];
    if (wanted.length) expect(ends.map((p) => [p.kind, p.u[0]])).toEqual(wanted.map((m) => [PASS.copy, m]));
    else expect(all).not.toContain(COPY_MODE.premultiply);
  });

  it("names a drawn type the kit cannot pack", () => {
    registerEffect({ ...effectDef("invert")!, type: "kitless" });
    const r = run([{ type: "kitless" }]);
    expect(r.error).toBe("fx-unpacked: kitless");
  });
});
