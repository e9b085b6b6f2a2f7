import { describe, expect, it } from "vitest";
import { DEGENERATE, transformAffine, type Placement } from "./affine";
import { parseBackground } from "./background";
import ref from "./fixtures/encoderRef.json";
import { TEMP_BASE, tempBase } from "./frameState";
import { fitSize, rdiv } from "./layer";
import { filterRows, rotatePass, rotateStart, rotatedSize, scaleFilter, scalerPlan, splitFixed } from "../fx";

// encoderRef.json holds the native side's references (tests/qn-render's
// swscale and rotate references) for a few sizes and angles.

describe("the encoder's rotate filter", () => {
  it.each(ref.rot)("integer sine, cosine and start point at $a rad", (r) => {
    const got = rotateStart(1920, 1080, 1080, 1920, r.a);
    expect({ s: got.s, c: got.c, x0: got.x0, y0: got.y0 }).toEqual({ s: r.s, c: r.c, x0: r.x0, y0: r.y0 });
  });

  it("turns a 1920 × 1080 picture by 90 degrees into 1080 × 1920", () => {
    expect(rotatedSize(1920, 1080, Math.round((Math.PI / 2) * 1e6) / 1e6)).toEqual({ w: 1080, h: 1920 });
    expect(rotatePass(1920, 1080, Math.PI / 2)).toMatchObject({ w: 1080, h: 1920 });
    expect(rotatedSize(100, 50, 0)).toEqual({ w: 100, h: 50 });
    expect(rotatedSize(100, 100, Math.PI / 4)).toEqual({ w: 141, h: 141 });
  });

  it.each([0, 1, 65535, 65536, 123456789, -1, -65536, -70000000])("carries %d exactly as two floats", (v) => {
    const [hi, lo] = splitFixed(v);
    expect(Math.fround(hi) * 65536 + Math.fround(lo)).toBe(v);
    expect(Math.abs(lo)).toBeLessThan(65536);
  });
});

describe("the encoder's bicubic scaler tables", () => {
  it.each(ref.filters.filter((f) => f.align === 4 && f.one === 1 << 14))("row filter $src → $dst as the native reference", (f) => {
    const t = scaleFilter(f.src, f.dst, 1 << 14, 4);
    const luma = filterRows(t);
    expect(t.size).toBe(f.size);
    expect(luma.length).toBe(f.n);
    expect(luma.slice(0, 40)).toEqual(f.head);
    expect(luma.reduce((s, v, i) => s + v * ((i % 7) + 1), 0)).toBe(f.weighted);
  });

  it.each(ref.filters.filter((f) => f.align === 2 && f.one === 1 << 12))("column filter $src → $dst as the native reference", (f) => {
    const t = scaleFilter(f.src, f.dst, 1 << 12, 2);
    const rows = filterRows(t);
    expect(t.size).toBe(f.size);
    expect(rows.length).toBe(f.n);
    expect(rows.slice(0, 40)).toEqual(f.head);
    expect(rows.reduce((s, v, i) => s + v * ((i % 7) + 1), 0)).toBe(f.weighted);
  });

  // At an odd width too: the encoder's output of 17 → 8 (the kit's fixtures) matches only with pairs.
  it("takes chroma from pixel pairs when shrinking to half the width or less", () => {
    expect(scalerPlan(16, 4, 8, 4).half).toBe(true);
    expect(scalerPlan(16, 4, 9, 4).half).toBe(false);
    expect(scalerPlan(15, 4, 5, 4).half).toBe(true);
  });
});

describe("fitting a source into the canvas", () => {
  it.each([
    [1920, 1080, 1280, 720, 1280, 720],
    [1080, 1920, 1280, 720, 405, 720],
    [1000, 1000, 1280, 720, 720, 720],
    [4000, 3, 100, 100, 100, 1],
    [1280, 720, 1280, 720, 1280, 720],
  ])("%d × %d into %d × %d gives %d × %d", (w, h, D, v, ew, eh) => {
    expect(fitSize(w, h, D, v)).toEqual({ w: ew, h: eh });
  });

  it("rounds the division half up", () => {
    expect([rdiv(5, 2), rdiv(4, 3), rdiv(7, 2), rdiv(1080 * 1280, 1920)]).toEqual([3, 1, 4, 720]);
  });
});

describe("the transform affine", () => {
  const base: Placement = { W: 100, H: 50, tw: 20, th: 10, bw: 20, bh: 10, x: 0, y: 0, sx: 1, sy: 1, rot: 0, flipH: false, flipV: false, k: 1 };
  const apply = (a: number[], x: number, y: number) => [a[0]! * x + a[1]! * y + a[4]!, a[2]! * x + a[3]! * y + a[5]!];

  it.each([
    ["centred", {}, [50, 25], [10, 5]],
    ["moved", { x: 5, y: -5 }, [55, 20], [10, 5]],
    ["flipped across", { flipH: true }, [41, 25], [19, 5]],
    ["flipped upside down", { flipV: true }, [50, 21], [10, 9]],
    ["texture twice the box", { tw: 40, th: 20 }, [50, 25], [20, 10]],
    ["at half output scale", { k: 0.5 }, [25, 12.5], [10, 5]],
    ["turned a quarter", { rot: 90 }, [50, 35], [20, 5]],
  ] as const)("maps the output back to the texture when %s", (_, over, out, tex) => {
    const got = apply(transformAffine({ ...base, ...over }), out[0], out[1]);
    expect(got[0]).toBeCloseTo(tex[0], 9);
    expect(got[1]).toBeCloseTo(tex[1], 9);
  });

  it("answers the far-away mapping for a layer scaled to nothing", () => {
    expect(transformAffine({ ...base, sx: 0 })).toEqual(DEGENERATE);
    expect(transformAffine({ ...base, sy: 0, rot: 30 })).toEqual(DEGENERATE);
  });
});

describe("background texts", () => {
  it.each([
    ["transparent", [0, 0, 0, 0]],
    ["#fff", [255, 255, 255, 255]],
    ["#1a2b3c", [26, 43, 60, 255]],
    ["#12", [18, 0, 0, 255]],
    ["#abc", [170, 187, 204, 255]],
    [undefined, [0, 0, 0, 255]],
    ["red", [0, 0, 0, 255]],
  ] as const)("%s → %j", (text, rgba) => {
    expect(parseBackground(text)).toEqual(rgba);
  });
});

describe("temporary handles", () => {
  it.each([0, 0.5, 0.999999999])("start at 2130706432 plus 16 times a number in 0..65534 (random %d)", (r) => {
    const h = tempBase(() => r);
    expect((h - TEMP_BASE) % 16).toBe(0);
    expect(h).toBeGreaterThanOrEqual(TEMP_BASE);
    expect(h).toBeLessThanOrEqual(TEMP_BASE + 16 * 65534);
  });
});
