import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import fixture from "./fixtures/noiseGrey.json";
import { md5 } from "./md5";
import { NOISE_BLOCK, NOISE_ROWS, NOISE_VALUES, advanceNoise, noiseAt, noiseComponent, settleAveraged } from "./noise";
import { gpuEffectDef } from "./defs";
import { SHADER } from "./passes";
import type { ShaderPack } from "./packTypes";

describe("md5", () => {
  it("matches the standard digest across block boundaries", () => {
    for (const n of [0, 16, 55, 56, 64, 100]) {
      const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) & 255);
      expect(Buffer.from(md5(bytes)).toString("hex")).toBe(createHash("md5").update(bytes).digest("hex"));
    }
  });
});

describe("grain generator", () => {
  const frames = (seed: string) => Buffer.from((fixture.frames as Record<string, string>)[seed]!, "base64");

  it.each([1013, 123457])("gives the encoder's noise of a grey frame, two frames in a row, for seed %i", (seed) => {
    const { w, h, strength } = fixture;
    const comps = [0, 1, 2, 3].map((c) => noiseComponent(seed, c, strength));
    const bytes = frames(String(seed));
    // The filter works on planes green, blue, red, alpha.
    const plane = [2, 0, 1, 3];
    for (let f = 0; f < 2; f++) {
      comps.forEach(advanceNoise);
      const got: number[] = [];
      for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++) for (let c = 0; c < 4; c++) got.push(noiseAt(comps[plane[c]!]!, c === 3 ? 255 : 128, x, y));
      expect(got).toEqual([...bytes.subarray(f * w * h * 4, (f + 1) * w * h * 4)]);
    }
  });

  it("keeps uniform values within ±strength/2 and a third of that when averaged", () => {
    const plain = noiseComponent(7, 0, 30, { uniform: true });
    const avg = noiseComponent(7, 0, 30, { uniform: true, averaged: true });
    expect(Math.min(...plain.noise)).toBeGreaterThanOrEqual(-15);
    expect(Math.max(...plain.noise)).toBeLessThan(15);
    expect(Math.max(...avg.noise.map(Math.abs))).toBeLessThanOrEqual(5);
    expect(plain.noise.length).toBe(NOISE_VALUES);
  });

  it("replaces the averaged offset of slot shift mod 3 from the second 4096-pixel piece and after a frame", () => {
    const c = noiseComponent(5, 0, 20, { averaged: true });
    advanceNoise(c);
    const shift = c.shift[0]!;
    const before = [...c.prev.subarray(0, 3)];
    const sum = (s: number[], x: number) => s.reduce((a, o) => a + c.noise[o + (x % NOISE_ROWS)]!, 0);
    const expectAt = (s: number[], x: number) => (100 + ((sum(s, x) * 100) >> 7)) & 255;
    const moved = [...before];
    moved[shift % 3] = shift;
    expect(noiseAt(c, 100, 5, 0)).toBe(expectAt(before, 5));
    expect(noiseAt(c, 100, 4096 + 5, 0)).toBe(expectAt(moved, 4096 + 5));
    settleAveraged(c, 1);
    expect([...c.prev.subarray(0, 3)]).toEqual(moved);
  });
});

describe("grain pass", () => {
  const pack = (fx: Record<string, unknown>, o: { export?: boolean; frame?: number } = {}) =>
    gpuEffectDef("noise")!.pack({ type: "noise", ...fx }, { w: 48, h: 4, stage8: true, compute: false, ...o }) as ShaderPack | null;

  it("draws nothing at strength 0 and packs one block per component", () => {
    expect(pack({ amount: 0 })).toBeNull();
    const p = pack({ amount: 0.14 })!;
    expect(p.kind).toBe(SHADER.noise);
    expect(p.table!.length).toBeGreaterThanOrEqual(4 * NOISE_BLOCK);
    expect(p.table!.length % 33).toBe(0);
    expect(p.u[1]).toEqual([1, 1, 1, 1]);
    const ref = noiseComponent(1013, 2, 14);
    advanceNoise(ref);
    expect([...p.table!.subarray(2 * NOISE_BLOCK, 2 * NOISE_BLOCK + 5)]).toEqual([...ref.noise.subarray(0, 5)]);
    expect([...p.table!.subarray(2 * NOISE_BLOCK + NOISE_VALUES, 2 * NOISE_BLOCK + NOISE_VALUES + 3)]).toEqual([...ref.shift.subarray(0, 3)]);
  });

  it("makes grey grain of one component on red, green and blue with the export switch and colour off, and steps shifts per frame", () => {
    const grey = pack({ amount: 0.2 }, { export: true })!;
    expect(grey.u[1]).toEqual([1, 1, 1, 0]);
    expect(grey.u[2]).toEqual([0, 1, 0, 0]);
    expect(pack({ amount: 0.2, color: true }, { export: true })!.u[2]).toEqual([0, 0, 0, 0]);
    const f0 = pack({ amount: 0.2 }, { frame: 0 })!.table!.slice(NOISE_VALUES, NOISE_VALUES + 16);
    const f3 = pack({ amount: 0.2 }, { frame: 3 })!.table!.slice(NOISE_VALUES, NOISE_VALUES + 16);
    const ref = noiseComponent(1013, 0, 20);
    for (let i = 0; i < 4; i++) advanceNoise(ref);
    expect([...f3]).toEqual([...ref.shift.subarray(0, 16)]);
    expect([...f3]).not.toEqual([...f0]);
  });
});
