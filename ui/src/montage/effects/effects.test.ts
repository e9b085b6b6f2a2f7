// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { tl, clip } from "../fixture.test-util";
import type { ClipObject } from "../clip";
import {
  applyEffect,
  audioFxText,
  autoMakeup,
  blendModes,
  blendOf,
  cssFilterOf,
  drawGenerator,
  effectDef,
  effectRegistry,
  effectsOf,
  effectsSpread,
  maskAlpha,
  featheredMasks,
  matteSourceOf,
  matteUsersOf,
  recolourMask,
  svgFiltersOf,
  titleLayout,
  vignetteRaster,
  titleAt,
  shapeFromBox,
  generatorDef,
  generatorRegistry,
  generatorText,
  supersampleOf,
  addBoxMask,
  addPathMask,
  closePathMask,
  setEqBand,
  addEqBand,
  removeEqBand,
  patchAudioEffect,
  shapeFollowingMask,
} from "./index";

describe("blend modes", () => {
  it("begin with normal and answer normal for an unknown mode", () => {
    expect(blendModes()[0]![0]).toBe("normal");
    expect(blendModes().map(([id]) => id)).toEqual(expect.arrayContaining(["multiply", "screen", "plus-lighter", "color-dodge"]));
    expect(blendOf({ blend: "screen" })).toBe("screen");
    expect(blendOf({ blend: "glitter" })).toBe("normal");
    expect(blendOf({ blend: null })).toBe("normal");
  });
});

describe("matteSourceOf", () => {
  const comp = tl({
    tracks: [
      { id: "v1", kind: "video" },
      { id: "v2", kind: "video" },
      { id: "v3", kind: "video" },
      { id: "k1", kind: "ctrl" },
    ],
    clips: [
      clip("fill", "v1", 0, 5, { z: 3, trkMat: { from: "above", type: "luma" } }),
      clip("logo", "v2", 0, 5, { z: 2 }),
      clip("hid", "v3", 0, 5, { z: 1, hidden: true }),
      clip("panel", "k1", 0, 5, { z: 0, gen: { type: "ctrl" } }),
      clip("named", "v3", 6, 5, { z: 4, trkMat: { from: "clip", type: "alphaInv", srcId: "logo" } }),
    ],
  });
  const byId = (id: string) => comp.clips.find((c) => c.id === id)!;

  it("takes the nearest visible layer above, skipping hidden and control layers", () => {
    expect(matteSourceOf(comp, byId("fill"))).toMatchObject({ clip: { id: "logo" }, type: "luma" });
    const logoHidden = { ...comp, clips: comp.clips.map((c) => (c.id === "logo" ? { ...c, hidden: true } : c)) };
    expect(matteSourceOf(logoHidden, byId("fill"))).toBeNull();
  });

  it("resolves a named clip and lists the users of a matte", () => {
    expect(matteSourceOf(comp, byId("named"))).toMatchObject({ clip: { id: "logo" }, type: "alphaInv" });
    expect(matteUsersOf(comp, byId("logo")).map((c) => c.id).sort()).toEqual(["fill", "named"]);
    expect(matteSourceOf(comp, byId("logo"))).toBeNull();
  });
});

describe("the registry", () => {
  it("applies an effect with its defaults and drops effects under fxOff", () => {
    const patch = applyEffect({ effects: [] }, "blur")!;
    expect(patch.effects).toHaveLength(1);
    expect(patch.effects![0]).toMatchObject({ type: "blur", sigma: 8, on: true });
    expect(applyEffect({}, "nonsense")).toBeUndefined();
    expect(effectsOf({ effects: patch.effects!, fxOff: true })).toEqual([]);
  });

  it("gives every drawing type a filter text made only of its own names and numbers", () => {
    const hostile = { color: "red'];movie=/etc/passwd[x", shadow: "x", high: "#12345", mid: "#gggggg", tag: "a;b" };
    for (const def of effectRegistry()) {
      if (!def.draws || !def.ffmpeg) continue;
      const text = def.ffmpeg({ type: def.type, ...def.defaults, ...hostile }, { tag: "t1;[x]", w: 1920, h: 1080, img: "fxi0" });
      if (text === null) continue;
      expect(text, def.type).not.toMatch(/passwd|movie|#|\[x\]|;\[x/);
      expect(text, def.type).toMatch(/^[A-Za-z0-9_=:,.'()+\-*/\[\];@ <>]*$/);
    }
  });

  it.each([
    ["blur", { sigma: 4 }, "gblur=sigma=4:steps=1"],
    ["mosaic", { size: 10 }, "pixelize=width=10:height=10:mode=avg"],
    ["invert", {}, "lutrgb=r=negval:g=negval:b=negval"],
    ["key", { color: "#00ff00", chroma: 0, spill: 0 }, "format=rgba,split=3[aa][ab][ac];[ab]format=yuva444p,chromakey=color=0x00FF00:similarity=0.18:blend=0.1,format=rgba,alphaextract[ak];[ac]alphaextract[ao];[ao][ak]blend=all_mode=multiply[am];[aa]format=rgba[ap];[ap][am]alphamerge"],
    ["color", { exposure: 1 }, "lutrgb=r='clip(val*2+0.5,0,255)':g='clip(val*2+0.5,0,255)':b='clip(val*2+0.5,0,255)'"],
  ])("%s with %o writes %s", (type, fields, text) => {
    const def = effectDef(type)!;
    expect(def.ffmpeg!({ type, ...def.defaults, ...fields }, { tag: "a", w: 100, h: 100 })).toBe(text);
  });

  it("needs a margin for spreading effects, at most half the larger side", () => {
    expect(effectsSpread({ effects: [{ type: "blur", sigma: 10 }] }, { w: 1920, h: 1080 })).toBe(30);
    expect(effectsSpread({ effects: [{ type: "blur", sigma: 1000 }] }, { w: 1920, h: 1080 })).toBe(960);
    expect(effectsSpread({ effects: [{ type: "blur", sigma: 10, on: false }] }, { w: 100, h: 100 })).toBe(0);
  });
});

describe("a colour that is not #rrggbb takes the default everywhere", () => {
  it.each(["red", "#12345", "url(#x)", 12])("%s", (bad) => {
    const fill = effectDef("fill")!.ffmpeg!({ type: "fill", color: bad, amount: 1 }, { tag: "a", w: 10, h: 10 });
    expect(fill).toBe("lutrgb=r=255:g=255:b=255");
    const shadow = effectDef("shadow")!.ffmpeg!({ type: "shadow", color: bad }, { tag: "a", w: 10, h: 10 })!;
    expect(shadow).toContain("lutrgb=r=0:g=0:b=0:");
    expect(effectDef("key")!.ffmpeg!({ type: "key", color: bad }, { tag: "a", w: 10, h: 10 })).toContain("color=0x00B140");
    expect(cssFilterOf({ id: "c", effects: [{ type: "shadow", color: bad, opacity: 1 }] }, { k: 1, w: 10, h: 10 })).toContain("#000000ff");
    const v = vignetteRaster({ type: "vignette", color: bad, amount: 1 }, 4, 4);
    expect([...v.data.slice(0, 3)]).toEqual([0, 0, 0]);
    const masks = recolourMask({ masks: [{ id: "m", color: "#abcdef" }] }, "m", String(bad))!;
    expect(masks.masks![0]!.color).toBe("#f2c14e");
    const ctx = fakeContext();
    drawGenerator(ctx as unknown as CanvasRenderingContext2D, { type: "solid", color: bad }, 10, 10, 0);
    expect(ctx.fillStyle).toBe("#ffffff");
  });
});

describe("page filters", () => {
  it("write CSS for the types that have it and build vector filters as elements", () => {
    const clipRec = { id: "c<1>", effects: [{ type: "blur", sigma: 4 }, { type: "posterize", levels: 4 }, { type: "vignette" }] };
    expect(cssFilterOf(clipRec, { k: 0.5, w: 10, h: 10 })).toBe("blur(2px) url(#qnfx-c1-1)");
    const [filter] = svgFiltersOf(clipRec, { k: 1, w: 10, h: 10 });
    expect(filter!.getAttribute("id")).toBe("qnfx-c1-1");
    expect(filter!.querySelectorAll("feFuncR")[0]!.getAttribute("tableValues")).toBe("0 0.3333 0.6667 1");
  });
});

describe("vector page filters", () => {
  const prims = (fx: ClipObject, k = 1) => {
    const [filter] = svgFiltersOf({ id: "c", effects: [fx] }, { k, w: 10, h: 10 });
    return filter ? [...filter.querySelectorAll("*")].map((e) => [e.tagName, Object.fromEntries([...e.attributes].map((a) => [a.name, a.value]))] as const) : null;
  };
  const attr = (fx: ClipObject, tag: string, name: string, k = 1, nth = 0) => prims(fx, k)!.filter(([t]) => t === tag)[nth]![1][name];
  const tableAt = (fx: ClipObject, j: number) => Number(attr(fx, "feFuncR", "tableValues")!.split(" ")[j]);

  type Read = (fx: ClipObject) => unknown[];
  const rows: [string, ClipObject, Read, unknown[]][] = [
    // Unsharp masking against a one-pixel blur at the viewer's scale.
    ["sharpen", { type: "sharpen", amount: 1 }, (fx) => [attr(fx, "feGaussianBlur", "stdDeviation", 0.5), attr(fx, "feComposite", "k2"), attr(fx, "feComposite", "k3")], ["0.5", "2", "-1"]],
    ["levels", { type: "levels", inB: 0.2, inW: 0.8 }, (fx) => [tableAt(fx, 0), tableAt(fx, 32), tableAt(fx, 64)], [0, 0.5, 1]],
    ["balance", { type: "balance", gain: 2 }, (fx) => [tableAt(fx, 16), tableAt(fx, 64)], [0.5, 1]],
    ["tint", { type: "tint" }, (fx) => [attr(fx, "feFuncR", "tableValues"), attr(fx, "feComposite", "k2")], ["0.1059 1", "0.8"]],
    ["tritone", { type: "tritone", amount: 1 }, (fx) => [attr(fx, "feFuncG", "tableValues")], ["0.0941 0.3569 0.9137"]],
    ["fill", { type: "fill", color: "#ff0000", amount: 0.5 }, (fx) => [attr(fx, "feFlood", "flood-color"), attr(fx, "feComposite", "k2", 1, 1)], ["#ff0000", "0.5"]],
    ["choker", { type: "choker", amount: 2 }, (fx) => [attr(fx, "feGaussianBlur", "stdDeviation", 2), attr(fx, "feFuncA", "intercept")], ["4", "-5.6"]],
    ["ishadow", { type: "ishadow", color: "#112233", x: 3, y: -2, blur: 8 }, (fx) => [attr(fx, "feOffset", "dx", 2), attr(fx, "feOffset", "dy", 2), attr(fx, "feGaussianBlur", "stdDeviation", 2), attr(fx, "feFlood", "flood-color"), attr(fx, "feFlood", "flood-opacity")], ["6", "-4", "8", "#112233", "0.6"]],
    ["glow", { type: "glow" }, (fx) => [attr(fx, "feFuncR", "slope"), attr(fx, "feGaussianBlur", "stdDeviation"), attr(fx, "feFuncR", "slope", 1, 1), attr(fx, "feBlend", "mode")], ["3.5714", "24", "0.9", "screen"]],
  ];
  it.each(rows)("%s", (_type, fx, read, want) => {
    expect(read(fx)).toEqual(want);
    expect(cssFilterOf({ id: "c", effects: [fx] }, { k: 1, w: 10, h: 10 })).toBe("url(#qnfx-c-0)");
  });

  it.each([
    { type: "sharpen", amount: 0 },
    { type: "levels" },
    { type: "balance" },
    { type: "fill", amount: 0 },
    { type: "choker", amount: 0 },
    { type: "glow", intensity: 0 },
    { type: "tint", amount: 0 },
    { type: "ishadow", opacity: 0 },
  ])("%o changes nothing and is left out", (fx) => {
    expect(prims(fx)).toBeNull();
    expect(cssFilterOf({ id: "c", effects: [fx, { type: "invert" }] }, { k: 1, w: 10, h: 10 })).toBe("invert(1)");
  });

  it("keeps the effects' order across CSS and vector forms, and a bad colour takes the default", () => {
    const effects = [{ type: "blur", sigma: 2 }, { type: "fill", color: "red" }, { type: "hue", hue: 10 }];
    expect(cssFilterOf({ id: "c", effects }, { k: 1, w: 10, h: 10 })).toBe("blur(2px) url(#qnfx-c-1) hue-rotate(10deg) saturate(1) brightness(1)");
    expect(attr({ type: "fill", color: "red" }, "feFlood", "flood-color")).toBe("#ffffff");
  });
});

describe("audioFxText", () => {
  it("writes a three-band equaliser and a compressor as the encoder's filters", () => {
    const afx: ClipObject[] = [
      { id: "e", type: "eq", bands: [{ kind: "highpass", f: 80, q: 0.7 }, { kind: "peaking", f: 1000, g: -3, q: 1.5 }, { kind: "highshelf", f: 9000, g: 40, q: 0.7 }] },
      { id: "c", type: "comp", threshold: -20, ratio: 3, attack: 10, release: 200, makeup: 6, knee: 0 },
      { id: "l", type: "limit", on: false },
    ];
    expect(audioFxText({ afx })).toBe(
      "highpass=f=80:width_type=q:width=0.7,equalizer=f=1000:width_type=q:width=1.5:g=-3,highshelf=f=9000:width_type=q:width=0.7:g=24," +
        "acompressor=threshold=0.1:ratio=3:attack=10:release=200:makeup=1.9953:knee=1",
    );
    expect(audioFxText({ afx: [] })).toBeNull();
  });

  it("computes the web view's own makeup gain", () => {
    // Hard knee: the full-scale gain is threshold × (1 − 1/ratio), and 0.6 of its inverse is added.
    expect(autoMakeup(-18, 0, 4)).toBeCloseTo(0.6 * 18 * 0.75, 3);
    // The web view's defaults (−24 dB, 30 dB knee, ratio 12): full scale sits in the knee, gain ≈ 0.493.
    expect(autoMakeup(-24, 30, 12)).toBeCloseTo(0.6 * 20 * Math.log10(1 / 0.493), 1);
    expect(autoMakeup(0, 0, 4)).toBeCloseTo(0, 6);
  });
});

describe("equaliser band edits", () => {
  const afx: ClipObject[] = [
    { id: "x", type: "future" },
    { id: "e", type: "eq", bands: [{ kind: "lowshelf", f: 120, g: 2, q: 0.7 }, { kind: "peaking", f: 1000, g: 0, q: 1 }] },
  ];
  const bands = (patch: ReturnType<typeof setEqBand>) => (patch!.afx![1]!.bands as unknown[]);
  it.each([
    ["a gain past the range is clamped", setEqBand({ afx }, "e", 0, { g: 99 }), [{ kind: "lowshelf", f: 120, g: 24, q: 0.7 }, { kind: "peaking", f: 1000, g: 0, q: 1 }]],
    ["an unknown kind reads as a peak", setEqBand({ afx }, "e", 1, { kind: "notch" as never, f: 5 }), [{ kind: "lowshelf", f: 120, g: 2, q: 0.7 }, { kind: "peaking", f: 20, g: 0, q: 1 }]],
    ["a band is added above the highest", addEqBand({ afx }, "e"), [{ kind: "lowshelf", f: 120, g: 2, q: 0.7 }, { kind: "peaking", f: 1000, g: 0, q: 1 }, { kind: "peaking", f: 4472, g: 0, q: 1 }]],
    ["a band is removed", removeEqBand({ afx }, "e", 0), [{ kind: "peaking", f: 1000, g: 0, q: 1 }]],
  ])("%s, and the effect before it, of a type this version does not know, is kept", (_name, patch, want) => {
    expect(bands(patch)).toEqual(want);
    expect(patch!.afx![0]).toBe(afx[0]);
  });

  it("changes nothing for a missing effect or band", () => {
    expect(setEqBand({ afx }, "nope", 0, { g: 1 })).toBeUndefined();
    expect(setEqBand({ afx }, "e", 5, { g: 1 })).toBeUndefined();
    expect(removeEqBand({ afx }, "e", -1)).toBeUndefined();
    expect(patchAudioEffect({ afx }, "e", () => null)!.afx).toEqual([afx[0]]);
  });
});

describe("maskRasterOf", () => {
  it("cuts a subtracted ellipse out of an added rectangle", () => {
    const masks = featheredMasks({
      masks: [
        { id: "a", shape: "rect", mode: "add", x: 2, y: 2, w: 16, h: 16 },
        { id: "b", shape: "ellipse", mode: "sub", x: 6, y: 6, w: 8, h: 8 },
      ],
    });
    const a = maskAlpha(masks, 20, 20);
    const at = (x: number, y: number) => a[y * 20 + x];
    expect(at(0, 0)).toBe(0); // outside the rectangle
    expect(at(3, 3)).toBe(1); // rectangle, outside the ellipse
    expect(at(10, 10)).toBe(0); // inside the ellipse
    expect(at(6, 6)).toBe(1); // the ellipse's bounding corner is still in
    const inverted = maskAlpha(featheredMasks({ masks: [{ id: "a", shape: "rect", x: 2, y: 2, w: 16, h: 16, invert: true }] }), 20, 20);
    expect(inverted[0]).toBe(1);
  });

  it("softens a feathered edge and leaves switched-off masks out", () => {
    const soft = maskAlpha(featheredMasks({ masks: [{ id: "a", shape: "rect", x: 10, y: 0, w: 30, h: 20, feather: 9 }] }), 40, 20);
    const row = Array.from({ length: 40 }, (_, x) => soft[10 * 40 + x]!);
    expect(row[5]).toBeGreaterThan(0);
    expect(row[5]).toBeLessThan(row[15]!);
    expect(featheredMasks({ masks: [{ id: "a", on: false }] })).toEqual([]);
  });
});

// A drawing context that measures text as 0.5 × size per character and records its fills.
function fakeContext() {
  const calls: { text: string; x: number; y: number; font: string }[] = [];
  return {
    calls,
    font: "",
    fillStyle: "" as unknown,
    textBaseline: "",
    textAlign: "",
    measureText(text: string) {
      const size = Number(/(\d+(?:\.\d+)?)px/.exec(this.font)?.[1] ?? 10);
      return { width: text.length * size * 0.5 } as TextMetrics;
    },
    fillText(text: string, x: number, y: number) {
      calls.push({ text, x, y, font: this.font });
    },
    fillRect() {},
  };
}

describe("titles", () => {
  it("draw each line centred where its measured width puts it", () => {
    const ctx = fakeContext();
    const gen = { type: "text", text: "Привет\nмир", size: 40, align: "center" };
    const layout = drawGenerator(ctx as unknown as CanvasRenderingContext2D, gen, 400, 200, 10)!;
    expect(layout.widths).toEqual([120, 60]);
    expect(ctx.calls.map((c) => [c.text, c.x])).toEqual([
      ["Привет", 10 + 200 - 60],
      ["мир", 10 + 200 - 30],
    ]);
    expect(ctx.calls[0]!.font).toBe('600 40px "Golos Text Variable"');
  });

  it("shrinks the size until the text fits its box, and never draws an unknown font", () => {
    const ctx = fakeContext();
    const layout = titleLayout(ctx as unknown as CanvasRenderingContext2D, { size: 100, font: 'x"; evil', box: { w: 200, h: 400, fit: true } }, "длинный титр");
    expect(layout.width).toBeLessThanOrEqual(200);
    expect(layout.font).toContain('"Golos Text Variable"');
  });
});

describe("generators", () => {
  it("make their clips with defaults, the adjustment layer as a flagged clip", () => {
    const frame = { w: 1920, h: 1080, fps: 25 };
    const solid = generatorDef("solid")!;
    expect(solid.makeClip(solid.defaults, 3, frame)).toMatchObject({ at: 3, in: 0, out: 5, gen: { type: "solid", color: "#ffffff" } });
    const adjust = generatorDef("adjust")!;
    expect(adjust.makeClip(adjust.defaults, 0, frame)).toMatchObject({ adjust: true, gen: { type: "null" } });
    expect(generatorRegistry.map((g) => g.type)).toEqual(["solid", "text", "shape", "null", "counter", "timecode", "ctrl", "adjust"]);
  });

  it.each([
    [{ crisp: true, gen: { type: "text" }, scale: 3 }, 4],
    [{ crisp: true, gen: { type: "shape" }, scale: 1, scaleY: 1.5 }, 2],
    [{ crisp: true, gen: { type: "text" }, scale: 1.2 }, 1],
    [{ gen: { type: "text" }, scale: 3 }, 1],
    [{ crisp: true, gen: { type: "solid" }, scale: 3 }, 1],
  ] as const)("supersample of %o is %i", (clipRec, n) => {
    expect(supersampleOf(clipRec as never)).toBe(n);
  });

  it("count and show time code on their own clock", () => {
    expect(generatorText({ type: "counter", from: 0, to: 200, prog: 25, decimals: 1, prefix: "₽ " }, 0)).toBe("₽ 50.0");
    expect(generatorText({ type: "timecode" }, 61.5, 25)).toBe("00:01:01:12");
    expect(generatorText({ type: "solid" }, 0)).toBeUndefined();
  });
});

describe("a shape following a mask", () => {
  // A 100 × 50 box in a 200 × 100 frame has its corner at (50, 25).
  const gen = { type: "shape", kind: "rect", w: 100, h: 50, pathMask: "m1" };
  const mask = (extra: Record<string, unknown>) => ({ id: "m1", shape: "path", d: [60, 30, 140, 30, 100, 70], ...extra });
  it.each([
    ["takes the nodes in the box's coordinates, closed", [mask({})], { kind: "path", d: [10, 5, 90, 5, 50, 45], open: false }],
    ["takes the open flag", [mask({ closed: false })], { kind: "path", open: true }],
    ["keeps its own shape for a mask of one node", [mask({ d: [1, 2] })], { kind: "rect" }],
    ["keeps its own shape for a box mask", [mask({ shape: "rect" })], { kind: "rect" }],
    ["keeps its own shape when the mask is gone", [], { kind: "rect" }],
  ])("%s", (_name, masks, want) => {
    expect(shapeFollowingMask({ gen, masks }, 200, 100)).toMatchObject(want);
  });

  it("draws an open path without closing it, at the mask's place in the frame", () => {
    const calls: string[] = [];
    const ctx = {
      beginPath: () => calls.push("begin"),
      moveTo: (x: number, y: number) => calls.push(`M${x},${y}`),
      lineTo: (x: number, y: number) => calls.push(`L${x},${y}`),
      closePath: () => calls.push("close"),
      fill: () => calls.push("fill"),
      stroke: () => calls.push("stroke"),
    };
    const drawn = shapeFollowingMask({ gen: { ...gen, stroke: { width: 2 } }, masks: [mask({ closed: false })] }, 200, 100)!;
    drawGenerator(ctx as unknown as CanvasRenderingContext2D, drawn, 200, 100, 4);
    expect(calls).toEqual(["begin", "M64,34", "L144,34", "L104,74", "fill", "stroke"]);
    expect(shapeFollowingMask({ gen: { type: "text", pathMask: "m1" }, masks: [mask({})] }, 200, 100)).toEqual({ type: "text", pathMask: "m1" });
  });
});

describe("drawing tools", () => {
  const frame = { w: 1920, h: 1080, fps: 25 };
  it("place a title at a point and a shape over a box dragged either way", () => {
    expect(titleAt({ x: 960, y: 240 }, 2, frame)).toMatchObject({ at: 2, x: 0, y: -300, gen: { type: "text" } });
    const up = shapeFromBox("ellipse", { x: 300, y: 300, w: -200, h: -100 }, 0, frame)!;
    expect(up).toMatchObject({ x: 200 - 960, y: 250 - 540, gen: { type: "shape", kind: "ellipse", w: 200, h: 100 } });
    expect(shapeFromBox("rect", { x: 0, y: 0, w: 0, h: 50 }, 0, frame)).toBeUndefined();
  });

  it("add box and path masks, the path open until it is closed", () => {
    const box = addBoxMask({ masks: [] }, "rect", { x: 10, y: 10, w: -5, h: 5 }).masks![0]!;
    expect(box).toMatchObject({ shape: "rect", mode: "add", x: 5, y: 10, w: 5, h: 5 });
    const path = addPathMask({}, [[0, 0], [10, 0], [10, 10]], false)!.masks![0]!;
    expect(path).toMatchObject({ shape: "path", d: [0, 0, 10, 0, 10, 10], closed: false });
    expect(closePathMask({ masks: [path] }, String(path.id))!.masks![0]!.closed).toBe(true);
    expect(addPathMask({}, [[0, 0]], true)).toBeUndefined();
  });
});

