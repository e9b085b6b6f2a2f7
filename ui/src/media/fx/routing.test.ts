import { afterEach, describe, expect, it } from "vitest";
import { conformanceOf, conformanceTable, greenOn, useConformance, verdictOf, type ConformanceRecord, type ConformanceTable } from "./conformance";
import { CANVAS_TYPES, HELD, REVIEW_HOLD, gpuEffectDef, gpuEffectTypes } from "./defs";
import { fxPlan } from "../engine/fxPlan";
import { effectRoute, effectsRoute } from "./routing";

const stored = conformanceTable();
afterEach(() => useConformance(stored));

/** A table with every given type green on this web view. */
function greenTable(types: string[], extra: Record<string, ConformanceRecord> = {}): ConformanceTable {
  const effects: ConformanceTable["effects"] = {};
  for (const t of types) effects[t] = { run: "r1", webgl2: "green", webgl2Max: { ffmpeg255: 1, js1023: 2 } };
  return { about: "", run: null, runs: [], effects: { ...effects, ...extra } };
}

const settings = (flags: Record<string, boolean>) => ({ features: { gpuEngine: { enabled: true, ...flags } } });
const ALL_ON = settings({ fx: true, color: true });

describe("effect definitions", () => {
  it("cover the 34 types with their families, switches and canvas areas", () => {
    const types = gpuEffectTypes();
    expect(types.length).toBe(34);
    for (const t of types) {
      const d = gpuEffectDef(t)!;
      expect(d.flag).toBe(d.family === "color" ? "color" : "fx");
      expect(d.areas.includes("canvas")).toBe(CANVAS_TYPES.includes(t));
      expect(d.wgsl === null).toBe(d.kind === null);
    }
    expect(gpuEffectDef("tritone")).toMatchObject({ kind: 6, wgsl: "fx_tone", family: "color" });
    expect(gpuEffectDef("vignette")!.spatial).toBe(true);
    expect(gpuEffectDef("invert")!.spatial).toBe(false);
    expect(gpuEffectDef("curves")!.params).toEqual(["r", "g", "b"]);
    expect(gpuEffectDef("wave")!.params).toEqual(["height", "length", "speed", "dir"]);
    expect(gpuEffectDef("mosaic")!.ref).toEqual({ ffmpeg: true, js: true });
    expect(gpuEffectDef("paint")!.ref.ffmpeg).toBe(false);
    expect(gpuEffectDef("xslider")).toBeNull();
    expect([...HELD, ...REVIEW_HOLD].every((t) => gpuEffectDef(t))).toBe(true);
  });
});

describe("route of one effect", () => {
  it("stays legacy for a type missing from the conformance table, and for a red or unmeasured backend", () => {
    useConformance(greenTable(["invert"], { mosaic: { run: "r1", webgl2: "red" }, wave: { run: "r1", webgpu: "green" } }));
    expect(effectRoute(ALL_ON, "invert")).toBe("gpu");
    expect(["posterize", "mosaic", "wave", "nope"].map((t) => effectRoute(ALL_ON, t))).toEqual(["legacy", "legacy", "legacy", "legacy"]);
  });

  it("keeps the choker and every held type legacy whatever the table says", () => {
    useConformance(greenTable(gpuEffectTypes()));
    for (const t of ["choker", ...HELD]) expect(effectRoute(ALL_ON, t)).toBe("legacy");
    expect(effectRoute(ALL_ON, "mosaic")).toBe("gpu");
  });

  it.each([
    ["fx off: only the colour family", { fx: false, color: true }, { invert: "legacy", levels: "gpu", tint: "gpu" }],
    ["color off: none of the colour family", { fx: true, color: false }, { invert: "gpu", levels: "legacy", tint: "legacy" }],
    ["engine off: nothing", { enabled: false, fx: true, color: true }, { invert: "legacy", levels: "legacy", tint: "legacy" }],
  ])("%s", (_name, flags, want) => {
    useConformance(greenTable(["invert", "levels", "tint"]));
    for (const [type, route] of Object.entries(want)) expect(effectRoute(settings(flags), type)).toBe(route);
  });
});

describe("route of a list", () => {
  it("skips effects switched off and names the first effect off the GPU route", () => {
    useConformance(greenTable(["invert", "levels"]));
    expect(effectsRoute(ALL_ON, [{ type: "invert" }, { type: "blur", on: false }, { type: "levels" }])).toEqual({ route: "gpu", because: "" });
    expect(effectsRoute(ALL_ON, [{ type: "invert" }, { type: "glow" }, { type: "mosaic" }])).toEqual({ route: "legacy", because: "glow" });
    expect(effectsRoute(ALL_ON, [])).toEqual({ route: "gpu", because: "" });
    // Expression controls draw nothing; a type the registry does not know is not taken on trust.
    expect(effectsRoute(ALL_ON, [{ type: "xslider", v: 1 }, { type: "invert" }])).toEqual({ route: "gpu", because: "" });
    expect(effectsRoute(ALL_ON, [{ type: "invert" }, { type: "mystery" }])).toEqual({ route: "legacy", because: "mystery" });
  });
});

describe("effect check of a frame description", () => {
  it("names the first layer effect off the GPU route and skips layers whose effects are switched off", () => {
    useConformance(greenTable(["invert"]));
    const clip = (effects: object[], fxOff = false) => ({ id: "c", at: 0, in: 0, out: 1, effects, fxOff }) as never;
    const desc = (...clips: unknown[]) => ({ layers: clips.map(() => null), refs: clips.map((c) => ({ clip: c, source: null, adj: null, mb: null })) }) as never;
    expect(fxPlan(ALL_ON, desc(clip([{ type: "invert" }]), null, clip([{ type: "glow" }], true)))).toEqual({ ok: true, reason: "" });
    expect(fxPlan(ALL_ON, desc(clip([{ type: "invert" }]), clip([{ type: "invert" }, { type: "mosaic" }])))).toEqual({ ok: false, reason: "fx-legacy: mosaic" });
    expect(fxPlan(ALL_ON, { layers: [] } as never)).toEqual({ ok: true, reason: "" });
  });
});

describe("conformance", () => {
  it("keeps the stored table's note and treats absent entries as unmeasured", () => {
    expect(stored.about).toMatch(/не правится/);
    useConformance(greenTable(["invert"], { levels: { run: "r1", webgl2: "green", webgpu: "red" } }));
    expect(conformanceOf("invert")!.webgl2Max).toEqual({ ffmpeg255: 1, js1023: 2 });
    expect(conformanceOf("toString")).toBeNull();
    expect(greenOn("levels")).toBe(true);
    expect(greenOn("levels", ["webgpu", "webgl2"])).toBe(false);
    expect(greenOn("levels", [])).toBe(false);
  });

  it("calls a deviation green up to one level of 255", () => {
    expect([verdictOf({ ffmpeg255: 1, js1023: 9 }), verdictOf({ ffmpeg255: 1.5, js1023: 0 }), verdictOf(undefined), verdictOf({ ffmpeg255: NaN, js1023: 0 })]).toEqual(["green", "red", "red", "red"]);
  });
});

describe("routing from the stored table", () => {
  const types = gpuEffectTypes();
  const measured = types.filter((t) => stored.effects[t]?.webgl2);

  it("holds verdicts that follow their own figures", () => {
    for (const [entry, rec] of Object.entries(stored.effects)) if (rec.webgl2) expect([entry, rec.webgl2]).toEqual([entry, verdictOf(rec.webgl2Max)]);
  });

  it("sends exactly the green types that are not held to the GPU, the rest to the page, in the viewer's check and the bridge's", () => {
    expect(measured.length).toBeGreaterThan(0);
    for (const t of types) {
      const want = stored.effects[t]?.webgl2 === "green" && !HELD.includes(t) ? "gpu" : "legacy";
      expect([t, effectRoute(ALL_ON, t)]).toEqual([t, want]);
      const plan = fxPlan(ALL_ON, { layers: [{ effects: [{ type: t }] }] });
      expect([t, plan.ok]).toEqual([t, want === "gpu"]);
      if (!plan.ok) expect(plan.reason).toBe(`fx-legacy: ${t}`);
    }
  });
});
