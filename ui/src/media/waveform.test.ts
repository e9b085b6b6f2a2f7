import { describe, expect, it } from "vitest";
import { band, BoundedCache, bucketing, columns, peaksKey, wavePaths } from "./waveform";

describe("waveform", () => {
  it.each([
    [20000, 7200, 0, 7200, 100, 512],
    [64, 3, 0, 3, 400, 1],
    [200, 10, 2, 4, 10, 8],
  ])("buckets %s peaks of %s s (in %s, out %s) at %s px in steps of %s", (n, dur, a, b, w, step) => {
    expect(bucketing(n, dur, a, b, w).step).toBe(step);
  });

  it("takes each column's maximum at its centre time", () => {
    const peaks = [0.1, 0.5, 0.2, 0.9, 0.3, 0.3, 0.4, 0.0];
    const b = bucketing(peaks.length, 4, 0, 4, 2);
    expect(b.step).toBe(8);
    const few = bucketing(peaks.length, 4, 0, 4, 4);
    expect(Array.from(columns(peaks, few))).toEqual([1, 0.9, 3, 0.4].map((v) => Math.fround(v)));
  });

  it.each([
    [20, 10, 9.5],
    [36, 24.5, 8.075],
    [80, 46.5, 28.975],
  ])("a clip %s px tall has its band centred at %s with amplitude %s", (h, mid, amp) => {
    const b = band(h);
    expect(b.mid).toBe(mid);
    expect(b.amp).toBeCloseTo(amp, 9);
  });

  it("draws bars and an envelope to 0.1 px with a minimum half-height", () => {
    const p = wavePaths(Float32Array.from([0.5, 0, 1.5, 1]), 0, 2, 100, 20);
    expect(p.bars).toBe("M25 9.5V10.5M75 0.5V19.5");
    expect(p.envelope).toBe("M25 9.5L75 0.5L75 19.5L25 10.5Z");
    expect(p.bar).toBe(3);
  });

  it("keys peaks by length and FNV-1a of their float bits, and bounded caches drop the oldest", () => {
    expect(peaksKey([])).toBe(`0:${(2166136261).toString(36)}`);
    expect(peaksKey([0.5, 1])).not.toBe(peaksKey([1, 0.5]));
    const c = new BoundedCache<number>(2);
    c.set("a", 1);
    c.set("b", 2);
    c.set("c", 3);
    expect([c.get("a"), c.get("b"), c.get("c")]).toEqual([undefined, 2, 3]);
  });
});
