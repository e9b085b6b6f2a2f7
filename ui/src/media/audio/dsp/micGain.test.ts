import { describe, expect, it } from "vitest";
import { MIC_CEILING, MicGain } from "./micGain";

const SR = 48000;
const sine = (amp: number, n = SR) => Float32Array.from({ length: n }, (_, i) => amp * Math.sin((2 * Math.PI * 200 * i) / SR));

function run(g: MicGain, x: Float32Array): Float32Array {
  const out = new Float32Array(x.length);
  for (let at = 0; at < x.length; at += 128) g.run([x.subarray(at, at + 128)], [out.subarray(at, at + 128)], Math.min(128, x.length - at));
  return out;
}

const peak = (x: Float32Array, from = 0) => x.subarray(from).reduce((m, v) => Math.max(m, Math.abs(v)), 0);

describe("microphone gain", () => {
  it("holds a loud, boosted voice at −1 dBFS", () => {
    const out = run(new MicGain(SR, 20), sine(0.5));
    expect(peak(out)).toBeLessThanOrEqual(MIC_CEILING);
    // Settled, the limiter rides the ceiling rather than squashing far below it.
    expect(peak(out, SR / 2)).toBeGreaterThan(MIC_CEILING * 0.9);
  });

  it("applies the gain below the ceiling and passes through at 0 dB", () => {
    const x = sine(0.01);
    expect(peak(run(new MicGain(SR, 12), x), SR / 2)).toBeCloseTo(0.01 * Math.pow(10, 12 / 20), 3);
    expect(Array.from(run(new MicGain(SR, 0), x))).toEqual(Array.from(x));
  });

  it("recovers slowly after a peak and follows a new dB at once", () => {
    const g = new MicGain(SR, 10);
    const x = new Float32Array(SR);
    x.fill(0.9, 0, 4800);
    x.fill(0.05, 4800);
    const out = run(g, x);
    // Right after the peak the gain is still held down; 150 ms later most of it is back.
    expect(out[4810]!).toBeLessThan(0.05 * Math.pow(10, 10 / 20) * 0.5);
    expect(out[4800 + 0.6 * SR]!).toBeGreaterThan(0.05 * Math.pow(10, 10 / 20) * 0.95);
    g.setDb(0);
    const flat = run(g, sine(0.95, 256));
    expect(flat[10]).toBeCloseTo(sine(0.95, 256)[10]!, 6);
  });
});
