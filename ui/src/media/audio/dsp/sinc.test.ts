import { describe, expect, it } from "vitest";
import { PHASES, TAPS, firstTap, phaseOf, sincKernel } from "./sinc";

describe("sinc kernel", () => {
  it.each([
    [48000, 44100],
    [44100, 48000],
    [48000, 96000],
    [48000, 22050],
  ])("every phase sums to 1 (context %i, source %i)", (ctx, src) => {
    const k = sincKernel(ctx, src)!;
    expect(k).toHaveLength(PHASES * TAPS);
    for (let p = 0; p < PHASES; p++) {
      let sum = 0;
      for (let j = 0; j < TAPS; j++) sum += k[p * TAPS + j]!;
      expect(sum).toBeCloseTo(1, 5);
    }
  });

  it("equal rates use nearest samples (no kernel)", () => {
    expect(sincKernel(48000, 48000)).toBeNull();
  });

  it("phase 0 of an upsampling kernel hits the sample itself", () => {
    // Cut 1: the sinc is zero at every other integer distance.
    const k = sincKernel(48000, 44100)!;
    const row = Array.from(k.subarray(0, TAPS));
    expect(row[10 - firstTap(10)]).toBeCloseTo(1, 6);
    expect(row.filter((v) => Math.abs(v) > 1e-6)).toHaveLength(1);
    expect(firstTap(10.5)).toBe(3);
    expect(phaseOf(10.5)).toBe(128);
    expect(phaseOf(10.99999999)).toBe(PHASES - 1);
  });

  it("a downsampling kernel low-passes: a tone above the new Nyquist is attenuated", () => {
    const k = sincKernel(24000, 48000)!;
    const tone = (f: number) => {
      let peak = 0;
      for (let x = 20; x < 200; x += 0.37) {
        const row = phaseOf(x) * TAPS;
        const b = firstTap(x);
        let v = 0;
        for (let j = 0; j < TAPS; j++) v += Math.sin((2 * Math.PI * f * (b + j)) / 48000) * k[row + j]!;
        peak = Math.max(peak, Math.abs(v));
      }
      return peak;
    };
    expect(tone(1000)).toBeGreaterThan(0.9);
    expect(tone(20000)).toBeLessThan(0.2);
  });
});
