import { describe, expect, it } from "vitest";
import encoder from "./fixtures/encoder.json";
import { RGB2YUV, scaleFilter, scaleRef, scalerPasses, scalerPlan, yuvToRgbCoeffs } from "./scaler";

const bytes = (b64: string) => new Uint8Array(Buffer.from(b64, "base64"));

function crop(data: Uint8Array, w: number, cw: number, ch: number): Uint8Array {
  const out = new Uint8Array(cw * ch * 4);
  for (let y = 0; y < ch; y++) out.set(data.subarray(y * w * 4, (y * w + cw) * 4), y * cw * 4);
  return out;
}

describe("scaler filters", () => {
  it("keep one tap per pixel when unscaled, padded to the alignment and moved inside the row at the end", () => {
    const f = scaleFilter(6, 6, 1 << 14, 4);
    expect(f.size).toBe(4);
    expect([...f.pos]).toEqual([0, 1, 2, 2, 2, 2]);
    expect([...f.coeff.subarray(0, 4)]).toEqual([16384, 0, 0, 0]);
    expect([...f.coeff.subarray(20, 24)]).toEqual([0, 0, 0, 16384]);
  });

  it("sum every row to the scaler's unit and keep positions inside the source", () => {
    for (const [src, dst, one, align] of [[17, 8, 1 << 14, 4], [9, 20, 1 << 12, 2], [1920, 640, 1 << 14, 4]] as const) {
      const f = scaleFilter(src, dst, one, align);
      expect(f.size % align).toBe(0);
      for (let i = 0; i < dst; i++) {
        expect([...f.coeff.subarray(i * f.size, (i + 1) * f.size)].reduce((a, b) => a + b, 0)).toBe(one);
        expect(f.pos[i]! + f.size).toBeLessThanOrEqual(Math.max(src, f.size));
        if (i) expect(f.pos[i]!).toBeGreaterThanOrEqual(f.pos[i - 1]!);
      }
    }
  });

  it("use the scaler's BT.601 rows and studio-range inverse coefficients", () => {
    expect(RGB2YUV).toEqual({ y: [8414, 16519, 3208], u: [-4865, -9528, 14392], v: [14392, -12061, -2332] });
    expect(yuvToRgbCoeffs()).toEqual({ yc: 9539, yo: 8192, v2r: 13075, v2g: -6660, u2g: -3209, u2b: 16525 });
  });

  it("are computed once per size pair and written as [pos, coefficients] rows", () => {
    const plan = scalerPlan(16, 8, 7, 3);
    expect(scalerPlan(16, 8, 7, 3)).toBe(plan);
    expect(plan.half).toBe(true);
    const p = scalerPasses(plan);
    expect(p.swsh.u[0]).toEqual([plan.hLum.size, plan.hChr.size, 1, 7 * (plan.hLum.size + 1)]);
    expect(p.swsh.table.length).toBe(7 * (plan.hLum.size + 1) + 7 * (plan.hChr.size + 1));
    expect(p.swsh.table[plan.hLum.size + 1]).toBe(plan.hLum.pos[1]);
    expect([p.swsv.u[0], p.swsv.w, p.swsv.h, p.swsv.table.length]).toEqual([[plan.v.size, 8, 0, 0], 7, 3, 3 * (plan.v.size + 1)]);
  });
});

describe("scaling against the encoder", () => {
  it.each(encoder.scales.map((s) => [`${s.input} ${s.crop.join("x")} → ${s.to.join("x")}`, s] as const))("%s", (_n, s) => {
    const [cw, ch] = s.crop as [number, number];
    const [dw, dh] = s.to as [number, number];
    const src = crop(bytes((encoder.inputs as Record<string, string>)[s.input]!), encoder.w, cw, ch);
    const got = scaleRef({ w: cw, h: ch, data: src }, scalerPlan(cw, ch, dw, dh));
    const want = bytes(s.out);
    // At an odd width the encoder's last chroma pair reads past the row; those two columns are left out.
    const skip = cw % 2 && dw <= cw >> 1 ? 2 : 0;
    for (let i = 0; i < got.length; i++) if ((i >> 2) % dw < dw - skip) expect([i, got[i]]).toEqual([i, want[i]]);
  });
});
