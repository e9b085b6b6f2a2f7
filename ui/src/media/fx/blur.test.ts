import { describe, expect, it } from "vitest";
import { FIR_MAX_TAPS, blurInto, blurPlan, blurTaps, gaussParams } from "./blur";
import { BLEND_OP, PASS, PassBuilder, STAGE8_FLOAT } from "./passes";

describe("blur parameters", () => {
  it("are the encoder's one-step Gaussian values in single precision", () => {
    // σ 2: λ 2, ν = (5 − 3) / 4 = 0.5, post = ν/λ, boundary = 1/(1 − ν).
    expect(gaussParams(2)).toEqual({ lambda: 2, nu: 0.5, post: 0.25, boundary: 2, post2: 0.0625 });
    const g = gaussParams(1);
    expect(g.nu).toBe(Math.fround((1 + 1 - Math.sqrt(3)) / 1));
    expect(blurTaps(0.5)).toBe(16);
  });

  it("fall back to neutral values when σ is too small to give a normal ν", () => {
    expect(gaussParams(1e-30)).toMatchObject({ nu: 0, post: 1, boundary: 1 });
    expect(blurPlan(1e-30).variant).toBe("copy");
  });
});

describe("blur plan", () => {
  it("copies once for σ 0, rounding in the final pass", () => {
    const p = blurPlan(0, { stage8: true });
    expect(p.variant).toBe("copy");
    expect(p.passes.map((x) => [x.kind, x.u[0], x.u[1], x.u[STAGE8_FLOAT]])).toEqual([[PASS.copy, 0, 1, 1]]);
  });

  it("writes σ 2 as causal and anticausal fir passes per axis with the table ν^0..ν^L", () => {
    const p = blurPlan(2);
    expect(p).toMatchObject({ variant: "fragment", taps: 16 });
    expect(p.passes.map((x) => [x.kind, x.u[0], x.u[1], x.u[2], x.u[3]])).toEqual([
      [PASS.fir, 0, 16, 0, 0],
      [PASS.fir, 0, 16, 1, 0],
      [PASS.fir, 1, 16, 0, 0],
      [PASS.fir, 1, 16, 1, 1],
    ]);
    const t = p.passes[0]!.table!;
    expect(t.length).toBe(17);
    expect([t[0], t[1], t[16]]).toEqual([1, 0.5, 2 ** -16]);
    // Edge: the end value continued, as the encoder's boundary scale, with the default margin ceil(3σ) = 6 too; then m,
    // ν and the postscale, which the encoder's recursion applies once for both axes, after the columns.
    expect([...p.passes[0]!.u.slice(8, 12)]).toEqual([1, 6, 0.5, 1]);
    expect([...p.passes[3]!.u.slice(8, 12)]).toEqual([1, 6, 0.5, 0.0625]);
    // The recursion's boundary scale 1/(1 − ν) and its window: ν^40 = 2^-40.
    expect([...p.passes[0]!.u.slice(12, 14)]).toEqual([2, 40]);
    const smeared = new PassBuilder(false);
    blurInto(smeared, 0, 0, 2, { margin: 6, smear: true });
    expect(smeared.passes[0]!.u[8]).toBe(3);
    expect(blurPlan(2, { margin: 0 }).passes[0]!.u[8]).toBe(1);
    // The anticausal pass reads the causal result and the axis input for the edge.
    expect([p.passes[1]!.src, p.passes[1]!.aux]).toEqual([p.passes[0]!.dst, p.passes[0]!.src]);
    expect(p.passes[3]!.dst).toBe(0);
  });

  it("switches to the doubling scan beyond 96 taps: log2(L + 1) steps each way per axis", () => {
    let sigma = 2;
    while (blurTaps(gaussParams(sigma).nu) <= FIR_MAX_TAPS) sigma += 0.5;
    const p = blurPlan(sigma);
    expect(p.variant).toBe("scan");
    const steps = Math.ceil(Math.log2(p.taps + 1));
    expect(p.passes.length).toBe(4 * steps);
    const forward = p.passes.slice(0, steps);
    expect(forward.map((x) => x.u[2])).toEqual(Array.from({ length: steps }, (_, i) => 2 ** i));
    expect(forward[3]!.u[3]).toBeCloseTo(gaussParams(sigma).nu ** 8, 6);
    const lastBack = p.passes[2 * steps - 1]!;
    expect([lastBack.u[1], lastBack.u[12], lastBack.u[13]]).toEqual([1, 1, 0]);
    expect(lastBack.img).toBe(forward[steps - 1]!.dst);
    expect([lastBack.u[39], forward[0]!.u[39]]).toEqual([1, 0]);
    expect(p.passes[4 * steps - 1]!.u[13]).toBe(1);
  });

  it("blurs σ 200 without compute at reduced resolution and merges through the mask", () => {
    const p = blurPlan(200);
    expect(p.variant).toBe("mip");
    const kinds = p.passes.map((x) => x.kind);
    const halvings = kinds.filter((k) => k === PASS.down2).length;
    expect(halvings).toBeGreaterThan(0);
    expect(halvings).toBeLessThanOrEqual(8);
    expect(blurTaps(gaussParams(200 / 2 ** halvings).nu)).toBeLessThanOrEqual(FIR_MAX_TAPS);
    expect(kinds.slice(-2)).toEqual([PASS.up, PASS.blend]);
    expect(p.passes.at(-1)!.u[0]).toBe(BLEND_OP.pickmask);
  });

  it("uses the three compute passes when the engine has them", () => {
    const p = blurPlan(200, { compute: true, stage8: true, w: 100, h: 50, margin: 10 });
    expect(p.variant).toBe("compute");
    expect(p.passes.map((x) => x.kind)).toEqual([PASS.copy, PASS.iirrows, PASS.iircols, PASS.iirout, PASS.copy]);
    // They read a raw slot, never the target; rows and columns stay in the engine's blur buffer, so all three
    // read the input and only the last writes, into a raw slot that the blur of the target copies on.
    expect(p.passes.map((x) => [x.src, x.dst])).toEqual([[0, 1], [1, 0], [1, 0], [1, 2], [2, 0]]);
    const g = gaussParams(200);
    // The picture carries its margin of 10: the frame is the picture's own; a smeared edge reaches out by it.
    expect([...p.passes[1]!.u.slice(0, 8)]).toEqual([100, 50, 0, g.nu, g.boundary, g.post2, 0, 1]);
    const smeared = new PassBuilder(true);
    blurInto(smeared, 0, 0, 200, { compute: true, w: 100, h: 50, margin: 10, smear: true });
    expect([...smeared.passes[1]!.u.slice(0, 3)]).toEqual([120, 70, 10]);
  });
});
