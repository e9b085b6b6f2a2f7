import { describe, expect, it, vi } from "vitest";
import { frameDescAt } from "../../montage/effects/frameDesc";
import { clip, tl } from "../../montage/fixture.test-util";
import type { TimelineClip } from "../../montage/types";
import { compileFrame } from "./compile";
import { describeFrame, FX_MARK, media, passesOf, runNames, sourceHandle, testEnv, type TestLayer } from "./fixture.test-util";
import { packFrame } from "./pack";
import { BLEND_OP, COPY_MODE, PASS, PLACE_MODE, scalerPasses, scalerPlan } from "../fx";
import type { CompiledFrame, Env, NestedFrame } from "./types";

vi.mock("../fx/pack", async (actual) => ({ ...(await actual<typeof import("../fx/pack")>()), packEffects: (await import("./fxMarker.test-util")).markerPackEffects }));


const names = (...ids: string[]) => new Map(ids.map((id) => [sourceHandle(id), id]));
const compiled = (layers: TestLayer[], env: Partial<Env> = {}) => compileFrame(describeFrame(layers), testEnv(env));
const jobOf = (r: ReturnType<typeof compileFrame>): CompiledFrame => {
  expect(r.reason).toBe("");
  return r.job!;
};
/** The last pass that draws onto the frame's own target: the layer's composite. */
const lastPlace = (job: CompiledFrame) => passesOf(job).filter((p) => p.kind === PASS.place).at(-1)!;

describe("a paused frame follows the encoder's geometry", () => {
  it("fits a 1920 × 1080 clip into 1280 × 720 with the encoder's scaler and places it at trunc((W − w)/2 + x)", () => {
    const job = jobOf(compiled([{ id: "a", clip: { x: 10.006, y: -3.4, scale: 0.5 }, source: media("m", 1920, 1080) }]));
    const passes = passesOf(job);
    const [fitH, fitV, halfH, halfV] = passes.filter((p) => p.kind === PASS.swsh || p.kind === PASS.swsv);
    expect([fitH!.w, fitH!.h, fitV!.w, fitV!.h]).toEqual([1280, 1080, 1280, 720]);
    expect(Array.from(fitH!.table!)).toEqual(Array.from(scalerPasses(scalerPlan(1920, 1080, 1280, 720)).swsh.table));
    expect(Array.from(fitV!.table!)).toEqual(Array.from(scalerPasses(scalerPlan(1920, 1080, 1280, 720)).swsv.table));
    expect([halfV!.w, halfV!.h]).toEqual([640, 360]);
    expect(halfH!.kind).toBe(PASS.swsh);
    // The source is copied at its own size first, then resampled.
    expect(passes[0]).toMatchObject({ kind: PASS.place, handle: sourceHandle("a"), w: 1920, h: 1080 });
    const place = lastPlace(job);
    expect(Array.from(place.u.slice(0, 4))).toEqual([PLACE_MODE.at, 0, Math.trunc(320 + 10.01), Math.trunc(180 - 3.4)]);
    expect(runNames(job, names("a")).frame).toEqual(["a"]);
    expect(job).toMatchObject({ w: 1280, h: 720, stage8: true, precision: 0, bg: [0, 0, 0, 255] });
  });

  it("turns a 90° layer of 1920 × 1080 into a 1080 × 1920 pass output", () => {
    const job = jobOf(compiled([{ id: "a", clip: { rot: 90 }, source: media("m", 1920, 1080) }], { W: 1920, H: 1080 }));
    const rot = passesOf(job).find((p) => p.kind === PASS.rotate)!;
    expect([rot.w, rot.h]).toEqual([1080, 1920]);
    expect(Array.from(rot.u.slice(0, 4))).toEqual([0, 65536, 1920, 1080]);
    expect(Array.from(lastPlace(job).u.slice(2, 4))).toEqual([420, -420]);
  });

  it("flips through a place pass and fades by a lookup rounded half to even", () => {
    const job = jobOf(compiled([{ id: "a", clip: { flipH: true, opacity: 0.5 }, source: media("m", 1280, 720) }]));
    const passes = passesOf(job);
    const flip = passes.find((p) => p.kind === PASS.place && p.u[0] === PLACE_MODE.affine)!;
    expect(Array.from(flip.u.slice(4, 10))).toEqual([-1, 0, 0, 1, 1280, 0]);
    const fade = passes.find((p) => p.kind === PASS.lut)!;
    expect(Array.from(fade.u.slice(0, 4))).toEqual([0, 0, 0, 1]);
    const alpha = Array.from(fade.table!).slice(768);
    expect([alpha[1], alpha[3], alpha[5], alpha[255]]).toEqual([0, 2, 2, 128]);
  });

  it("draws straight from the source through one affine while playing", () => {
    const job = jobOf(compiled([{ id: "a", clip: { opacity: 0.5 }, source: media("m", 1920, 1080) }], { exact: false, k: 0.5 }));
    expect([job.w, job.h]).toEqual([640, 360]);
    const passes = passesOf(job);
    expect(passes).toHaveLength(1);
    expect(passes[0]).toMatchObject({ kind: PASS.place, handle: sourceHandle("a") });
    expect(passes[0]!.u[0]).toBe(PLACE_MODE.affine);
    // Output pixel (320, 180) is the source centre; alpha travels with the pass.
    const [a, b, c, d, e, f, am, has] = Array.from(passes[0]!.u.slice(4, 12));
    expect(a! * 320 + b! * 180 + e!).toBeCloseTo(960, 3);
    expect(c! * 320 + d! * 180 + f!).toBeCloseTo(540, 3);
    expect([am, has]).toEqual([0.5, 1]);
  });
});

describe("layers and their causes", () => {
  const solid = { gen: { type: "solid", color: "#fff" } };
  it.each<[string, TestLayer[], Partial<Env>, string]>([
    ["no clip", [{ id: "a", clip: null }], {}, "a: no-clip"],
    ["no source yet", [{ id: "a", source: media("m", 10, 10) }], { source: () => null }, "a: no-source: media"],
    ["a mask without raster", [{ id: "a", clip: { masks: [{ id: "k", shape: "rect" }] } }], { matte: () => null }, "a: no-matte"],
    ["an effect off the GPU without a page source", [{ id: "a", clip: { effects: [{ id: "e", type: "blur", sigma: 2 }] } }], { route: () => "legacy" }, "a: fx-legacy: blur"],
    ["a motion-blur copy of media", [{ id: "a", layer: { extra: { track: "v1", mb: 1 } } }], {}, "a: motion-blur copies of a media layer"],
    ["a track matte without source", [{ id: "a", layer: { extra: { track: "v1", matte: true, matteType: "alpha" } } }], {}, "a: track-matte source"],
    [
      "a track matte from a precomp",
      [{ id: "a", layer: { extra: { track: "v1", matte: true } } }],
      { matteSource: () => ({ clip: { id: "m", at: 0, in: 0, out: 1 } as TimelineClip, source: media("p", 10, 10, "comp") }) },
      "a: track-matte from a precomp",
    ],
    [
      "a track matte with an effect off the GPU",
      [{ id: "a", layer: { extra: { track: "v1", matte: true } } }],
      { route: (t) => (t === "blur" ? "legacy" : "gpu"), matteSource: () => ({ clip: { id: "m", at: 0, in: 0, out: 1, effects: [{ type: "blur", sigma: 1 }] } as TimelineClip, source: null }) },
      "a: track-matte fx-legacy: blur",
    ],
    [
      "a track matte whose source is not ready",
      [{ id: "a", layer: { extra: { track: "v1", matte: true } } }],
      { matteSource: () => ({ clip: { id: "m", at: 0, in: 0, out: 1 } as TimelineClip, source: null }), source: (_l, c) => (c.id === "m" ? null : { handle: 5, w: 8, h: 8 }) },
      "a: track-matte no-source: matte",
    ],
    ["a nested composition without answer", [{ id: "a", source: media("p", 10, 10, "comp") }], {}, "a: precomp"],
    ["effect images still loading", [{ id: "a", clip: { effects: [{ id: "e", type: "vignette", amount: 1 }] } }], { fxImages: () => ({ pending: true }) }, "a: pending: fx-image"],
  ])("%s stops the frame", (_, layers, env, reason) => {
    const r = compiled(layers, env);
    expect(r.ok).toBe(false);
    expect(r.reason).toBe(reason);
    expect(r.job).toBeNull();
  });

  it("skips null, control and generated-video layers and hidden matte sources, and stops at the first failure", () => {
    const r = compiled([
      { id: "n", clip: { gen: { type: "null" } } },
      { id: "c", clip: { gen: { type: "ctrl" } } },
      { id: "v", clip: { gen: { type: "vgen" } } },
      { id: "h", layer: { flags: 64 | 1 } },
      { id: "s", clip: solid },
      { id: "bad", clip: null },
      { id: "after" },
    ]);
    expect(r.layers).toEqual([
      { id: "n", route: "skip", because: "null" },
      { id: "c", route: "skip", because: "ctrl" },
      { id: "v", route: "skip", because: "vgen" },
      { id: "h", route: "skip", because: "hidden" },
      { id: "s", route: "gpu", because: "" },
      { id: "bad", route: "none", because: "no-clip" },
    ]);
    expect(r.reason).toBe("bad: no-clip");
  });

  it("draws a layer with an effect off the GPU from its page source, reporting it legacy", () => {
    const r = compiled([{ id: "a", clip: { effects: [{ id: "e", type: "blur", sigma: 2 }] } }], { route: () => "legacy", legacySource: () => ({ handle: 42, w: 1280, h: 720 }) });
    expect(r.layers).toEqual([{ id: "a", route: "legacy", because: "blur" }]);
    expect(passesOf(r.job!).some((p) => p.handle === 42)).toBe(true);
    expect(passesOf(r.job!).some((p) => p.kind === FX_MARK)).toBe(false);
  });

  it("frees every temporary it makes and no source", () => {
    const job = jobOf(compiled([{ id: "a", clip: { rot: 30 } }, { id: "b", clip: { scale: 0.3, blend: "screen" } }]));
    const { kept, freed } = runNames(job, names("a", "b"));
    expect(kept.size).toBe(0);
    expect(freed.every((h) => h >= 2130706432)).toBe(true);
    expect(freed).not.toContain(sourceHandle("a"));
  });
});

describe("track mattes and blend modes", () => {
  const matteEnv: Partial<Env> = { matteSource: () => ({ clip: { id: "m", at: 0, in: 0, out: 1, opacity: 0.5 } as TimelineClip, source: null }) };

  it("cuts a layer by the inverted luma of its matte layer", () => {
    const job = jobOf(compiled([{ id: "a", layer: { extra: { track: "v1", matte: true, matteType: "lumaInv" } } }], matteEnv));
    const last = job.segs.filter((s) => s.kind === 0).at(-1)!.passes;
    const kinds = last.map((p) => [p.kind, p.kind === PASS.copy || p.kind === PASS.blend ? p.u[0] : null]);
    expect(kinds).toEqual([
      [PASS.place, null], // the matte layer alone
      [PASS.lut, null], // the alpha the encoder's conversion to planar RGB lifts
      [PASS.copy, COPY_MODE.premultiply],
      [PASS.yuv, null],
      [PASS.copy, COPY_MODE.red],
      [PASS.lut, null], // inverted
      [PASS.place, null], // the layer alone
      [PASS.copy, COPY_MODE.alpha],
      [PASS.blend, BLEND_OP.multiply],
      [PASS.blend, BLEND_OP.alphamerge],
      [PASS.blend, BLEND_OP.over],
    ]);
    expect(Array.from(last[3]!.u.slice(4, 8))).toEqual([0.2126, 0.7152, 0.0722, 0].map(Math.fround));
    const inv = Array.from(last[5]!.table!);
    expect([inv[0], inv[255], inv[256 + 100], inv[768 + 55]]).toEqual([255, 0, 155, 200]);
    expect(Array.from(last[5]!.u.slice(0, 4))).toEqual([1, 1, 1, 1]);
    // The matte layer is built as "tm:" + its clip with its own opacity.
    expect(passesOf(job).some((p) => p.kind === PASS.lut && p.table![768 + 255] === 128)).toBe(true);
  });

  it.each([
    ["alpha", [COPY_MODE.alpha]],
    ["alphaInv", [COPY_MODE.alpha, "lut"]],
    ["luma", ["lut", COPY_MODE.premultiply, "yuv", COPY_MODE.red]],
  ] as const)("makes the %s matte channel", (type, steps) => {
    const job = jobOf(compiled([{ id: "a", layer: { extra: { track: "v1", matte: true, matteType: type } } }], matteEnv));
    const last = job.segs.filter((s) => s.kind === 0).at(-1)!.passes;
    const got = last.slice(1, 1 + steps.length).map((p) => (p.kind === PASS.copy || p.kind === PASS.blend ? p.u[0] : p.kind === PASS.lut ? "lut" : p.kind === PASS.yuv ? "yuv" : p.kind));
    expect(got).toEqual([...steps]);
  });

  it.each([
    ["screen", [BLEND_OP.screen, BLEND_OP.alphamerge, BLEND_OP.over]],
    ["multiply", [BLEND_OP.multiply, BLEND_OP.alphamerge, BLEND_OP.over]],
    ["plus-lighter", [BLEND_OP.addition]],
  ] as const)("blends %s with a copy of the target", (mode, ops) => {
    const job = jobOf(compiled([{ id: "a", clip: { blend: mode }, source: media("m", 1280, 720) }]));
    const last = job.segs.filter((s) => s.kind === 0).at(-1)!.passes;
    expect(last.filter((p) => p.kind === PASS.blend).map((p) => p.u[0])).toEqual([...ops]);
    if (mode === "plus-lighter") expect(last.some((p) => p.kind === PASS.copy && p.u[0] === COPY_MODE.premultiply)).toBe(true);
    // Every alphamerge reads its alpha from an alpha copy.
    for (const m of last.filter((p) => p.kind === PASS.blend && p.u[0] === BLEND_OP.alphamerge)) {
      expect(last.find((p) => p.dst === m.aux)).toMatchObject({ kind: PASS.copy });
      expect(last.find((p) => p.dst === m.aux)!.u[0]).toBe(COPY_MODE.alpha);
    }
  });
});

describe("nested compositions", () => {
  // Each level holds one layer that is the composition of the next level.
  function chain(levels: number): Partial<Env> {
    return {
      nested: (c) => {
        const depth = Number(c.id.slice(1));
        const last = depth >= levels;
        const desc = describeFrame([{ id: `n${depth + 1}`, source: last ? media("leaf", 320, 180) : media(`p${depth + 1}`, 320, 180, "comp") }], { w: 320, h: 180 });
        return { desc, W: 320, H: 180, t: 0, frame: 0, stage8: true, precision: 0 } satisfies NestedFrame;
      },
    };
  }

  it("compiles four levels below the viewed composition and refuses a fifth", () => {
    const four = compiled([{ id: "n1", source: media("p1", 320, 180, "comp") }], chain(4));
    expect(four.ok).toBe(true);
    expect(runNames(four.job!, names("n5")).frame).toEqual(["n5"]);
    const five = compiled([{ id: "n1", source: media("p1", 320, 180, "comp") }], chain(5));
    expect(five.reason).toBe("n1 > n2 > n3 > n4 > n5: precomp");
  });

  it("quantises an 8-bit child inside a deeper parent and extends the key prefix", () => {
    const prefixes: string[] = [];
    const env: Partial<Env> = {
      stage8: false,
      source: (_l, c, s) => (prefixes.push(`${c.id}@${envPrefix}`), { handle: 9, w: s?.w ?? 8, h: s?.h ?? 8 }),
      nested: () => ({ desc: describeFrame([{ id: "in" }], { w: 320, h: 180 }), W: 320, H: 180, t: 2, frame: 50, stage8: true, precision: 0 }),
    };
    let envPrefix = "";
    const wrap = env.source!;
    env.source = (l, c, s, ctx) => ((envPrefix = ctx.keyPrefix), wrap(l, c, s, ctx));
    const job = jobOf(compiled([{ id: "outer", source: media("p", 320, 180, "comp") }], env));
    expect(prefixes).toContain("in@outer/");
    const at = job.segs.findIndex((s) => s.passes.some((p) => p.kind === PASS.copy && p.u[0] === COPY_MODE.plain && p.u[1] === 1));
    expect(at).toBeGreaterThan(0);
    expect(job.segs[at + 1]!.kind).toBe(2);
    expect(job.stage8).toBe(false);
  });

  it("refuses a legacy layer inside a nested composition", () => {
    const r = compiled([{ id: "o", source: media("p", 320, 180, "comp") }], {
      route: () => "legacy",
      legacySource: () => ({ handle: 3, w: 1, h: 1 }),
      nested: () => ({ desc: describeFrame([{ id: "in", clip: { effects: [{ type: "blur", sigma: 1 }] } }]), W: 320, H: 180, t: 0, frame: 0, stage8: true, precision: 0 }),
    });
    expect(r.reason).toBe("o > in: precomp-fx-legacy: blur");
  });
});

describe("adjustment layers and groups", () => {
  it("applies a scope-one adjustment on V2 to V2's layers only", () => {
    const comp = tl({
      clips: [clip("low", "v1", 0, 10, { gen: { type: "solid", color: "#f00" } }), clip("up", "v2", 0, 10, { gen: { type: "solid", color: "#0f0" } })],
      adjust: [{ id: "adj", above: "v2", scope: "one", at: 0, in: 0, out: 10, effects: [{ id: "e", type: "color", exposure: 1 }] }],
    });
    const desc = frameDescAt(comp, 1, { refs: true });
    expect(desc.layers.map((l) => l.id)).toEqual(["low", "up", "adj"]);
    const job = jobOf(compileFrame(desc, testEnv({ W: 1920, H: 1080 })));
    expect(runNames(job, names("low", "up")).frame).toEqual(["low", "fx(up)"]);
  });

  it("applies an all-scope adjustment to everything below it", () => {
    const comp = tl({
      clips: [clip("low", "v1", 0, 10, { gen: { type: "solid" } }), clip("up", "v2", 0, 10, { gen: { type: "solid" } })],
      adjust: [{ id: "adj", above: "v2", scope: "all", at: 0, in: 0, out: 10, effects: [{ id: "e", type: "color", exposure: 1 }] }],
    });
    const job = jobOf(compileFrame(frameDescAt(comp, 1, { refs: true }), testEnv({ W: 1920, H: 1080 })));
    expect(runNames(job, names("low", "up")).frame).toEqual(["low", "up", "fx(low+up)"]);
  });

  it("processes a group's plate by its owner's effects over what was below the group", () => {
    const comp = tl({
      clips: [clip("bg", "v1", 0, 10, { gen: { type: "solid" } }), clip("g1", "v2", 0, 10, { gen: { type: "solid" }, groupId: "grp" })],
      groups: [{ id: "grp", name: "Г", color: null, effects: [{ id: "e", type: "color", exposure: 1 }] }],
    });
    const desc = frameDescAt(comp, 1, { refs: true });
    const job = jobOf(compileFrame(desc, testEnv({ W: 1920, H: 1080 })));
    expect(runNames(job, names("bg", "g1")).frame).toEqual(["bg", "fx(g1)"]);
  });

  it("draws a group whose owner changes nothing without a snapshot or plate", () => {
    const comp = tl({
      clips: [clip("bg", "v1", 0, 10, { gen: { type: "solid" } }), clip("g1", "v2", 0, 10, { gen: { type: "solid" }, groupId: "grp" })],
      groups: [{ id: "grp", name: "Г", color: null }],
    });
    const job = jobOf(compileFrame(frameDescAt(comp, 1, { refs: true }), testEnv({ W: 1920, H: 1080 })));
    expect(runNames(job, names("bg", "g1")).frame).toEqual(["bg", "g1"]);
    expect(job.segs.some((s) => s.kind === 3)).toBe(false);
  });

  it.each<[string, Partial<Env>, string]>([
    ["an effect off the GPU", { route: () => "legacy" }, "adj: adjust-fx-legacy: color"],
    ["a scope-one adjustment without its track group", {}, "adj: adjust-scope-one"],
  ])("refuses an adjustment with %s", (_, env, reason) => {
    const layers: TestLayer[] = [{ id: "adj", clip: { effects: [{ type: "color", exposure: 1 }] }, layer: { kind: "adjust", flags: 8, extra: { scope: reason.includes("scope") ? "one" : "all", target: null } } }];
    expect(compiled(layers, env).reason).toBe(reason);
  });
});

describe("motion blur", () => {
  it("re-renders a title per subframe with '#s' ids and accumulates the results", () => {
    const ids: string[] = [];
    const sub = (x: number) => ({ id: "t", at: 0, in: 0, out: 1, x, gen: { type: "solid" } }) as TimelineClip;
    const job = jobOf(
      compiled([{ id: "t", clip: { gen: { type: "solid" } }, mb: { rerender: true, clips: [sub(0), sub(4), sub(8)], times: [0, 0.01, 0.02], jitter: 0 } }], {
        source: (_l, _c, _s, ctx) => (ids.push(ctx.id), { handle: 7, w: 1280, h: 720 }),
      }),
    );
    expect(ids).toEqual(["t#s0", "t#s1", "t#s2"]);
    const acc = passesOf(job).filter((p) => p.kind === PASS.mblur);
    expect(acc.map((p) => [p.u[3], p.u[6], p.u[7]])).toEqual([
      [1, 1, Math.fround(1 / 3)],
      [1, 0, Math.fround(1 / 3)],
      [1, 0, Math.fround(1 / 3)],
      [2, 0, 0], // the sum laid over the frame
    ]);
  });
});

describe("the packed compiled frame", () => {
  it("packs every pass of a compiled frame with 44 uniforms and whole table rows", () => {
    const job = jobOf(compiled([{ id: "a", clip: { scale: 0.7, rot: 12 }, source: media("m", 1920, 1080) }]));
    const packed = packFrame(job);
    const passes = passesOf(job);
    expect(packed.uni.length).toBe(44 * passes.length);
    const rows = passes.reduce((n, p) => n + (p.table ? Math.ceil(p.table.length / 33) : 0), 0);
    expect(packed.tables.length).toBe(rows * 33);
    expect(packed.meta.length).toBe(11 + 9 * job.segs.length + 11 * passes.length);
  });
});
