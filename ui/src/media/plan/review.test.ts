import { describe, expect, it, vi } from "vitest";
import { compileFrame } from "./compile";
import { passesOf } from "./fixture.test-util";
import { PASS } from "../fx";
import { envOf, fbRoute, reviewDoc, reviewFrameDesc, reviewScale, splitFx } from "./review";
import type { Route } from "./types";

vi.mock("../fx/pack", async (actual) => ({ ...(await actual<typeof import("../fx/pack")>()), packEffects: (await import("./fxMarker.test-util")).markerPackEffects }));


const fx = (type: string, on = true) => ({ id: type, type, on });
const types = (list: { type?: unknown }[]) => list.map((x) => x.type);

describe("splitting the review's effects between the engine and the page", () => {
  const offGpu = (...off: string[]) => (t: string): Route => (off.includes(t) ? "legacy" : "gpu");
  it.each([
    ["all on the GPU stay with the engine", [fx("color"), fx("blur"), fx("levels")], offGpu(), ["color", "blur", "levels"], [], false],
    ["a non-grade effect off the GPU splits after the grades before it", [fx("color"), fx("invert"), fx("blur"), fx("posterize"), fx("levels")], offGpu("blur"), ["color", "invert", "levels"], ["blur", "posterize"], false],
    ["the split keeps later grades on the engine", [fx("mosaic"), fx("curves")], offGpu("mosaic"), ["curves"], ["mosaic"], false],
    ["a grade off the GPU keeps everything with the engine, legacy", [fx("color"), fx("blur"), fx("hue")], offGpu("hue", "blur"), ["color", "blur", "hue"], [], true],
    ["switched-off effects take no part", [fx("blur", false), fx("color")], offGpu("blur"), ["color"], [], false],
  ] as const)("%s", (_, list, route, engine, page, legacy) => {
    const got = splitFx(list, route);
    expect(types(got.engine)).toEqual(engine);
    expect(types(got.page)).toEqual(page);
    expect(got.legacy).toBe(legacy);
  });

  it("holds the vignette on the page in review only", () => {
    const route = fbRoute(() => "gpu");
    expect([route("vignette"), route("color")]).toEqual(["legacy", "gpu"]);
    expect(types(splitFx([fx("vignette"), fx("color")], route).engine)).toEqual(["vignette", "color"]);
    expect(splitFx([fx("vignette")], route).legacy).toBe(true);
  });
});

describe("the review frame", () => {
  it.each([
    [1920, 400, 600 / 1920],
    [1920, 100, 320 / 1920],
    [1920, 2000, 1],
    [200, 100, 1],
  ])("draws a %d px wide picture in a %d px box at scale %d", (W, boxW, scale) => {
    expect(reviewScale(W, boxW)).toBeCloseTo(scale, 12);
  });

  it("compiles the one-clip review composition with its grade on the engine", () => {
    const doc = reviewDoc("video", 1920, 1080, [fx("color")]);
    expect(doc).toMatchObject({ fps: 30, bg: "transparent", w: 1920, h: 1080 });
    const desc = reviewFrameDesc(doc, 2.5);
    expect(desc.layers.map((l) => l.id)).toEqual(["fbclip"]);
    const env = envOf({ W: 1920, H: 1080, time: 2.5, playing: false, k: 1, compute: false, route: () => "gpu", source: () => ({ handle: 11, w: 1920, h: 1080 }) });
    expect([env.frame, env.exact, env.stage8, env.fix]).toEqual([75, true, true, false]);
    const r = compileFrame(desc, env);
    expect(r.reason).toBe("");
    expect(r.layers).toEqual([{ id: "fbclip", route: "gpu", because: "" }]);
    expect(r.job!.bg).toEqual([0, 0, 0, 0]);
    expect(passesOf(r.job!).some((p) => p.kind === 99)).toBe(true);
    expect(passesOf(r.job!).some((p) => p.handle === 11 && p.kind === PASS.place)).toBe(true);
  });
});
