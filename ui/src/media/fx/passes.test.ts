import { describe, expect, it } from "vitest";
import { BLEND_OPERATION, BLEND_MODE_IDS } from "../../montage/effects/blend";
import { blendUniforms, convKernel, intSin, lutTable, mblurPass, placeAffine, rotateUniforms } from "./layouts";
import { BLEND_OP, COPY_MODE, PASS, PassBuilder, ROUNDING, STAGE8_FLOAT, layerBlendOp } from "./passes";

describe("pass builder", () => {
  it("numbers slots from 1 and writes uniforms by vec4 index, with the 8-bit mark only in that stage", () => {
    for (const stage8 of [false, true]) {
      const b = new PassBuilder(stage8);
      expect([b.slot(), b.slot()]).toEqual([1, 2]);
      const p = b.pass(PASS.lut, { 0: [1, 2, 3, 4], 2: [9] }, { src: 1, dst: 2, w: 5, h: 6, table: [7, 8] });
      expect([...p.u.slice(0, 4)]).toEqual([1, 2, 3, 4]);
      expect(p.u[8]).toBe(9);
      expect(p.u[STAGE8_FLOAT]).toBe(stage8 ? 1 : 0);
      expect([p.src, p.aux, p.dst, p.img, p.w, p.h]).toEqual([1, 0, 2, 0, 5, 6]);
      expect([...p.table!]).toEqual([7, 8]);
      expect(p.u.length).toBe(44);
    }
  });

  it("writes a copy as [mode, rounding] and keeps the passes in order", () => {
    const b = new PassBuilder(false);
    b.copy(0, 1);
    b.copy(1, 0, COPY_MODE.unpremultiply, ROUNDING.trunc);
    expect(b.passes.map((p) => [p.kind, p.u[0], p.u[1], p.src, p.dst])).toEqual([
      [PASS.copy, 0, 0, 0, 1],
      [PASS.copy, 2, 2, 1, 0],
    ]);
  });
});

describe("blend operations", () => {
  it("map every layer blend mode of the registry to its own operation", () => {
    const ops = BLEND_MODE_IDS.map((id) => layerBlendOp(BLEND_OPERATION[id]));
    expect(new Set(ops).size).toBe(BLEND_MODE_IDS.length);
    expect(layerBlendOp("color-burn")).toBe(BLEND_OP.normal);
    expect(layerBlendOp(BLEND_OPERATION["color-burn"])).toBe(BLEND_OP.burn);
  });

  it("use the second input's alpha except for over, alphamerge and pickmask", () => {
    const second = (op: number) => blendUniforms(op)[0]![1];
    expect([BLEND_OP.over, BLEND_OP.alphamerge, BLEND_OP.pickmask].map(second)).toEqual([0, 0, 0]);
    expect([BLEND_OP.screen, BLEND_OP.multiply, BLEND_OP.normal].map(second)).toEqual([1, 1, 1]);
    expect(blendUniforms(BLEND_OP.screen, { final: true })[0]![3]).toBe(1);
  });
});

describe("uniform layouts", () => {
  it("truncates lookup tables to whole codes only in the 8-bit stage and leaves channels without a function unchanged", () => {
    const f = (v: number) => v * 0.35;
    const t8 = lutTable([f, null, null, null], true);
    const tf = lutTable([f, null, null, null], false);
    expect([t8[10], tf[10]]).toEqual([3, Math.fround(3.5)]);
    expect(t8[256 + 200]).toBe(200);
  });

  it("places through an affine with the alpha factor flagged only when given", () => {
    expect(placeAffine([1, 0, 0, 1, 5, 6])[2]).toEqual([5, 6, 1, 0]);
    expect(placeAffine([1, 0, 0, 1, 5, 6], { alphaMul: 0.5, nearest: true })).toMatchObject({ 2: [5, 6, 0.5, 1], 3: [1, 0, 0, 0] });
  });

  it("writes the rotation with the encoder's integer sine in 16.16 units and the origin split into words", () => {
    expect([0, 0.5, 1, 2, -0.5, Math.PI].map((a) => intSin(BigInt(Math.trunc(a * 2 ** 20))) / 65536).every((v, i) => Math.abs(v - Math.sin([0, 0.5, 1, 2, -0.5, Math.PI][i]!)) < 1e-4)).toBe(true);
    expect(intSin(0n)).toBe(0);
    const u = rotateUniforms(Math.PI / 2, 10, 20, 65536 * 3 + 7, -1);
    expect(Math.abs(u[0]![0]!)).toBeLessThanOrEqual(2);
    expect(Math.abs(u[0]![1]! - 65536)).toBeLessThanOrEqual(2);
    expect(u[0]!.slice(2)).toEqual([10, 20]);
    expect(u[1]).toEqual([3, 7, -1, 65535]);
  });

  it("keeps a normalised symmetric kernel and six numbers per motion-blur subframe", () => {
    const k = convKernel(2);
    expect(k.length).toBe(7);
    expect(k[0]! + 2 * [...k.slice(1)].reduce((a, b) => a + b, 0)).toBeCloseTo(1, 6);
    const m = mblurPass([[1, 0, 0, 1, 0, 0], [1, 0, 0, 1, 2, 0]], { accumulate: { first: true } });
    expect(m.table.length).toBe(12);
    expect(m.u[0]![0]).toBe(2);
    expect(m.u[1]).toEqual([0, 0, 1, 0.5]);
  });
});
