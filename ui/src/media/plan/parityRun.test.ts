import { describe, expect, it } from "vitest";
import { frameFromParts, splitPacked } from "../engine/compiledFrame";
import { FX_INPUT } from "../engine/webgl/compositor";
import { PASS, PassBuilder, lutPass } from "../fx";
import { nativeFrame } from "./parityRun";

const decode = (body: Uint8Array) => {
  const parts = splitPacked(body);
  if (!parts.ok) throw new Error(parts.error);
  const f = frameFromParts(parts.value);
  if (!f.ok) throw new Error(f.error);
  return f.value;
};

describe("the native column's frames", () => {
  it("read the input by its handle into the working target before the passes, in one ops segment", () => {
    const b = new PassBuilder(true);
    lutPass(b, 0, 0, [(v) => 255 - v, null, null, null]);
    const f = decode(nativeFrame(5, 3, b.passes)!);
    expect([f.w, f.h, f.stage8, f.segs.length, f.segs[0]!.kind]).toEqual([5, 3, true, 1, 0]);
    const [place, lookup] = f.segs[0]!.passes;
    expect([place!.kind, place!.handle, place!.outW, place!.outH, place!.uni[0]]).toEqual([PASS.place, FX_INPUT, 5, 3, 2]);
    expect(lookup!.kind).toBe(PASS.lut);
    expect(lookup!.table[10]).toBe(245);
  });

  it("is of the result's size when the packer grows it, the input placed at its own", () => {
    const b = new PassBuilder(true);
    lutPass(b, 0, 0, [(v) => 255 - v, null, null, null]);
    const f = decode(nativeFrame(5, 3, b.passes, { w: 9, h: 7 })!);
    const place = f.segs[0]!.passes[0]!;
    expect([f.w, f.h, place.outW, place.outH]).toEqual([9, 7, 5, 3]);
  });

  it("is none when the case draws nothing", () => {
    expect(nativeFrame(5, 3, [])).toBeNull();
  });
});
