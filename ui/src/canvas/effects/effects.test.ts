import { describe, expect, it } from "vitest";
import type { CanvasItem, Effect } from "../model/types";
import { effectChain, effectSpace } from "./chain";
import { levelOf, levelRadii, mixLevels, pointInPicture, throttleLast, workingSize } from "./depth";
import { pictureOf } from "./picture";
import { addEffect, defaultEffect } from "./records";

const item = (effects: readonly Partial<Effect>[], extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "a", type: "rect", x: 0, y: 0, w: 100, h: 50, effects: effects.map((e, i) => ({ id: `e${i}`, type: "shadow", on: true, ...e })) as Effect[], ...extra });

describe("filter chain and the room effects need", () => {
  it.each([
    ["a new drop shadow", [defaultEffect("shadow")!], "drop-shadow(0px 4px 8px #00000059)", 0, 3 * 4 + 4],
    ["shadows and a spreading blur in list order", [{ type: "blur", blur: 6, clip: false }, { type: "shadow", x: -5, y: 2, blur: 20, color: "#ff0000", opacity: 1 }], "blur(6px) drop-shadow(-5px 2px 20px #ff0000ff)", 0, 30 + 7],
    ["clipped blurs summed, kept out of the chain", [{ type: "blur", blur: 4 }, { type: "blur", blur: 3, clip: true }], "", 7, 12],
    ["switched-off effects ignored", [{ type: "shadow", on: false, blur: 100 }, { type: "blur", blur: 2, on: false }], "", 0, 0],
    ["a blur wider than a shadow sets the room", [{ type: "shadow", x: 10, y: 10, blur: 4 }, { type: "blur", blur: 10, clip: false }], "drop-shadow(10px 10px 4px #00000059) blur(10px)", 0, 30],
  ] as const)("%s", (_, effects, css, clipBlur, space) => {
    const it = item(effects);
    const chain = effectChain(it);
    expect(chain.css).toBe(css);
    expect(chain.clipBlur).toBe(clipBlur);
    expect(effectSpace(it)).toBe(space);
  });

  it("an inner shadow is a filter named by item and effect, the even mode without offset", () => {
    const chain = effectChain(item([{ id: "x1", type: "innerShadow", x: 3, y: 4, blur: 6, mode: "even", spread: 5 }]));
    expect(chain.inner).toEqual([{ id: "ins-a-x1", dx: 0, dy: 0, spread: 5, deviation: 3, color: "#000000", opacity: 1 }]);
    expect(effectSpace(item([{ type: "innerShadow", blur: 50 }]))).toBe(0);
  });
});

describe("the picture an item shows", () => {
  const pic = (effects: readonly Partial<Effect>[]) => item(effects, { type: "img", src: "local-media://own.png" });
  it.each([
    ["no effects", [], "local-media://own.png"],
    ["a removal with its result", [{ type: "bgremove", src: "local-media://cut.png" }], "local-media://cut.png"],
    ["the removal switched off", [{ type: "bgremove", src: "local-media://cut.png", on: false }], "local-media://own.png"],
    ["a removal without a result yet", [{ type: "bgremove", src: "" }], "local-media://own.png"],
    ["the last enabled result wins", [{ type: "bgremove", src: "local-media://cut.png" }, { type: "depthblur", src: "local-media://deep.png" }], "local-media://deep.png"],
    ["the last is off: the one before", [{ type: "bgremove", src: "local-media://cut.png" }, { type: "depthblur", src: "local-media://deep.png", on: false }], "local-media://cut.png"],
  ] as const)("%s", (_, effects, shown) => {
    expect(pictureOf(pic(effects))).toBe(shown);
  });

  it("a picture fill counts as the item's picture; an item without one shows none", () => {
    expect(pictureOf({ id: "f", type: "frame", fill: { type: "picture", src: "local-media://fill.png" } })).toBe("local-media://fill.png");
    expect(pictureOf({ id: "r", type: "rect" })).toBeNull();
  });
});

describe("effect records", () => {
  it("new entries carry their defaults and an id; unknown types are refused", () => {
    const made = addEffect(item([]), "depthblur", "ef1")!;
    expect(made.added).toEqual({ id: "ef1", type: "depthblur", on: true, depth: "", src: "", w: 0, h: 0, focus: 0.5, contrast: 0.25, strength: 16, smooth: 0 });
    expect(made.effects).toHaveLength(1);
    expect(addEffect(item([]), "wave")).toBeNull();
    expect(defaultEffect("blur")).toMatchObject({ blur: 10, clip: true });
    expect(defaultEffect("sharpen")).toMatchObject({ type: "sharpen", on: true });
    expect(defaultEffect("shadow")!.id).toMatch(/^ef[0-9a-z]+$/);
  });
});

describe("depth blur", () => {
  it("works at most 1400 pixels on the longer side and scales the level radii with it", () => {
    expect(workingSize(2800, 1000)).toEqual({ w: 1400, h: 500, scale: 0.5 });
    expect(workingSize(800, 600)).toEqual({ w: 800, h: 600, scale: 1 });
    expect(levelRadii(12, 0.5)).toEqual([0, 2, 4, 6]);
    expect(levelRadii(0, 1)).toEqual([0, 0, 0, 0]);
    expect(levelRadii(0.02, 1)[1]).toBe(0);
  });

  it("takes a pixel at the focus from the sharp level, one a contrast away from the most blurred, between by the fraction", () => {
    const levels = [0, 30, 60, 90].map((v) => new Uint8ClampedArray([v, v, v, 255, v, v, v, 255, v, v, v, 255]));
    const depth = new Uint8ClampedArray([128, 0, 0, 255, 255, 0, 0, 255, 166, 0, 0, 255]);
    const out = new Uint8ClampedArray(12);
    const focus = 128 / 255;
    mixLevels(levels, depth, focus, 0.25, out);
    expect(out[0]).toBe(0);
    expect(out[4]).toBe(90);
    // |166 − 128| / 255 / 0.25 × 3 ≈ 1.79 levels: between 30 and 60.
    expect(out[8]).toBe(Math.round(30 + 30 * (levelOf(166 / 255, focus, 0.25) - 1)));
  });

  it("with strength 0 every level is the picture itself", () => {
    expect(new Set(levelRadii(0, 1)).size).toBe(1);
  });

  it("holds changes inside 160 ms and runs the last one when the window ends", () => {
    let t = 0;
    const runs: number[] = [];
    const timers: (() => void)[] = [];
    const go = throttleLast((v: number) => runs.push(v), 160, () => t, (f) => timers.push(f));
    go(1);
    t = 50;
    go(2);
    go(3);
    expect(runs).toEqual([1]);
    t = 160;
    timers.shift()!();
    expect(runs).toEqual([1, 3]);
    t = 400;
    go(4);
    expect(runs).toEqual([1, 3, 4]);
  });

  it("maps a focus pick into the picture through the item's rotation, nothing outside", () => {
    const box = { x: 100, y: 100, w: 200, h: 100 };
    expect(pointInPicture({ x: 150, y: 125 }, box, 0, { w: 400, h: 200 })).toEqual({ x: 100, y: 50 });
    expect(pointInPicture({ x: 90, y: 125 }, box, 0, { w: 400, h: 200 })).toBeNull();
    // Turned by 90°: the picture's top-left corner sits at the box's top-right of the turned area.
    expect(pointInPicture({ x: 247.5, y: 52.5 }, box, 90, { w: 200, h: 100 })).toEqual({ x: 2, y: 2 });
  });
});
