import { describe, expect, it } from "vitest";
import { hueTable } from "./hueTable";

const flat = (v: number, n = 33) => Array.from({ length: n }, () => v);
const index = (r: number, g: number, b: number) => (r + 64 * g + 4096 * b) * 4;

describe("hue lookup table", () => {
  it("gives no table for a curve of 32 points", () => {
    expect(hueTable({ hue: flat(0.5, 32), sat: flat(0.5), lum: flat(0.5) })).toBeNull();
  });

  it("is the identity for neutral curves and desaturates with a zero saturation curve, leaving greys alone", () => {
    const id = hueTable({ hue: flat(0.5), sat: flat(0.5), lum: flat(0.5) })!;
    expect(id).toHaveLength(64 ** 3 * 4);
    expect(Array.from(id.slice(index(63, 0, 0), index(63, 0, 0) + 4))).toEqual([255, 0, 0, 255]);
    expect(Array.from(id.slice(index(10, 20, 30), index(10, 20, 30) + 3))).toEqual([10, 20, 30].map((v) => Math.round((v / 63) * 255)));
    const grey = hueTable({ hue: flat(0.5), sat: flat(0), lum: flat(0.5) })!;
    expect(Array.from(grey.slice(index(63, 0, 0), index(63, 0, 0) + 3))).toEqual([255, 255, 255]);
    expect(Array.from(grey.slice(index(30, 30, 30), index(30, 30, 30) + 3))).toEqual(Array(3).fill(Math.round((30 / 63) * 255)));
  });
});
