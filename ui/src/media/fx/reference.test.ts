import { describe, expect, it } from "vitest";
import { effectDef } from "../../montage/effects/registry";
import type { ClipObject } from "../../montage/clip";
import encoder from "./fixtures/encoder.json";
import { gpuEffectDef } from "./defs";
import { refFrame, toImage, type Px } from "./reference";

const bytes = (b64: string) => new Uint8Array(Buffer.from(b64, "base64"));
const { w, h } = encoder;

interface EncoderCase {
  type: string;
  fx: Record<string, unknown>;
  pad?: number;
  filter: string;
  soft: boolean;
  out: string;
}

/** The picture in a transparent border of m pixels, as the parity program lays it out. */
function padded(data: Uint8Array, m: number): { w: number; h: number; data: Uint8Array } {
  const W = w + 2 * m;
  const out = new Uint8Array(W * (h + 2 * m) * 4);
  for (let y = 0; y < h; y++) out.set(data.subarray(y * w * 4, (y + 1) * w * 4), ((y + m) * W + m) * 4);
  return { w: W, h: h + 2 * m, data: out };
}

interface Compare {
  /** Width of the frames. */
  fw: number;
  /** Pixels left out at the right and bottom. */
  edge?: number;
  /** Colour weighed by the lower alpha of the two: as it is seen. */
  seen?: boolean;
}

/** Largest deviation over the frame; a colour under zero alpha on either side is not seen and not compared. */
function largestDeviation(a: ArrayLike<number>, b: ArrayLike<number>, { fw, edge = 0, seen = false }: Compare): number {
  if (a.length !== b.length) return Infinity;
  const fh = a.length / 4 / fw;
  let m = 0;
  for (let i = 0; i < a.length; i++) {
    const x = (i >> 2) % fw;
    const y = Math.floor((i >> 2) / fw);
    if (x >= fw - edge || y >= fh - edge) continue;
    const alpha = Math.min(a[i - (i % 4) + 3]!, b[i - (i % 4) + 3]!);
    if (i % 4 !== 3 && alpha === 0) continue;
    m = Math.max(m, Math.abs(a[i]! - b[i]!) * (seen && i % 4 !== 3 ? alpha / 255 : 1));
  }
  return m;
}

// The system's encoder (5.1) clamps geq's bilinear coordinate to w − 2 and h − 2,
// so samples that reach the last column or row read the ones before; the references
// sample the edge itself. Those pixels lie within the displacement plus one of the edge.
const GEQ_EDGE: Record<string, number> = { wave: 3, chroma: 4 };

// Levels a float reference may part from the encoder's 8-bit filters by. Lookups truncate to whole codes and
// blends and overlays divide in integers, a level each: the glows lose it in the threshold, the tint and the
// screen, the shadow in its opacity and the overlay, the inner shadow in the multiply and the overlay (its colour
// weight is an integer quotient; its opacity is a lookup, which truncates on both sides). The choker cuts a blur
// the encoder rounds to whole codes at 8 times its slope: half a code becomes 4. The keyer truncates its matte and the multiply
// by the picture's alpha truncates again. The rough edge's premultiplied colour, whole codes in the encoder,
// is divided by alphas down to 1 (at 1 or 2 its colour is a few bits, 206 levels off the float one): its
// colour is compared as seen.
const TOLERANCE: Record<string, number> = { glow: 2, halation: 2, shadow: 2, ishadow: 2, choker: 4, rough: 2, key: 2 };

describe("plain-code references against the encoder", () => {
  const cases = encoder.cases as EncoderCase[];
  it.each(cases.map((c) => [`${c.type} ${JSON.stringify(c.fx)}${c.soft ? " soft alpha" : ""}`, c] as const))("%s", (_name, c) => {
    const fx = { type: c.type, ...c.fx } as ClipObject;
    const input = padded(bytes((encoder.inputs as Record<string, string>)[c.soft ? "soft" : "opaque"]!), c.pad ?? 0);
    // The fixture was made from the registry's own filter text.
    expect(effectDef(c.type)!.ffmpeg!(fx, { tag: "t", w: input.w, h: input.h, export: true })).toBe(c.filter);
    // The fixture's encoder ran one filter thread: its keyer one slice.
    const out = toImage(gpuEffectDef(c.type)!.frameRef!(fx, refFrame(input), { w: input.w, h: input.h, t: 0, export: true, slices: 1 }));
    const dev = largestDeviation(out.data, bytes(c.out), { fw: out.w, edge: GEQ_EDGE[c.type] ?? 0, seen: c.type === "rough" });
    expect(dev).toBeLessThanOrEqual(TOLERANCE[c.type] ?? 1);
  });
});

describe("the mosaic's cells", () => {
  it("average only the pixels a partial edge block holds", () => {
    // A 3 × 3 picture in blocks of 2: a whole corner block, two cut by one edge, one cut by both.
    const grey = [10, 20, 60, 30, 50, 90, 100, 140, 200];
    const img = { w: 3, h: 3, data: Uint8Array.from(grey.flatMap((v) => [v, v, v, 255])) };
    const out = gpuEffectDef("mosaic")!.frameRef!({ type: "mosaic", size: 2 } as ClipObject, refFrame(img), { w: 3, h: 3, t: 0, export: true });
    expect(Array.from({ length: 9 }, (_, i) => out.data[i * 4])).toEqual([27.5, 27.5, 75, 27.5, 27.5, 75, 120, 120, 200]);
    expect(Array.from({ length: 9 }, (_, i) => out.data[i * 4 + 3])).toEqual(Array(9).fill(255));
  });
});

describe("pixel references", () => {
  const px: Px = [200, 100, 50, 128];
  it.each([
    ["invert", {}, [55, 155, 205, 128]],
    ["fill", { color: "#000000", amount: 0.5 }, [100, 50, 25, 128]],
    ["color", { exposure: 1 }, [255, 200, 100, 128]],
    ["color", { saturation: -1 }, [0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 128]],
    ["levels", { inB: 0, inW: 0.5 }, [255, 200, 100, 128]],
    ["balance", { gain: 2 }, [255, 200, 100, 128]],
    ["tint", { shadow: "#000000", high: "#ffffff", amount: 1 }, Array(3).fill(0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50).concat(128)],
  ] as const)("%s %j", (type, fx, want) => {
    const got = gpuEffectDef(type)!.pixel!({ type, ...fx } as ClipObject, px, { w: 1, h: 1 });
    got.forEach((v, i) => expect(v).toBeCloseTo(want[i]!, 6));
  });

  // What Debian's ffmpeg 5.1 gives for the registry's filter texts on that pixel (8-bit codes; the reference is unrounded, the filter rounds its YUV codes).
  it.each([
    ["hue", { hue: 60 }, [110, 155, 6]],
    ["hue", { sat: -0.5, light: 0.2 }, [222, 172, 148]],
    ["vibrance", { amount: 0.4 }, [255, 104, 0]],
    ["vibrance", { amount: -0.5 }, [157, 98, 69]],
  ] as const)("follows the encoder's %s filter for %j", (type, fx, want) => {
    const got = gpuEffectDef(type)!.pixel!({ type, ...fx } as ClipObject, px, { w: 1, h: 1 });
    got.slice(0, 3).forEach((v, i) => expect(Math.abs(v - want[i]!)).toBeLessThanOrEqual(2));
    expect(got[3]).toBe(128);
  });

  it("leaves grey untouched by vibrance and hue", () => {
    for (const [type, fx] of [["vibrance", { amount: 1 }], ["hue", { hue: 60, sat: 0.5 }]] as const)
      gpuEffectDef(type)!.pixel!({ type, ...fx } as ClipObject, [90, 90, 90, 255], { w: 1, h: 1 }).forEach((v, i) => expect(v).toBeCloseTo([90, 90, 90, 255][i]!, 1));
  });

});

describe("references of the effects drawn from their image", () => {
  type Pixels = readonly (readonly number[])[];
  const frameOf = (fw: number, px: Pixels) => ({ w: fw, h: px.length / fw, data: Uint8Array.from(px.flat()) });
  const run = (type: string, fx: Record<string, unknown>, fw: number, picture: Pixels, image: { w: number; px: Pixels } | null) => {
    const f = refFrame(frameOf(fw, picture));
    const img = image ? frameOf(image.w, image.px) : null;
    return gpuEffectDef(type)!.frameRef!({ type, ...fx } as ClipObject, f, { w: f.w, h: f.h, image: img });
  };
  const pixelsOf = (f: { data: Float64Array }) => Array.from({ length: f.data.length / 4 }, (_, i) => [...f.data.subarray(4 * i, 4 * i + 4)]);

  const quad: Pixels = [[10, 20, 30, 200], [40, 50, 60, 150], [70, 80, 90, 100], [100, 110, 120, 50]];
  const one: Pixels = [[100, 0, 255, 77]];
  const light = { w: 1, px: [[100, 200, 10, 0]] };
  const screened = [255 - (155 * 155) / 255, 200, 255, 77];

  it.each([
    // Colour from (x + R − 128, y + G − 128), alpha from (x + A − 128, y + A − 128), the edge repeated beyond the picture.
    ["tdisplace", {}, 2, quad, { w: 2, px: [[129, 129, 0, 129], [127, 128, 0, 128], [128, 127, 0, 127], [130, 128, 0, 128]] }, [[100, 110, 120, 50], [10, 20, 30, 150], [10, 20, 30, 200], [100, 110, 120, 50]]],
    ["fractal", {}, 1, [[10, 20, 30, 77]], { w: 1, px: [[200, 100, 50, 255]] }, [[200, 100, 50, 77]]],
    ["turb", {}, 1, [[10, 20, 30, 77]], { w: 1, px: [[200, 100, 50, 0]] }, [[200, 100, 50, 77]]],
    ["voronoi", {}, 1, [[10, 20, 30, 0]], { w: 1, px: [[200, 100, 50, 9]] }, [[200, 100, 50, 0]]],
    ["leaks", {}, 1, one, light, [screened]],
    ["flare", {}, 1, one, light, [screened]],
    ["flare", { mode: "nonsense" }, 1, one, light, [screened]],
    ["flare", { mode: "toString" }, 1, one, light, [screened]],
    ["flare", { mode: "multiply" }, 1, one, light, [[(100 * 100) / 255, 0, 10, 77]]],
    // Overlay decides on the picture's code: below 128 a doubled multiply, above it a doubled screen.
    ["flare", { mode: "overlay" }, 1, one, light, [[(2 * 100 * 100) / 255, 0, 255, 77]]],
    ["flare", { mode: "over" }, 1, one, light, [[100, 0, 255, 77]]],
    ["paint", { strokes: [{ tool: "brush" }] }, 2, [[100, 100, 100, 255], [0, 0, 0, 0]], { w: 2, px: [[255, 0, 0, 128], [0, 255, 0, 255]] }, [[100 + (155 * 128) / 255, (100 * 127) / 255, (100 * 127) / 255, 255], [0, 255, 0, 255]]],
    ["paint", { strokes: [{ tool: "brush" }], transparent: true }, 1, [[100, 100, 100, 255]], { w: 1, px: [[255, 0, 0, 128]] }, [[255, 0, 0, 128]]],
    ["paint", { strokes: [{ tool: "eraser" }] }, 2, [[100, 100, 100, 255], [9, 9, 9, 100]], { w: 2, px: [[0, 0, 0, 51], [0, 0, 0, 255]] }, [[100, 100, 100, 204], [9, 9, 9, 0]]],
    // The clone shows the picture dx to the right where its run has painted; nothing comes from outside.
    ["paint", { strokes: [{ tool: "clone", dx: 1, dy: 0 }] }, 2, [[100, 100, 100, 255], [20, 40, 60, 255]], { w: 2, px: [[0, 0, 0, 255], [0, 0, 0, 255]] }, [[20, 40, 60, 255], [20, 40, 60, 255]]],
    // Over a soft pixel: the clone's alpha 255 × 102 / 255 weighs its colour 102, the pixel's 200 × (1 − 0.4) = 120.
    ["paint", { strokes: [{ tool: "clone", dx: 0, dy: -1 }] }, 1, [[100, 100, 100, 255], [20, 40, 60, 200]], { w: 1, px: [[0, 0, 0, 0], [0, 0, 0, 102]] }, [[100, 100, 100, 255], [(100 * 102 + 20 * 120) / 222, (100 * 102 + 40 * 120) / 222, (100 * 102 + 60 * 120) / 222, 222]]],
    // Two runs, two cells side by side in the atlas: the brush's, then the eraser's.
    ["paint", { strokes: [{ tool: "brush" }, { tool: "brush" }, { tool: "eraser" }] }, 2, [[100, 100, 100, 255], [50, 50, 50, 255]], { w: 4, px: [[0, 0, 255, 255], [0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 255]] }, [[0, 0, 255, 255], [50, 50, 50, 0]]],
  ] as const)("%s %j", (type, fx, fw, picture, image, want) => {
    pixelsOf(run(type, fx, fw, picture, image)).forEach((px, i) => px.forEach((v, c) => expect(v, `pixel ${i} channel ${c}`).toBeCloseTo(want[i]![c]!, 6)));
  });

  it.each([
    ["tdisplace", {}],
    ["leaks", {}],
    ["fractal", {}],
    ["progblur", { from: 0, to: 24 }],
    ["paint", { strokes: [{ tool: "brush" }] }],
  ])("leaves the picture as it is without an image: %s", (type, fx) => {
    expect(pixelsOf(run(type, fx, 2, quad, null))).toEqual(quad.map((p) => [...p]));
  });

  it("paints nothing without strokes, and no progressive blur below half a pixel", () => {
    const img = { w: 2, px: [[255, 0, 0, 255], [255, 0, 0, 255], [255, 0, 0, 255], [255, 0, 0, 255]] };
    expect(pixelsOf(run("paint", { strokes: [] }, 2, quad, img))).toEqual(quad.map((p) => [...p]));
    expect(pixelsOf(run("progblur", { from: 0.2, to: 0.4 }, 2, quad, img))).toEqual(quad.map((p) => [...p]));
  });

  describe("progressive blur", () => {
    const stripes: Pixels = [[0, 255, 50, 255], [255, 0, 50, 255], [0, 255, 50, 255], [255, 0, 50, 255], [0, 255, 50, 255]];
    const mask = (m: readonly number[]) => ({ w: 5, px: stripes.map(() => m) });

    it("keeps a flat picture flat up to its edges: the margin repeats the edge, it does not fade", () => {
      const flat = stripes.map(() => [90, 120, 150, 255]);
      // The blur's single-precision scale leaves it a few hundred-thousandths off.
      pixelsOf(run("progblur", { from: 4, to: 12 }, 5, flat, mask([128, 128, 128, 128]))).forEach((px) => px.forEach((v, c) => expect(v).toBeCloseTo(flat[0]![c]!, 3)));
    });

    it("mixes the two blurs channel by channel by the mask's own channel", () => {
      // Mask 0: the near blur (σ 0, the picture itself); 255: the far one, which evens the stripes out.
      const far = pixelsOf(run("progblur", { from: 0, to: 4 }, 5, stripes, mask([255, 0, 255, 0])));
      expect(far.map((p) => p[1])).toEqual(stripes.map((p) => p[1]));
      const red = far.map((p) => p[0]!);
      expect(Math.max(...red) - Math.min(...red)).toBeLessThan(64);
      expect(red[0]).toBeCloseTo(red[4]!, 1);
      far.forEach((p) => expect(p[2]).toBeCloseTo(50, 3));
      const part = pixelsOf(run("progblur", { from: 0, to: 4 }, 5, stripes, mask([51, 0, 0, 0])));
      part.forEach((p, i) => expect(p[0]).toBeCloseTo(stripes[i]![0]! * 0.8 + red[i]! * 0.2, 6));
    });
  });
});

describe("the keyer's matte at the frame's edge", () => {
  // Grey 3 × 6 frames keyed on grey with one red pixel: a red cell in the 3 × 3 window weighs 0.036 of distance,
  // so at a tolerance of 0.05 one red cell keeps a pixel keyed out (0) and two show it (255).
  const grey = [128, 128, 128, 255];
  const matte = (red: readonly [number, number], slices: number) => {
    const data = Uint8Array.from(Array.from({ length: 18 }, (_, i) => (i === red[1] * 3 + red[0] ? [255, 0, 0, 255] : grey)).flat());
    const fx = { type: "key", color: "#808080", tolerance: 0.05, softness: 0, spill: 0, chroma: 0 } as ClipObject;
    const out = gpuEffectDef("key")!.frameRef!(fx, refFrame({ w: 3, h: 6, data }), { w: 3, h: 6, slices });
    return Array.from({ length: 6 }, (_, y) => [0, 1, 2].map((x) => out.data[(y * 3 + x) * 4 + 3]).join(" ")).join(" | ");
  };

  // What Debian's ffmpeg 5.1 gives with that many filter threads. A cell outside the frame keeps what the walk
  // last read into it: above the first row the key colour (the red pixel beside counts once, not twice as a
  // repeated edge would have it), left of a row the previous row's right end, which the red pixel is in, unless
  // the row starts a slice (three slices of six rows start at rows 0, 2 and 4).
  it.each([
    [[1, 0], 1, "0 0 0 | 255 0 0 | 0 0 0 | 0 0 0 | 0 0 0 | 0 0 0"],
    [[1, 1], 1, "0 0 0 | 255 0 0 | 255 0 0 | 0 0 0 | 0 0 0 | 0 0 0"],
    [[1, 1], 3, "0 0 0 | 255 0 0 | 0 0 0 | 0 0 0 | 0 0 0 | 0 0 0"],
  ] as const)("red at %j, %i slices: cells outside the frame keep what the encoder's walk last read", (red, slices, want) => {
    expect(matte(red, slices)).toBe(want);
  });
});
