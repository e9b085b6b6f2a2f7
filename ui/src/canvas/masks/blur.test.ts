import { describe, expect, it } from "vitest";
import { blurPadding, boxWidths, softwareBlur, type Pixels } from "./blur";

function picture(w: number, h: number, paint: (x: number, y: number) => [number, number, number, number]): Pixels {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) data.set(paint(x, y), 4 * (y * w + x));
  return { data, width: w, height: h };
}

const alphaAt = (p: Pixels, x: number, y: number) => p.data[4 * (y * p.width + x) + 3]! / 255;

/** The standard normal distribution function. */
function phi(z: number): number {
  // Abramowitz and Stegun 7.1.26, good to 1.5e-7.
  const t = 1 / (1 + 0.3275911 * (Math.abs(z) / Math.SQRT2));
  const erf = 1 - t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) * Math.exp(-(z * z) / 2);
  return z >= 0 ? (1 + erf) / 2 : (1 - erf) / 2;
}

describe("softwareBlur", () => {
  it.each([
    ["a true Gaussian", 1.5, 0.02],
    ["three box blurs", 4, 0.03],
    ["box blurs of a shrunk copy", 12, 0.04],
  ])("blurs an edge like a Gaussian by %s (radius %s)", (_, radius, tolerance) => {
    const w = 160;
    const h = 120;
    const src = picture(w, h, (x) => (x < w / 2 ? [255, 255, 255, 255] : [0, 0, 0, 0]));
    const out = softwareBlur(src, radius);
    const pad = blurPadding(radius);
    expect([out.width, out.height]).toEqual([w + 2 * pad, h + 2 * pad]);
    // Far enough from the top and bottom not to feel them.
    const row = pad + h / 2;
    for (const d of [-2, -1, -0.5, 0.5, 1, 2]) {
      const x = Math.round(w / 2 + d * radius - 0.5);
      // The pixel's centre lies at x + 0.5; the edge at w / 2.
      expect(Math.abs(alphaAt(out, x + pad, row) - phi((w / 2 - (x + 0.5)) / radius))).toBeLessThan(tolerance);
    }
  });

  it.each([1, 3.5, 7])("keeps the amount of coverage (radius %s)", (radius) => {
    const src = picture(20, 20, (x, y) => (x >= 5 && x < 15 && y >= 5 && y < 15 ? [255, 255, 255, 255] : [0, 0, 0, 0]));
    const out = softwareBlur(src, radius);
    let sum = 0;
    for (let i = 3; i < out.data.length; i += 4) sum += out.data[i]! / 255;
    expect(Math.abs(sum - 100) / 100).toBeLessThan(0.02);
  });

  it("mixes colours weighted by their coverage: a clear pixel lends no colour", () => {
    const src = picture(40, 4, (x) => (x < 20 ? [255, 0, 0, 255] : [0, 255, 0, 0]));
    const out = softwareBlur(src, 3);
    const pad = blurPadding(3);
    const i = 4 * ((pad + 2) * out.width + pad + 22);
    expect(out.data[i + 3]).toBeGreaterThan(0);
    expect(out.data[i + 1]).toBe(0);
    expect(out.data[i]).toBeGreaterThan(250);
  });

  it("leaves pixels as they are at radius 0, only padded", () => {
    const src = picture(3, 2, (x, y) => [x * 40, y * 90, 7, 255]);
    const out = softwareBlur(src, 0);
    const pad = blurPadding(0);
    expect([...out.data.subarray(4 * (pad * out.width + pad), 4 * (pad * out.width + pad + 3))]).toEqual([...src.data.subarray(0, 12)]);
  });
});

describe("boxWidths", () => {
  it.each([3, 4.2, 10, 25])("three odd boxes whose variances add up to that of the Gaussian (%s)", (sigma) => {
    const widths = boxWidths(sigma);
    expect(widths.every((w) => w % 2 === 1)).toBe(true);
    const variance = widths.reduce((v, w) => v + (w * w - 1) / 12, 0);
    expect(Math.abs(Math.sqrt(variance) - sigma) / sigma).toBeLessThan(0.1);
  });
});
