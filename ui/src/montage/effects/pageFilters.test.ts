// @vitest-environment jsdom
// The vector page filters of the key, mosaic, rough edge, grain and choker,
// run on small pictures by a reader of the filter primitives (premultiplied
// values, every result clamped to 0..1 as a browser keeps them) and compared
// with what the encoder's filters compute.
import { describe, expect, it, vi } from "vitest";
import type { ClipObject } from "../clip";
import { chromaSamples, curveNodes, dirblurOffsets, keyParams, noiseParams } from "./filters";
import type { Raster } from "./raster";

// The test page has no 2D drawing: map pictures are kept as rasters, named by their text.
const drawn = new Map<string, Raster>();
vi.mock("./raster", async (original) => ({
  ...(await original<typeof import("./raster")>()),
  rasterCanvas: (r: Raster) => r as unknown as HTMLCanvasElement,
  canvasUrl: (c: unknown) => {
    const url = `data:image/png;base64,map${drawn.size}`;
    drawn.set(url, c as Raster);
    return url;
  },
}));

const { svgFiltersOf, waveMaps } = await import("./pageFilters");
const { needsGlStage } = await import("../../media/viewer/GlStage");

type Px = [number, number, number, number];
interface Img {
  w: number;
  h: number;
  /** Premultiplied RGBA, 0..1. */
  px: Px[];
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const at = (img: Img, x: number, y: number): Px => (x < 0 || y < 0 || x >= img.w || y >= img.h ? [0, 0, 0, 0] : img.px[y * img.w + x]!);
const atClamped = (img: Img, x: number, y: number): Px => img.px[Math.min(img.h - 1, Math.max(0, y)) * img.w + Math.min(img.w - 1, Math.max(0, x))]!;
const make = (w: number, h: number, f: (x: number, y: number) => Px): Img => ({ w, h, px: Array.from({ length: w * h }, (_, i) => f(i % w, Math.floor(i / w))) });
const settle = (p: Px): Px => {
  const a = clamp01(p[3]);
  return [Math.min(a, clamp01(p[0])), Math.min(a, clamp01(p[1])), Math.min(a, clamp01(p[2])), a];
};
const straight = (p: Px): Px => (p[3] > 0 ? [p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]] : [0, 0, 0, 0]);
const premul = (p: Px): Px => [p[0] * p[3], p[1] * p[3], p[2] * p[3], p[3]];

function gaussian(img: Img, sigma: number, duplicate: boolean): Img {
  if (sigma <= 0) return img;
  const r = Math.ceil(3 * sigma);
  const k = Array.from({ length: 2 * r + 1 }, (_, i) => Math.exp(-((i - r) ** 2) / (2 * sigma * sigma)));
  const sum = k.reduce((a, b) => a + b, 0);
  const read = duplicate ? atClamped : at;
  const pass = (src: Img, dx: number, dy: number) =>
    make(src.w, src.h, (x, y) => {
      const o: Px = [0, 0, 0, 0];
      k.forEach((w, i) => read(src, x + (i - r) * dx, y + (i - r) * dy).forEach((v, c) => (o[c] = o[c]! + (v * w) / sum)));
      return o;
    });
  return pass(pass(img, 1, 0), 0, 1);
}

/** Ways a browser may turn a map's move into a whole pixel; the mosaic must land right under each. */
const ROUNDINGS = { "half up, toward zero": (d: number) => Math.trunc(d + 0.5), nearest: Math.round, down: Math.floor };
let rounding: keyof typeof ROUNDINGS = "half up, toward zero";

const numbers = (s: string | null) => (s ?? "").trim().split(/[\s,]+/).filter(Boolean).map(Number);

function transfer(fn: Element | undefined, c: number): number {
  if (!fn) return c;
  const type = fn.getAttribute("type");
  const v = numbers(fn.getAttribute("tableValues"));
  const n = (name: string, d: number) => (fn.hasAttribute(name) ? Number(fn.getAttribute(name)) : d);
  if (type === "linear") return n("slope", 1) * c + n("intercept", 0);
  if (type === "gamma") return n("amplitude", 1) * Math.pow(c, n("exponent", 1)) + n("offset", 0);
  if (type === "table") {
    const k = Math.min(v.length - 2, Math.floor(c * (v.length - 1)));
    return v[k]! + (c * (v.length - 1) - k) * (v[k + 1]! - v[k]!);
  }
  if (type === "discrete") return v[Math.min(v.length - 1, Math.floor(c * v.length))]!;
  return c;
}

/**
 * Runs a filter element on a picture whose user space is its pixel grid, the
 * filter region reaching `region` of the picture beyond each side (as the
 * filters ask: half); `turbulence` stands for the noise a browser would make.
 */
function runFilter(filter: Element, picture: Img, turbulence: (x: number, y: number) => Px = () => [0.5, 0.5, 0.5, 1], region = 0): Img {
  const [mx, my] = [Math.round(picture.w * region), Math.round(picture.h * region)];
  const source = make(picture.w + 2 * mx, picture.h + 2 * my, (x, y) => at(picture, x - mx, y - my));
  const named = new Map<string, Img>();
  const sourceAlpha = make(source.w, source.h, (x, y) => [0, 0, 0, at(source, x, y)[3]]);
  let last: Img = source;
  const input = (name: string | null): Img => (name === "SourceGraphic" ? source : name === "SourceAlpha" ? sourceAlpha : name ? named.get(name)! : last);
  for (const p of [...filter.children]) {
    const a = (name: string) => p.getAttribute(name);
    const num = (name: string, d: number) => (p.hasAttribute(name) ? Number(a(name)) : d);
    const i1 = { img: input(a("in")) };
    const i2 = p.hasAttribute("in2") ? { img: input(a("in2")) } : null;
    const pointwise = (f: (x: number, y: number) => Px) => make(source.w, source.h, (x, y) => settle(f(x, y)));
    let out: Img;
    switch (p.tagName) {
      case "feColorMatrix": {
        const m = numbers(a("values"));
        out = pointwise((x, y) => {
          const s = straight(at(i1.img, x, y));
          const row = (r: number) => m[r * 5]! * s[0] + m[r * 5 + 1]! * s[1] + m[r * 5 + 2]! * s[2] + m[r * 5 + 3]! * s[3] + m[r * 5 + 4]!;
          return premul([row(0), row(1), row(2), row(3)].map(clamp01) as Px);
        });
        break;
      }
      case "feComponentTransfer": {
        const fns = ["feFuncR", "feFuncG", "feFuncB", "feFuncA"].map((n) => [...p.children].find((c) => c.tagName === n));
        out = pointwise((x, y) => premul(straight(at(i1.img, x, y)).map((c, i) => clamp01(transfer(fns[i], c))) as Px));
        break;
      }
      case "feComposite": {
        const op = a("operator") ?? "over";
        const [k1, k2, k3, k4] = ["k1", "k2", "k3", "k4"].map((k) => num(k, 0));
        out = pointwise((x, y) => {
          const s = at(i1.img, x, y);
          const d = at(i2!.img, x, y);
          if (op === "arithmetic") return s.map((v, c) => k1! * v * d[c]! + k2! * v + k3! * d[c]! + k4!) as Px;
          if (op === "in") return s.map((v) => v * d[3]) as Px;
          if (op === "out") return s.map((v) => v * (1 - d[3])) as Px;
          return s.map((v, c) => v + d[c]! * (1 - s[3])) as Px;
        });
        break;
      }
      case "feBlend": {
        const mode = a("mode");
        out = pointwise((x, y) => {
          const s = at(i1.img, x, y);
          const b = at(i2!.img, x, y);
          const [S, B] = [straight(s), straight(b)];
          const mix = (cs: number, cb: number) => (mode === "darken" ? Math.min(cs, cb) : mode === "screen" ? cs + cb - cs * cb : cs);
          const o = [0, 1, 2].map((c) => s[c]! * (1 - b[3]) + b[c]! * (1 - s[3]) + s[3] * b[3] * mix(S[c]!, B[c]!));
          return [o[0]!, o[1]!, o[2]!, s[3] + b[3] - s[3] * b[3]];
        });
        break;
      }
      case "feGaussianBlur": {
        const blurred = gaussian(i1.img, num("stdDeviation", 0), a("edgeMode") === "duplicate");
        out = pointwise((x, y) => at(blurred, x, y));
        break;
      }
      case "feConvolveMatrix": {
        const [ox, oy] = numbers(a("order")).length === 2 ? numbers(a("order")) : [num("order", 3), num("order", 3)];
        const kernel = numbers(a("kernelMatrix"));
        const div = num("divisor", kernel.reduce((s, v) => s + v, 0) || 1);
        const tx = num("targetX", Math.floor(ox! / 2));
        const ty = num("targetY", Math.floor(oy! / 2));
        const read = (a("edgeMode") ?? "duplicate") === "duplicate" ? atClamped : at;
        out = pointwise((x, y) => {
          const o: Px = [0, 0, 0, 0];
          for (let i = 0; i < oy!; i++) for (let j = 0; j < ox!; j++) read(i1.img, x - tx + j, y - ty + i).forEach((v, c) => (o[c] = o[c]! + (v * kernel[ox! - j - 1 + (oy! - i - 1) * ox!]!) / div));
          return o;
        });
        break;
      }
      case "feFlood": {
        const hex = a("flood-color")!;
        const op = num("flood-opacity", 1);
        out = pointwise(() => premul([parseInt(hex.slice(1, 3), 16) / 255, parseInt(hex.slice(3, 5), 16) / 255, parseInt(hex.slice(5, 7), 16) / 255, op]));
        break;
      }
      case "feImage": {
        // Stretched over the whole region, as the filters place their maps.
        const r = drawn.get(a("href")!)!;
        out = pointwise((x, y) => {
          const i = (Math.floor((y * r.h) / source.h) * r.w + Math.floor((x * r.w) / source.w)) * 4;
          return premul([r.data[i]! / 255, r.data[i + 1]! / 255, r.data[i + 2]! / 255, r.data[i + 3]! / 255]);
        });
        break;
      }
      case "feDisplacementMap": {
        const scale = num("scale", 0);
        const pick = (s: Px, ch: string | null) => s["RGBA".indexOf(ch ?? "A")]!;
        out = pointwise((x, y) => {
          const m = straight(at(i2!.img, x, y));
          const move = (c: number) => ROUNDINGS[rounding](scale * (c - 0.5));
          return at(i1.img, x + move(pick(m, a("xChannelSelector"))), y + move(pick(m, a("yChannelSelector"))));
        });
        break;
      }
      case "feOffset": {
        const [dx, dy] = [Math.round(num("dx", 0)), Math.round(num("dy", 0))];
        out = pointwise((x, y) => at(i1.img, x - dx, y - dy));
        break;
      }
      case "feTurbulence":
        out = pointwise((x, y) => premul(turbulence(x, y)));
        break;
      default:
        throw new Error(`no reader for ${p.tagName}`);
    }
    last = out;
    if (a("result")) named.set(a("result")!, last);
  }
  return make(picture.w, picture.h, (x, y) => at(last, x + mx, y + my));
}

const filterOf = (fx: ClipObject, ctx: { k?: number; frame?: number; w?: number; h?: number; t?: number } = {}) =>
  svgFiltersOf({ id: "c", effects: [fx] }, { k: ctx.k ?? 1, w: ctx.w ?? 8, h: ctx.h ?? 8, frame: ctx.frame ?? 0, t: ctx.t ?? 0 })[0] ?? null;
const opaque = (w: number, h: number, f: (x: number, y: number) => [number, number, number]): Img => make(w, h, (x, y) => [...f(x, y), 1]);
const close = (got: Img, want: Img, digits = 3) =>
  got.px.forEach((p, i) => p.forEach((v, c) => expect(v, `pixel ${i % got.w},${Math.floor(i / got.w)} channel ${c}`).toBeCloseTo(want.px[i]![c]!, digits)));

// ---- the encoder's filters, as their documentation computes them ----------------

/** chromakey on studio-range chroma, 3×3 neighbourhood, then despill; opaque input, no chroma blur. */
function encoderKey(src: Img, fx: ClipObject): Img {
  const p = keyParams(fx);
  const U = (c: readonly number[]) => (224 / 255) * (-0.16874 * c[0]! - 0.33126 * c[1]! + 0.5 * c[2]!);
  const V = (c: readonly number[]) => (224 / 255) * (0.5 * c[0]! - 0.41869 * c[1]! - 0.08131 * c[2]!);
  const key = p.rgb.map((v) => v / 255);
  const dist = (c: Px) => Math.sqrt(((U(c) - U(key)) ** 2 + (V(c) - V(key)) ** 2) / 2);
  return make(src.w, src.h, (x, y) => {
    let d = 0;
    for (let j = -1; j <= 1; j++) for (let i = -1; i <= 1; i++) d += dist(atClamped(src, x + i, y + j)) / 9;
    const alpha = clamp01((d - p.tolerance) / p.softness);
    const [r, g, b] = at(src, x, y);
    const m = p.spill;
    const out: [number, number, number] = p.spill > 0 ? (p.despill === "green" ? [r, Math.min(g, m * r + (1 - m) * b), b] : [r, g, Math.min(b, m * r + (1 - m) * g)]) : [r, g, b];
    return premul([...out, alpha]);
  });
}

/** pixelize mode avg over whole blocks from the corner. */
function encoderMosaic(src: Img, n: number): Img {
  return make(src.w, src.h, (x, y) => {
    const bx = x - (x % n);
    const by = y - (y % n);
    const o: Px = [0, 0, 0, 0];
    for (let j = 0; j < n; j++) for (let i = 0; i < n; i++) at(src, bx + i, by + j).forEach((v, c) => (o[c] = o[c]! + v / (n * n)));
    return o;
  });
}

/** premultiply, gblur, unpremultiply; that over the picture (straight colours); the blurred alpha merged in. */
function encoderRough(src: Img, sigma: number): Img {
  const d = gaussian(src, sigma, false);
  return make(src.w, src.h, (x, y) => {
    const dp = at(d, x, y);
    const ds = straight(dp);
    const as = straight(at(src, x, y));
    const c = [0, 1, 2].map((i) => as[i]! * (1 - dp[3]) + ds[i]! * dp[3]);
    return premul([c[0]!, c[1]!, c[2]!, dp[3]]);
  });
}

describe("the keyer's page filter against chromakey and despill", () => {
  // Green screen with a person-ish colour, a blue, a near-green in the soft ramp and a greenish highlight to despill.
  const colours: [number, number, number][] = [
    [0, 0.69, 0.25],
    [0.85, 0.6, 0.5],
    [0.1, 0.2, 0.9],
    [0.2, 0.62, 0.3],
    [0.7, 0.95, 0.6],
    [0.05, 0.7, 0.2],
  ];
  const picture = opaque(3, 2, (x, y) => colours[y * 3 + x]!);
  it.each<[string, ClipObject]>([
    ["the defaults without chroma blur", { type: "key", color: "#00b140", chroma: 0 }],
    ["a hard edge (softness 0), no despill", { type: "key", color: "#00b140", chroma: 0, softness: 0, spill: 0, tolerance: 0.05 }],
    ["a blue key, despilling blue", { type: "key", color: "#1030e0", chroma: 0, spill: 1, tolerance: 0.1, softness: 0.3 }],
  ])("%s", (_name, fx) => {
    const got = runFilter(filterOf(fx)!, picture);
    close(got, encoderKey(picture, fx), fx.softness === 0 ? 1 : 3);
  });

  it("keeps the key colour out and a far colour whole", () => {
    const got = runFilter(filterOf({ type: "key", chroma: 0 })!, opaque(3, 3, (x) => (x < 2 ? [0, 0xb1 / 255, 0x40 / 255] : [0.9, 0.1, 0.1])));
    expect(got.px[0]![3]).toBe(0);
    expect(got.px[2]![3]).toBeCloseTo(1, 3);
  });

  it("blurs the chroma only: the luma of every pixel stays the sharp picture's", () => {
    const sharp = opaque(5, 1, (x) => (x % 2 ? [0.9, 0.2, 0.1] : [0.1, 0.3, 0.9]));
    const got = runFilter(filterOf({ type: "key", color: "#00ff00", chroma: 1, spill: 0, tolerance: 0.01, softness: 0.01 })!, sharp);
    const luma = (p: Px) => 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    got.px.forEach((p, i) => expect(luma(straight(p))).toBeCloseTo(luma(sharp.px[i]!), 2));
    // The two colours came closer to each other.
    expect(Math.abs(straight(got.px[1]!)[2] - straight(got.px[2]!)[2])).toBeLessThan(0.8 - 0.1);
  });

  it("leaves transparent surroundings transparent", () => {
    const got = runFilter(filterOf({ type: "key", chroma: 0 })!, make(3, 1, (x) => (x === 1 ? [0.9, 0.1, 0.1, 1] : [0, 0, 0, 0])));
    expect(got.px[0]![3]).toBe(0);
    expect(got.px[1]![3]).toBeGreaterThan(0.99);
  });
});

describe("the mosaic's page filter against pixelize", () => {
  const picture = make(6, 4, (x, y) => [((x * 37 + y * 11) % 17) / 17, ((x * 5 + y * 23) % 13) / 13, ((x + y) % 3) / 3, 1]);
  it.each(Object.keys(ROUNDINGS).flatMap((r) => [2, 3].map((n) => [n, r] as [number, keyof typeof ROUNDINGS])))("blocks of %i from the corner take their average, moves rounded %s", (n, how) => {
    rounding = how;
    try {
      close(runFilter(filterOf({ type: "mosaic", size: n }, { w: 6, h: 4 })!, picture, undefined, 0.5), encoderMosaic(picture, n));
    } finally {
      rounding = "half up, toward zero";
    }
  });
  it("sizes its blocks at the viewer's scale and is left out when they shrink below two pixels", () => {
    expect(filterOf({ type: "mosaic", size: 12 }, { k: 0.25 })!.querySelector("feConvolveMatrix")!.getAttribute("order")).toBe("3 1");
    expect(filterOf({ type: "mosaic", size: 2 }, { k: 0.5 })).toBeNull();
  });
});

describe("the rough edge's page filter against premultiply, blur, overlay and alphamerge", () => {
  it.each([1, 2.5])("feather %f over an opaque square in a clear field", (sigma) => {
    const picture = make(9, 9, (x, y) => (x >= 3 && x < 6 && y >= 3 && y < 6 ? [0.8, 0.4, 0.2, 1] : [0, 0, 0, 0]));
    close(runFilter(filterOf({ type: "rough", feather: sigma })!, picture), encoderRough(picture, sigma));
  });
  it("is left out without a feather", () => expect(filterOf({ type: "rough", feather: 0 })).toBeNull());
});

describe("the grain's page filter", () => {
  const grey: Img = opaque(2, 1, () => [0.5, 0.5, 0.5]);
  const spread = 0.104;
  it("adds one standard deviation of the encoder's grain for noise one spread above its middle, grey unless coloured", () => {
    const fx = { type: "noise", amount: 0.3 };
    const sd = noiseParams(fx)!.strength / Math.sqrt(3) / 255;
    const got = runFilter(filterOf(fx)!, grey, () => [0.5 + spread, 0.5 - spread, 0.5, 1]);
    expect(straight(got.px[0]!).slice(0, 3).map((v) => v - 0.5)).toEqual([sd, sd, sd].map((v) => expect.closeTo(v, 4)));
    const coloured = runFilter(filterOf({ ...fx, color: true })!, grey, () => [0.5 + spread, 0.5 - spread, 0.5, 1]);
    expect(straight(coloured.px[0]!).slice(0, 3).map((v) => v - 0.5)).toEqual([sd, -sd, 0].map((v) => expect.closeTo(v, 4)));
  });
  it("keeps the picture's alpha and changes its pattern every frame", () => {
    const half = make(1, 1, () => premul([0.5, 0.5, 0.5, 0.5]));
    expect(runFilter(filterOf({ type: "noise" })!, half, () => [0.9, 0.9, 0.9, 1]).px[0]![3]).toBeCloseTo(0.5, 6);
    const seed = (frame: number) => filterOf({ type: "noise" }, { frame })!.querySelector("feTurbulence")!.getAttribute("seed");
    expect(seed(1)).not.toBe(seed(2));
    expect(filterOf({ type: "noise", amount: 0 })).toBeNull();
  });
});

describe("the choker's page filter", () => {
  it("grows the edge past the picture's own alpha for a negative amount and shrinks it for a positive one", () => {
    // A band across the middle row, tall enough that the blur loses nothing up or down there.
    const picture = make(11, 11, (x) => (x >= 3 && x < 8 ? [1, 0, 0, 1] : [0, 0, 0, 0]));
    const row = 5 * 11;
    const grown = runFilter(filterOf({ type: "choker", amount: -1.5 })!, picture);
    const shrunk = runFilter(filterOf({ type: "choker", amount: 1.5 })!, picture);
    expect(grown.px[row + 2]![3]).toBeGreaterThan(0.3);
    expect(straight(grown.px[row + 2]!).slice(0, 3)).toEqual([0, 0, 0]);
    expect(shrunk.px[row + 3]![3]).toBeLessThan(0.5);
    expect(shrunk.px[row + 5]![3]).toBeCloseTo(1, 3);
  });
});

describe("the directional blur's page filter against the encoder's moved copies and mix", () => {
  // mix averages straight values, a clear pixel counting as black: the edges darken as they fade.
  function encoderDirblur(src: Img, fx: ClipObject): Img {
    const offs = dirblurOffsets(fx);
    return make(src.w, src.h, (x, y) => {
      const o: Px = [0, 0, 0, 0];
      for (const [dx, dy] of offs) straight(at(src, x - dx, y - dy)).forEach((v, c) => (o[c] = o[c]! + v / offs.length));
      return premul(o);
    });
  }
  // A clear margin wider than the longest move, as the filter region gives around a layer.
  const picture = make(16, 13, (x, y) => (x >= 4 && x < 12 && y >= 4 && y < 9 ? [((x * 3) % 7) / 7, ((y * 5) % 9) / 9, 0.5, 1] : [0, 0, 0, 0]));
  it.each<[string, ClipObject]>([
    ["along the x axis", { type: "dirblur", length: 4, angle: 0 }],
    ["at 90°", { type: "dirblur", length: 3, angle: 90 }],
    ["at 30°, five copies", { type: "dirblur", length: 4, angle: 30 }],
  ])("%s", (_name, fx) => close(runFilter(filterOf(fx)!, picture), encoderDirblur(picture, fx)));
  it("is left out below a pixel", () => expect(filterOf({ type: "dirblur", length: 0.5 })).toBeNull());
});

describe("the chromatic shift's page filter against the encoder's geq", () => {
  function encoderChroma(src: Img, fx: ClipObject): Img {
    const { samples } = chromaSamples(fx)!;
    return make(src.w, src.h, (x, y) => {
      const mean = (c: number, sign: number) => samples.reduce((acc, [dx, dy]) => acc + straight(at(src, x - sign * dx, y - sign * dy))[c]! / samples.length, 0);
      const own = straight(at(src, x, y));
      return premul([mean(0, 1), own[1], mean(2, -1), at(src, x, y)[3]]);
    });
  }
  const picture = make(24, 5, (x, y) => (x >= 8 && x < 16 && y >= 1 && y < 4 ? [((x * 3) % 7) / 7, ((y * 5) % 9) / 9, ((x + y) % 4) / 4, 1] : [0, 0, 0, 0]));
  it.each<[string, ClipObject]>([
    ["a sharp shift", { type: "chroma", amount: 3, angle: 0, blur: 0 }],
    ["a shift spread over five samples", { type: "chroma", amount: 4, angle: 0, blur: 4 }],
    ["a vertical shift", { type: "chroma", amount: 1, angle: 90, blur: 0 }],
  ])("%s", (_name, fx) => close(runFilter(filterOf(fx)!, picture), encoderChroma(picture, fx)));
  it("has no page form for the radial shift, which the WebGL stage draws", () => {
    expect(filterOf({ type: "chroma", mode: "radial" })).toBeNull();
    expect(needsGlStage({ effects: [{ type: "chroma", mode: "radial", on: true }] })).toBe(true);
  });
});

describe("the wave's page filter against the encoder's geq moves", () => {
  const geqMove = (h: number, length: number, speed: number, p: number, t: number) => h * Math.sin((p * 2 * Math.PI) / length + 2 * Math.PI * speed * t);
  // Red and green give each pixel's own place, so the filter's result says where it read from.
  const picture = make(40, 20, (x, y) => [x / 40, y / 20, 0.5, 1]);
  // geq reads between pixels; the web view's map lands on a whole one, up to a pixel and a half off for moves backwards.
  it.each([0, 1, 2])("direction %i reads each pixel within a pixel and a half of where geq does, the alpha unmoved", (dir) => {
    const fx = { type: "wave", height: 4, length: 16, speed: 0.5, dir };
    const got = runFilter(filterOf(fx, { w: 40, h: 20, t: 0.3 })!, picture, undefined, 0.5);
    for (let y = 5; y < 15; y++) {
      for (let x = 5; x < 35; x++) {
        const p = straight(got.px[y * 40 + x]!);
        const dx = dir === 0 ? 0 : geqMove(4, 16, 0.5, y, 0.3);
        const dy = dir === 1 ? 0 : geqMove(4, 16, 0.5, x, 0.3);
        expect(Math.abs(p[0] * 40 - (x + dx)), `x at ${x},${y}`).toBeLessThan(1.55);
        expect(Math.abs(p[1] * 20 - (y + dy)), `y at ${x},${y}`).toBeLessThan(1.55);
        expect(p[3]).toBe(1);
      }
    }
  });
  it("moves nothing below half a pixel and scales its moves with the viewer", () => {
    expect(filterOf({ type: "wave", height: 0.2 })).toBeNull();
    const maps = waveMaps({ type: "wave", height: 8, length: 30, dir: 2 }, 0.5, { k: 0.5, w: 40, h: 20 })!;
    // Over the filter region, one value a user unit: twice the picture's size at the viewer's scale.
    expect([maps.alongX!.values.length, maps.alongY!.values.length, maps.reach]).toEqual([40, 20, 4]);
  });
});

describe("the curves' page filter", () => {
  it("maps each channel through the GPU kit's table nodes and leaves a straight channel alone", () => {
    const fx = { type: "curves", r: [[0, 0], [0.5, 0.8], [1, 1]], b: [[0, 0.2], [1, 0.9]], g: [[0, 0], [1, 1]] };
    const picture = make(3, 1, (x) => [x / 2, x / 2, x / 2, 1]);
    const got = runFilter(filterOf(fx)!, picture);
    const tab = (nodes: number[], v: number) => {
      const f = v * (nodes.length - 1);
      const i = Math.min(nodes.length - 2, Math.floor(f));
      return nodes[i]! + (f - i) * (nodes[i + 1]! - nodes[i]!);
    };
    const r = curveNodes([[0, 0], [0.5, 0.8], [1, 1]]);
    const b = curveNodes([[0, 0.2], [1, 0.9]]);
    got.px.forEach((p, x) => expect(p.slice(0, 3)).toEqual([tab(r, x / 2), x / 2, tab(b, x / 2)].map((v) => expect.closeTo(v, 3))));
    expect(filterOf({ type: "curves", r: [[0, 0], [1, 1]] })).toBeNull();
  });
});

describe("the page's WebGL stage", () => {
  it.each(["key", "mosaic", "rough", "noise", "chroma", "wave"])("still draws %s, whose page filter only comes near the encoder", (type) => {
    expect(needsGlStage({ effects: [{ type, on: true }] })).toBe(true);
  });
  it("is not needed for a type whose page filter is exact", () => expect(needsGlStage({ effects: [{ type: "blur", on: true }] })).toBe(false));
});
