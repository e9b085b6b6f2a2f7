import { describe, expect, it } from "vitest";
import { MATTE_FILTERS } from "../../montage/export/flatten";
import { BLEND_OP, COPY_MODE, PASS, PassBuilder, YUV_LUMA, type Pass } from "../fx";
import { encoderPremultiplyAlpha, matteChannel, roundEven } from "./draw";
import fixture from "./fixtures/lumaMatte.json";

type Px = [number, number, number, number];

// The engine's 8-bit arithmetic of the passes a matte channel uses (the
// shaders' integer forms), to run a built pass list over a few pixels.
function premultiply8([r, g, b, a]: Px): Px {
  const w = a + ((a >> 1) & 1);
  const c = (v: number) => (Math.min(255, Math.max(0, roundEven(v))) * w + 128) >> 8;
  return [c(r), c(g), c(b), a];
}

function over8(d: Px, s: Px): Px {
  let al = s[3];
  if (al !== 0 && al !== 255) al = Math.trunc(((al << 16) - (al << 9) + al) / (((al + d[3]) << 8) - (al + d[3]) - d[3] * al));
  if (al === 255) return s;
  if (al === 0) return d;
  const div255 = (x: number) => ((x + 128) * 257) >>> 16;
  const mix = (i: number) => div255(d[i]! * (255 - al) + s[i]! * al);
  return [mix(0), mix(1), mix(2), d[3] + div255((255 - d[3]) * s[3])];
}

function step(p: Pass, slots: Map<number, Px[]>): void {
  const src = slots.get(p.src)!;
  const mode = p.u[0]!;
  let out: Px[];
  if (p.kind === PASS.lut) out = src.map((v) => v.map((x, c) => (p.u[c]! > 0.5 ? p.table![256 * c + roundEven(x)]! : x)) as Px);
  else if (p.kind === PASS.copy && mode === COPY_MODE.premultiply) out = src.map(premultiply8);
  else if (p.kind === PASS.copy && mode === COPY_MODE.red) out = src.map((v) => [v[0], v[0], v[0], v[0]]);
  else if (p.kind === PASS.copy && mode === COPY_MODE.alpha) out = src.map((v) => [v[3], v[3], v[3], v[3]]);
  else if (p.kind === PASS.blend && mode === BLEND_OP.over) out = src.map((d, i) => over8(d, slots.get(p.aux)![i]!));
  else if (p.kind === PASS.yuv && mode === 1) {
    const dot = (row: number, v: Px) => [0, 1, 2].reduce((s, c) => s + roundEven(p.u[4 * row + c]! * roundEven(v[c]!)), 0);
    out = src.map((v) => [1, 2, 3].map((row) => Math.min(255, Math.max(0, dot(row, v)))).concat(v[3]) as Px);
  } else throw new Error(`no model of pass ${p.kind} mode ${mode}`);
  slots.set(p.dst, out);
}

/** The matte channel the planner builds, run over the fixture's pixels. */
function matteOf(build: (b: PassBuilder, src: number) => number, pixels: Px[]): number[] {
  const b = new PassBuilder(true);
  const src = b.slot();
  const out = build(b, src);
  const slots = new Map<number, Px[]>([[src, pixels]]);
  for (const p of b.passes) step(p, slots);
  return slots.get(out)!.map((v) => v[0]);
}

const colours = fixture.colours as [number, number, number][];
const pixels: Px[] = colours.flatMap((c) => Array.from({ length: 256 }, (_, a) => [...c, a] as Px));
const encoder = Array.from(Buffer.from(fixture.gray, "base64"));

function mismatches(got: number[]): { count: number; max: number } {
  let count = 0;
  let max = 0;
  got.forEach((v, i) => {
    const d = Math.abs(v - encoder[i]!);
    if (d) count++;
    max = Math.max(max, d);
  });
  return { count, max };
}

describe("the luma matte channel against the encoder's", () => {
  it("was measured through the export's own filter text", () => {
    expect(fixture.filter).toBe(MATTE_FILTERS.luma);
    expect(encoder.length).toBe(pixels.length);
  });

  it("equals the encoder's matte at every alpha of every colour in the 8-bit stage", () => {
    expect(mismatches(matteOf((b, src) => matteChannel(b, src, "luma"), pixels))).toEqual({ count: 0, max: 0 });
  });

  it("differs where the premultiply is taken without the encoder's conversion", () => {
    // The premultiply every effect shares, without the alpha the conversion
    // to planar RGB lifts.
    const plain = (b: PassBuilder, src: number) => {
      const pm = b.slot();
      b.copy(src, pm, COPY_MODE.premultiply);
      const y = b.slot();
      b.pass(PASS.yuv, YUV_LUMA, { src: pm, dst: y });
      const out = b.slot();
      b.copy(y, out, COPY_MODE.red);
      return out;
    };
    const before = mismatches(matteOf(plain, pixels));
    console.log(`luma matte without the conversion: ${before.count} of ${pixels.length} values differ from the encoder, by up to ${before.max}`);
    expect(before.count).toBeGreaterThan(pixels.length / 8);
    expect(before.max).toBeGreaterThanOrEqual(2);
  });

  it.each([
    [0, 0],
    [1, 1], // 1 >> 1 is 0: no rounding step
    [2, 3], // 2 >> 1 is odd
    [127, 128], // 127 >> 1 is odd
    [128, 129], // lifted by the conversion
    [129, 131], // lifted to 130, whose half is odd
    [253, 255],
    [254, 256], // lifted to 255: the colour stays as it is
    [255, 256],
  ])("weighs alpha %i as %i", (a, w) => {
    expect(encoderPremultiplyAlpha(a)).toBe(w);
  });

  it("keeps the shared premultiply outside the 8-bit stage", () => {
    const b = new PassBuilder(false);
    matteChannel(b, b.slot(), "luma");
    expect(b.passes.map((p) => [p.kind, p.u[0]])).toEqual([
      [PASS.copy, COPY_MODE.premultiply],
      [PASS.yuv, 1],
      [PASS.copy, COPY_MODE.red],
    ]);
  });
});
