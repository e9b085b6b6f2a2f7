import { describe, expect, it } from "vitest";
import { adapterCheck, areaPath, engineSummary } from "./engineSummary";

const GOOD = { name: "Mesa llvmpipe", software: false, maxTexture2d: 8192, rgba16fRenderable: true };

describe("adapter check", () => {
  it.each([
    ["webgl2", GOOD, { ok: true, reason: "" }],
    ["webgpu", { ...GOOD, software: true }, { ok: false, reason: "software-adapter" }],
    ["webgl2", { ...GOOD, rgba16fRenderable: false }, { ok: false, reason: "no-ext-color-buffer-float" }],
    ["webgpu", { ...GOOD, rgba16fRenderable: false }, { ok: false, reason: "no-rgba16f-target" }],
    ["webgl2", { ...GOOD, maxTexture2d: 2048 }, { ok: false, reason: "max-texture-2048" }],
    ["webgl2", null, { ok: false, reason: "max-texture-0" }],
  ] as const)("%s %j", (backend, report, want) => {
    expect(adapterCheck(backend, report)).toEqual(want);
  });
});

describe("engine summary", () => {
  it("takes compute from the capabilities, else only WebGPU has it", () => {
    expect(engineSummary("webgl2", GOOD, null)).toMatchObject({ backend: "webgl2", adapter: "Mesa llvmpipe", maxTexture2d: 8192, compute: false, shaderF16: false });
    expect(engineSummary("webgpu", GOOD, {}).compute).toBe(true);
    expect(engineSummary("webgpu", GOOD, { compute: false }).compute).toBe(false);
  });
});

describe("area path", () => {
  const ready = { state: "ready", backend: "webgl2" };
  it.each([
    [ready, { want: "gpu", frames: 3 }, "", { path: "webgl2", reason: "" }],
    [ready, { want: "gpu", frames: 3 }, "webgl2-shader", { path: "legacy", reason: "webgl2-shader" }],
    [{ state: "lost", backend: "webgl2" }, { want: "gpu", frames: 3 }, "", { path: "legacy", reason: "engine-lost" }],
    [ready, { want: "legacy", frames: 3 }, "", { path: "legacy", reason: "flag-off" }],
    [ready, { want: "legacy", frames: 0 }, "", { path: "legacy", reason: "not-drawn" }],
    [ready, { want: "gpu", frames: 0 }, "", { path: "legacy", reason: "not-drawn" }],
    [ready, { want: "gpu", frames: 2, reason: "fx-legacy: glow" }, "", { path: "legacy", reason: "fx-legacy: glow" }],
  ])("%j %j %s", (state, area, block, want) => {
    expect(areaPath(state, area, block)).toEqual(want);
  });
});
