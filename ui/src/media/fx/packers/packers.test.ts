// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import { describe, expect, it, vi } from "vitest";
import type { ClipObject } from "../../../montage/clip";
import { gpuEffectDef } from "../defs";
import { GEQ } from "./distort";
import encoder from "../fixtures/encoder.json";
import { CHROMA_RANGE, encoderSlices, keyChroma, spillMatrix, YUV_ROWS } from "./key";
import { BLEND_OP, COPY_MODE, PASS, SHADER, type Pass } from "../passes";
import { planarAlpha } from "./ops";
import { isPassesPack, type PackOptions, type PassesPack, type ShaderPack } from "../packTypes";

// The program's processor count, as its bootstrap gives it to the page (0: outside the program).
const program = vi.hoisted(() => ({ processors: 0 }));
vi.mock("../../../core/bridge", async (original) => ({
  ...(await original<typeof import("../../../core/bridge")>()),
  nativeProcessors: () => program.processors,
}));

const O: PackOptions = { w: 10, h: 5, stage8: true, compute: false };
const pack = (type: string, fx: Record<string, unknown>, o: Partial<PackOptions> = {}) => gpuEffectDef(type)!.pack({ type, ...fx } as ClipObject, { ...O, ...o });
const passes = (type: string, fx: Record<string, unknown>, o: Partial<PackOptions> = {}): Pass[] => {
  const r = pack(type, fx, o);
  if (!r || !isPassesPack(r)) throw new Error(`${type} gave no passes`);
  return r.passes;
};
const shader = (type: string, fx: Record<string, unknown>, o: Partial<PackOptions> = {}) => pack(type, fx, o) as ShaderPack;
const vec = (p: Pass, i: number) => [...p.u.slice(4 * i, 4 * i + 4)];
const f32 = (v: readonly number[]) => v.map(Math.fround);
const kinds = (ps: Pass[]) => ps.map((p) => p.kind);
const lutOf = (p: Pass, c: number) => [...p.table!.slice(256 * c, 256 * c + 256)];

describe("nothing to draw", () => {
  it.each([
    ["sharpen", { amount: 0 }],
    ["posterize", { levels: 1 }],
    ["fill", { amount: 0.001 }],
    ["glow", { radius: 0 }],
    ["glow", { intensity: 0 }],
    ["shadow", { opacity: 0 }],
    ["ishadow", { opacity: 0 }],
    ["mosaic", { size: 1 }],
    ["wave", { height: 0.4 }],
    ["chroma", { amount: 0.4 }],
    ["dirblur", { length: 0.5 }],
    ["progblur", { from: 0, to: 24 }],
    ["tdisplace", {}],
    ["leaks", {}],
    ["choker", { amount: 0.005 }],
    ["rough", { feather: 0 }],
    ["paint", { strokes: [{ tool: "brush" }] }],
    ["color", { exposure: 0.0004, contrast: 0.0009 }],
    ["vibrance", { amount: 0.0003 }],
    ["levels", {}],
    ["balance", {}],
    ["tint", { amount: 0 }],
    ["vignette", { amount: 0 }],
  ])("%s with %j", (type, fx) => {
    expect(pack(type, fx)).toBeNull();
  });
});

describe("blur and stylize packers", () => {
  it("sharpens at 1.5 as the picture × 2.5 − its σ-1 blur × 1.5", () => {
    const ps = passes("sharpen", { amount: 1.5 });
    expect(kinds(ps)).toEqual([PASS.copy, PASS.lut, PASS.fir, PASS.fir, PASS.fir, PASS.fir, PASS.blend]);
    // Edge repeated, no margin: the layer is not padded for a sharpen.
    expect(vec(ps[2]!, 2).slice(0, 2)).toEqual([1, 0]);
    // The blur hands the expression whole codes.
    expect(vec(ps[5]!, 0)[3]).toBe(1);
    const last = ps.at(-1)!;
    expect(vec(last, 0)).toEqual([BLEND_OP.sharpen, 1, 0, 1]);
    expect(vec(last, 2).slice(0, 2)).toEqual([2.5, 1.5]);
    expect([last.src, last.aux, last.dst]).toEqual([ps[1]!.dst, ps[5]!.dst, 0]);
  });

  it("posterizes at 4 levels with a nearest lookup on the colour channels only", () => {
    const [p] = passes("posterize", { levels: 4 });
    expect(vec(p!, 0)).toEqual([1, 1, 1, 0]);
    expect(vec(p!, 1)[0]).toBe(1);
    const t = lutOf(p!, 0);
    expect([t[0], t[63], t[64], t[127], t[128], t[191], t[192], t[255]]).toEqual([0, 0, 85, 85, 170, 170, 255, 255]);
    expect(lutOf(p!, 3)[77]).toBe(77);
    expect(lutOf(p!, 1)).toEqual(t);
  });

  it("thresholds the glow at 0.72 (255 T = 183.6), blurs by the radius and screens keeping the alpha", () => {
    const ps = passes("glow", { threshold: 0.72, radius: 4, intensity: 0.9 });
    const thr = lutOf(ps[1]!, 0);
    expect([thr[183], thr[184], thr[200], thr[255]]).toEqual([0, 1, 58, 255]);
    const amp = lutOf(ps.at(-2)!, 0);
    expect([amp[100], amp[255]]).toEqual([90, 229]);
    expect(vec(ps[2]!, 2).slice(0, 2)).toEqual([1, 13]);
    expect(vec(ps.at(-1)!, 0)).toEqual([BLEND_OP.screen, 1, 1, 1]);
    // Halation always tints; white glow does not.
    const hal = passes("halation", { radius: 4, color: "#ff8000" });
    expect([lutOf(hal.at(-2)!, 1)[255], lutOf(hal.at(-2)!, 2)[255]]).toEqual([Math.trunc(255 * Math.fround(0.3514)), 0]);
  });

  it("grows the layer by the shadow margin, shifts, colours, blurs and lays the layer over its shadow", () => {
    const r = pack("shadow", { blur: 8, x: 3, y: -5, opacity: 0.5, color: "#ff0000" }) as PassesPack;
    // s = 4: m = ceil(12 + 3 + 5) + 1.
    expect(r.size).toEqual({ w: 52, h: 47 });
    const ps = r.passes;
    expect([ps[0]!.kind, ps[0]!.w, ps[0]!.h, ...vec(ps[0]!, 0)]).toEqual([PASS.shift, 52, 47, 21, 21, 21, 21]);
    const tint = ps[1]!;
    expect([lutOf(tint, 0)[7], lutOf(tint, 1)[7], lutOf(tint, 3)[255], lutOf(tint, 3)[7]]).toEqual([255, 0, 127, 3]);
    const shift = ps.at(-2)!;
    expect(vec(shift, 0)).toEqual([3, -5, 3, -5]);
    expect([ps.at(-1)!.u[0], ps.at(-1)!.src, ps.at(-1)!.aux]).toEqual([BLEND_OP.over, shift.dst, ps[0]!.dst]);
  });

  it("shifts the inner shadow's matte before inverting it, so the border counts as outside the shape", () => {
    const ps = passes("ishadow", { x: 2, y: 3, blur: 0 });
    const iShift = ps.findIndex((p) => p.kind === PASS.shift);
    expect(vec(ps[iShift]!, 0)).toEqual([2, 3, 2, 3]);
    expect(vec(ps[iShift]!, 2)[0]).toBe(0);
    expect(lutOf(ps[iShift + 1]!, 3)[0]).toBe(255);
    expect(ps.at(-1)!.u[0]).toBe(BLEND_OP.over);
    const even = passes("ishadow", { mode: "even", spread: 2, x: 9 });
    expect(even.some((p) => p.kind === PASS.shift)).toBe(false);
  });

  it("lays the fill colour over the picture by its amount, with the coloured copy as the blend's top", () => {
    const ps = passes("fill", { amount: 0.5, color: "#336699" });
    expect(kinds(ps)).toEqual([PASS.copy, PASS.lut, PASS.blend]);
    expect(vec(ps[2]!, 0)).toEqual([BLEND_OP.normal, 0.5, 0, 1]);
    expect([ps[2]!.src, ps[2]!.aux]).toEqual([ps[1]!.dst, ps[0]!.dst]);
    const [whole] = passes("fill", { amount: 1, color: "#336699" });
    expect([lutOf(whole!, 0)[9], lutOf(whole!, 1)[9], lutOf(whole!, 2)[9], lutOf(whole!, 3)[9]]).toEqual([0x33, 0x66, 0x99, 9]);
  });

  it("averages mosaic cells into a grid of ceil(w/n) × ceil(h/n), partial edge blocks included", () => {
    const ps = passes("mosaic", { size: 4 });
    expect(ps.map((p) => [p.kind, p.w, p.h, p.u[0]])).toEqual([
      [PASS.pixsum, 3, 2, 4],
      [PASS.pixfill, 10, 5, 4],
    ]);
  });

  it("writes the directional blur's rounded offsets and 1/n", () => {
    const [p] = passes("dirblur", { length: 4, angle: 90 });
    expect(vec(p!, 0).slice(0, 2)).toEqual(f32([5, 1 / 5]));
    expect([...p!.table!].map((v) => v + 0)).toEqual([0, 2, 0, 1, 0, 0, 0, -1, 0, -2]);
  });
});

const hasFfmpeg = spawnSync("ffmpeg", ["-version"]).status === 0;

describe("the encoder's conversion to planar RGB", () => {
  it.skipIf(!hasFfmpeg)("lifts the alphas the system encoder lifts when an RGBA picture enters gblur, blend or premultiply", () => {
    const row = new Uint8Array(256 * 4).map((_, i) => (i % 4 === 3 ? i >> 2 : 0));
    const run = spawnSync("ffmpeg", ["-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", "256x1", "-i", "-",
      "-f", "rawvideo", "-pix_fmt", "gbrap", "-"], { input: row });
    expect(run.status).toBe(0);
    // Planes G, B, R, A.
    expect([...run.stdout.subarray(3 * 256)]).toEqual(Array.from({ length: 256 }, (_, a) => planarAlpha(a)));
  });

  // Each graph converts the RGBA layer where its first planar filter takes it: the alpha lift comes before the blur
  // (or the premultiply), the 8-bit stage only.
  it.each([
    ["blur", { sigma: 2 }, PASS.fir],
    ["sharpen", { amount: 1 }, PASS.fir],
    ["shadow", { opacity: 0.7, blur: 4 }, PASS.fir],
    ["rough", { feather: 2 }, PASS.copy],
  ] as const)("%s lifts the alpha before its first planar filter", (type, fx, kind) => {
    const ps = passes(type, fx);
    const first = ps.findIndex((p) => p.kind === kind && (kind !== PASS.copy || p.u[0] === COPY_MODE.premultiply));
    const lift = ps.slice(0, first).filter((p) => p.kind === PASS.lut && vec(p, 0)[3] === 1).at(-1);
    expect(lift && lutOf(lift, 3)).toEqual(Array.from({ length: 256 }, (_, a) => planarAlpha(a)));
    expect(lift!.dst).toBe(ps[first]!.src);
    expect(passes(type, fx, { stage8: false }).filter((p) => p.kind === PASS.lut && lutOf(p, 3)[200] === 201)).toEqual([]);
  });
});

describe("lookup tables against the encoder's lookup filters", () => {
  const lutPass = (ps: Pass[], probe: (p: Pass) => boolean) => ps.find((p) => p.kind === PASS.lut && probe(p))!;
  it.each([
    ["glow threshold 0.72", () => passes("glow", { threshold: 0.72, radius: 4, intensity: 0.9 })[1]!],
    ["shadow opacity 0.35", () => passes("shadow", { opacity: 0.35, color: "#ff0000" })[1]!],
    ["inner shadow cut", () => lutPass(passes("ishadow", { mode: "even", spread: 2 }), (p) => p.table![180] === 12)],
    ["choker cut", () => lutPass(passes("choker", { amount: -3 }), () => true)],
  ] as const)("%s", (name, pick) => {
    const want = Buffer.from(encoder.luts.find((l) => l.name === name)!.out, "base64");
    const p = pick();
    for (let c = 0; c < 4; c++) expect(lutOf(p, c)).toEqual(Array.from({ length: 256 }, (_, v) => want[v * 4 + c]));
  });
});

describe("distort and texture packers", () => {
  it("tabulates the wave along x for a vertical wave", () => {
    const [p] = passes("wave", { height: 2, length: 8, speed: 0, dir: 0 });
    expect(vec(p!, 0)).toEqual([GEQ.wave, 1, 0, 0]);
    const t = [...p!.table!];
    expect(t.length).toBe(15);
    expect([t[0], t[2], t[6], t[10]].map((v) => Math.round(v! * 1e5) / 1e5)).toEqual([0, 2, -2, 0]);
    const both = passes("wave", { height: 2, length: 8, speed: 0.25, dir: 2 }, { t: 1 });
    expect(vec(both[0]!, 0)).toEqual([GEQ.wave, 1, 1, 0]);
    // A quarter turn of phase: sin(π/2) at x = 0.
    expect(both[0]!.table![0]).toBeCloseTo(2, 5);
  });

  it("shifts red and blue apart by the rounded chroma offset, or spreads five taps with blur", () => {
    const [plain] = passes("chroma", { amount: 3, angle: 90, blur: 0 });
    expect(vec(plain!, 0)[0]).toBe(GEQ.shift);
    expect(vec(plain!, 1)).toEqual([0, 3, -0, -3]);
    const [spread] = passes("chroma", { amount: 2, angle: 0, blur: 2 });
    expect(vec(spread!, 0)[0]).toBe(GEQ.shiftBlur);
    expect([1, 2, 3, 4, 5].map((i) => vec(spread!, i)[2])).toEqual([0, 1, 2, 3, 4]);
    expect(vec(spread!, 5)).toEqual([-4, -0, 4, 0]);
  });

  it("samples the radial aberration about the centre with red and blue scales per tap", () => {
    const [p] = passes("chroma", { mode: "radial", amount: 5, blur: 0, cx: 0.5, cy: 0.5 }, { w: 30, h: 40 });
    expect(vec(p!, 0)[0]).toBe(GEQ.radial);
    expect(vec(p!, 1)).toEqual([15, 20, 1, 0]);
    // Half the diagonal is 25: m = 0.2.
    expect(vec(p!, 2).slice(0, 2)).toEqual(f32([1.2, 0.8]));
  });

  it("takes generated textures, leaks and flares from the effect image", () => {
    const image = { w: 10, h: 5, data: new Uint8Array(200) };
    const [tex] = passes("fractal", {}, { image });
    expect([tex!.u[0], ...vec(tex!, 1), tex!.image === image]).toEqual([BLEND_OP.pickmask, 1, 1, 1, 0, true]);
    expect(vec(passes("leaks", {}, { image })[0]!, 0)).toEqual([BLEND_OP.screen, 1, 1, 1]);
    expect(passes("flare", { mode: "addition" }, { image })[0]!.u[0]).toBe(BLEND_OP.addition);
    expect(passes("flare", { mode: "bogus" }, { image })[0]!.u[0]).toBe(BLEND_OP.screen);
    expect(passes("flare", { mode: "toString" }, { image })[0]!.u[0]).toBe(BLEND_OP.screen);
    expect(passes("tdisplace", {}, { image })[0]!.kind).toBe(PASS.displace);
  });
});

describe("key family packers", () => {
  it("turns the key colour #00b140 into the keyer's chroma in 1/1024 fixed point", () => {
    // The system encoder's keyer keys exactly (101, 49) for this colour: ±3 stays under similarity 0.01, ±4 does not.
    expect(keyChroma([0, 0xb1, 0x40])).toEqual([101, 49]);
    expect(keyChroma([128, 128, 128])).toEqual([128, 128]);
    expect(YUV_ROWS).toEqual({ u: [-4865, -9528, 14392], v: [14392, -12061, -2332] });
  });

  it("feeds the keyer the chroma of the key graph's format step: the yuv pass's rows and range step give its U and V of every colour", () => {
    const c = encoder.chroma;
    const rgb = Buffer.from(c.input, "base64");
    const [U, V] = [Buffer.from(c.u, "base64"), Buffer.from(c.v, "base64")];
    const [coef, off] = CHROMA_RANGE;
    // The yuv kind's integer steps: 14-bit chroma, doubled and through the range step, back to 8 bits.
    const plane = (row: readonly number[], r: number, g: number, b: number) => {
      const c14 = (row[0]! * 256 * r + row[1]! * 256 * g + row[2]! * 256 * b + 2 ** 30 + 2 ** 16) >> 17;
      const full = Math.min(Math.floor((c14 * 2 * coef + off) / 2 ** 14), 32767);
      return Math.min(255, Math.max(0, (full + 64) >> 7));
    };
    for (let i = 0; i < U.length; i++) {
      const [r, g, b] = [rgb[4 * i]!, rgb[4 * i + 1]!, rgb[4 * i + 2]!];
      expect([plane(YUV_ROWS.u, r, g, b), plane(YUV_ROWS.v, r, g, b)]).toEqual([U[i], V[i]]);
    }
  });

  // The export leaves its filter graph's threads to the encoder: one more than the processors, up to 16, one alone.
  it.each([
    [1, 1],
    [2, 3],
    [3, 4],
    [8, 9],
    [15, 16],
    [32, 16],
  ])("on %i processors the keyer works in %i slices", (cpus, slices) => {
    expect(encoderSlices(cpus)).toBe(slices);
  });

  it("slices by the program's processor count, which the page's navigator caps", () => {
    program.processors = 15;
    try {
      const own = passes("key", {}).find((p) => p.kind === PASS.key)!;
      expect(vec(own, 1)[0]).toBe(16);
    } finally {
      program.processors = 0;
    }
  });

  it("keys with tolerance and softness in four decimals, the chroma blur only on the chroma channels", () => {
    const ps = passes("key", { tolerance: 0.123456, softness: 0.05, spill: 0.5 }, { slices: 4 });
    const key = ps.find((p) => p.kind === PASS.key)!;
    expect(vec(key, 0)).toEqual(f32([101, 49, 0.1235, 0.05]));
    expect(vec(key, 1)[0]).toBe(4);
    // Without a count, the export's: one slice per thread of its filter graph.
    const own = passes("key", {}).find((p) => p.kind === PASS.key)!;
    expect(vec(own, 1)[0]).toBe(encoderSlices(navigator.hardwareConcurrency || 1));
    expect(vec(ps.find((p) => p.kind === PASS.fir)!, 1)).toEqual([0, 1, 1, 0]);
    const yuv = ps.filter((p) => p.kind === PASS.yuv);
    expect(yuv.map((p) => p.u[0])).toEqual([0, 1]);
    expect([vec(yuv[1]!, 1), vec(yuv[1]!, 2), vec(yuv[1]!, 3)]).toEqual([[1, 0, 0, 0], [0.5, 0, 0.5, 0], [0, 0, 1, 0]]);
    const darken = ps.find((p) => p.kind === PASS.blend && p.u[0] === BLEND_OP.darken)!;
    expect(darken.u[1]).toBe(0.5);
    expect(ps.at(-1)!.u[0]).toBe(BLEND_OP.alphamerge);
    expect(passes("key", { spill: 0, chroma: 0 }).some((p) => p.kind === PASS.fir || p.u[0] === BLEND_OP.darken && p.kind === PASS.blend)).toBe(false);
  });

  it("replaces the key's dominant channel by half of the others, green on a tie, then blue", () => {
    expect(spillMatrix([0, 0, 255])[2]).toEqual([0.5, 0.5, 0]);
    expect(spillMatrix([255, 0, 0])[0]).toEqual([0, 0.5, 0.5]);
    expect(spillMatrix([0, 200, 200])[1]).toEqual([0.5, 0, 0.5]);
    expect(spillMatrix([200, 10, 200])[2]).toEqual([0.5, 0.5, 0]);
  });

  it("chokes the matte with the cut ramp about 0.5 ± 0.2 and feathers rough edges through premultiplied colour", () => {
    const ps = passes("choker", { amount: -3 });
    const cut = ps.find((p) => p.kind === PASS.lut)!;
    expect(vec(cut, 1)).toEqual([0, 1, 0, 0]);
    expect(vec(cut, 2)).toEqual(f32([76.5, 8, 0, 0]));
    expect([lutOf(cut, 0)[76], lutOf(cut, 0)[80], lutOf(cut, 0)[120]]).toEqual([0, 28, 255]);
    const rough = passes("rough", { feather: 2 });
    expect(rough.filter((p) => p.kind === PASS.copy).map((p) => p.u[0])).toEqual([COPY_MODE.plain, COPY_MODE.premultiply, COPY_MODE.unpremultiply, COPY_MODE.alpha]);
  });

  it("paints runs of one tool from their atlas cells", () => {
    const image = { w: 20, h: 5, data: new Uint8Array(400) };
    const strokes = [{ tool: "brush" }, { tool: "brush" }, { tool: "eraser" }, { tool: "clone", dx: 2, dy: 0 }, { tool: "clone", dx: 3, dy: 0 }];
    const ps = passes("paint", { strokes, transparent: true }, { image });
    expect(lutOf(ps[0]!, 3)[200]).toBe(0);
    const cells = ps.filter((p) => p.kind === PASS.shift && p.src !== 0).map((p) => vec(p, 0).slice(0, 2).map((v) => v + 0));
    expect(cells).toEqual([[0, 0], [-10, 0], [-20, 0], [-30, 0]]);
    // The clone run shifts the picture by its offset and ends laid over it.
    expect(ps.some((p) => p.kind === PASS.shift && p.src === 0 && p.u[0] === -3)).toBe(true);
  });
});

describe("colour family", () => {
  it("writes the gains of exposure, temperature and tint", () => {
    const p = shader("color", { exposure: 1, temperature: 0.5, tint: -0.5, contrast: 0.25 });
    expect(p.kind).toBe(SHADER.color);
    expect(p.u[0]).toEqual([2.3, 2.3, 1.7, 0.25]);
    expect(p.u[4]).toEqual([1, 1.25, 0, 0]);
    expect(p.table).toBeNull();
  });

  it("writes the saturation matrix about BT.709 luma", () => {
    const grey = shader("color", { saturation: -1 });
    expect([grey.u[1], grey.u[2], grey.u[3]]).toEqual([[0.2126, 0.7152, 0.0722, 1], [0.2126, 0.7152, 0.0722, 0], [0.2126, 0.7152, 0.0722, 0]]);
    expect(grey.u[4]![0]).toBe(0);
    expect(shader("color", { saturation: 1 }).u[1]).toEqual([1.7874, -0.7152, -0.0722, 1]);
  });

  it("tabulates curves at 33 nodes on the encoder's natural spline, as running sums in the 8-bit stage, and marks the table", () => {
    const fx = { r: [[0, 0], [0.5, 0.25], [1, 1]] };
    const f = shader("curves", fx, { stage8: false });
    const s8 = shader("curves", fx);
    expect(f.table!.length).toBe(99);
    // Second derivatives 0, 3, 0: y = 0.25t + t³ below the middle point, 0.25 + t + 1.5t² − t³ above it.
    expect([f.table![0], f.table![8], f.table![16], f.table![24], f.table![32]]).toEqual(f32([0, 0.078125, 0.25, 0.578125, 1]));
    expect(f.table![33 + 8]).toBe(Math.fround(0.25));
    for (let i = 0; i < 99; i++) expect(s8.table![i]).toBeCloseTo(f.table![i]!, 5);
    expect([f.u[2]![3], f.u[3]![3]]).toEqual([1, 0]);
  });

  it("writes levels per channel set with the touched and unit-gamma marks", () => {
    const p = shader("levels", { inB: 0.1, inW: 0.9, gamma: 2, outB: 0, outW: 1 });
    expect(p.u[0]).toEqual([0.1, 0.9, 0.5, 0]);
    expect([p.u[4], p.u[5], p.u[6]]).toEqual([[1, 1, 1, 1], [1, 0, 0, 0], [0, 1, 1, 1]]);
  });

  it("writes the tritone ramp and the amount", () => {
    const p = shader("tritone", { amount: 0.8 }, { export: true });
    const c = (h: number) => Number((h / 255).toFixed(6));
    // The registry's graph truncates without adding a half, with the export switch too.
    expect(p.u[0]).toEqual([3, 0.8, 0, 0]);
    expect(p.u[1]).toEqual([c(0x10), c(0x18), c(0x28), 0]);
    expect(p.u[5]).toEqual([c(0x6e - 0x10), c(0x5b - 0x18), c(0x8a - 0x28), 0.8]);
    expect(p.u[6]).toEqual([c(0xff - 0x6e), c(0xe9 - 0x5b), c(0xc9 - 0x8a), 0]);
    expect(shader("tint", {}).u[0]).toEqual([2, 0.8, 0, 0]);
    expect(shader("tint", {}).u[6]).toBeUndefined();
  });

  it("hands hue and vibrance the numbers of the encoder's filters, without a lookup image", () => {
    // hue=h=90:s=1.5:b=2 rotates the chroma by 90° and scales it by 1.5 in 1/65536 units.
    const hue = shader("hue", { hue: 90, sat: 0.5, light: 0.2 });
    expect(hue.u[0]).toEqual([Math.round(Math.cos(Math.PI / 2) * 98304), 98304, 2, 0]);
    expect([hue.table ?? null, hue.image ?? null]).toEqual([null, null]);
    expect(shader("hue", { hue: -30 }).u[0]!.slice(0, 2)).toEqual([56756, -32768]);
    // vibrance=intensity=1: the filter pulls towards the luma (its weights with red and blue as it has them).
    const vib = shader("vibrance", { amount: 0.5 });
    expect(vib.u).toEqual({ 0: [1, -1, 0, 0], 1: [0.072186, 0.715158, 0.212656, 0] });
    expect(shader("vibrance", { amount: -0.25 }).u[0]).toEqual([-0.5, 1, 0, 0]);
    expect(vib.image ?? null).toBeNull();
  });

  it("lays the vignette image of the frame size", () => {
    const p = shader("vignette", { amount: 0.6 }, { w: 8, h: 4 });
    expect([p.kind, p.image!.w, p.image!.h]).toEqual([SHADER.vignette, 8, 4]);
  });
});
