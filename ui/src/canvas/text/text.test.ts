import { beforeEach, describe, expect, it } from "vitest";
import { luminance } from "../../core/colors";
import { averageColour, gradientMiddle, groundUnder, textColourOn } from "../board/newText";
import { fontFamilyList } from "../draw/textStyle";
import type { CanvasDoc, CanvasItem, Gradient } from "../model/types";
import { caseFields, lineHeightFields, shared, sizeFields, sizeOf, spacingFields, type TextFields } from "./textFields";
import { sizePatch, WRITE_BACKS_PER_TURN, writeBackGate } from "./autoSize";
import { clearMeasureCache, MEASURE_CACHE_MAX, measureCacheSize, measureTextBox, type LineMeasurer } from "./measure";

describe("text colour on its ground", () => {
  it.each([
    ["#757575", "#ffffff"],
    ["#767676", "#000000"],
    ["#ffffff", "#000000"],
    ["#1a1a1a", "#ffffff"],
  ])("on %s writes %s", (ground, colour) => {
    expect(textColourOn(ground)).toBe(colour);
  });

  it("the two greys sit on either side of the threshold", () => {
    expect(luminance([117, 117, 117])).toBeLessThan(0.179);
    expect(luminance([118, 118, 118])).toBeGreaterThan(0.179);
  });
});

describe("what lies under a new text", () => {
  const box = { x: 100, y: 100, w: 100, h: 40 };
  const pic = (over: Partial<CanvasItem>): CanvasItem => ({ id: "p", type: "img", x: 0, y: 0, w: 400, h: 400, src: "local-media://a.png", ...over }) as CanvasItem;
  const white = { id: "w", type: "rect", x: 0, y: 0, w: 400, h: 400, fill: { on: true, color: "#ffffff", opacity: 1 } } as CanvasItem;
  it.each<[string, CanvasItem[], string, boolean]>([
    ["a picture covering the box decides by its pixels", [white, pic({})], "#1a1a1a", true],
    ["a picture fill decides the same way", [{ ...white, fill: { on: true, type: "picture", src: "local-media://b.png", mode: "fill" } } as CanvasItem], "#1a1a1a", true],
    ["a picture covering less than half of the box leaves it to what lies below", [white, pic({ x: 0, y: 0, w: 160, h: 125 })], "#ffffff", false],
    ["a hidden picture does not count", [white, pic({ hidden: true })], "#ffffff", false],
    ["a solid fill at half opacity decides", [{ ...white, fill: { on: true, color: "#ffffff", opacity: 0.5 } } as CanvasItem], "#ffffff", false],
    ["a faint fill does not", [{ ...white, fill: { on: true, color: "#ffffff", opacity: 0.4 } } as CanvasItem], "#1a1a1a", false],
  ])("%s", (_name, items, colour, picture) => {
    const ground = groundUnder({ v: 2, items } as CanvasDoc, box, "#1a1a1a");
    expect(ground.colour).toBe(colour);
    expect(ground.picture !== null).toBe(picture);
  });

  it("the covered part of the picture is the overlap of the two boxes", () => {
    const ground = groundUnder({ v: 2, items: [pic({ x: 120, y: 90, w: 400, h: 400 })] } as CanvasDoc, box, "#1a1a1a");
    expect(ground.picture?.covered).toEqual({ x: 120, y: 100, w: 80, h: 40 });
  });

  it.each<[string, number[], string | null]>([
    ["opaque pixels average plainly", [255, 0, 0, 255, 0, 0, 255, 255], "#800080"],
    ["a transparent pixel weighs nothing", [255, 255, 255, 255, 0, 0, 0, 0], "#ffffff"],
    ["alpha weights the mean", [255, 255, 255, 255, 0, 0, 0, 85], "#bfbfbf"],
    ["nothing visible gives no colour", [10, 20, 30, 0], null],
  ])("%s", (_name, px, want) => {
    expect(averageColour(px)).toBe(want);
  });
});

describe("font family list", () => {
  it.each([
    [undefined, undefined, '"Montserrat", "Helvetica", Arial, sans-serif'],
    ["Open Sans Condensed Light", "", '"Open Sans Condensed Light", "Open Sans Condensed", "Open Sans", "Open", sans-serif'],
    ["Inter", "Inter Bold", '"Inter Bold", "Inter", sans-serif'],
    ['Evil"); } body { x', "", '"Evil\\"); } body { x", "Evil\\"); } body {", "Evil\\"); } body", "Evil\\"); }", sans-serif'],
    ["Back\\slash", "", '"Back\\\\slash", sans-serif'],
  ])("%s / %s", (font, css, list) => {
    expect(fontFamilyList(font, css)).toBe(list);
  });
});

describe("auto-width measuring", () => {
  beforeEach(clearMeasureCache);
  let calls = 0;
  const fixed: LineMeasurer = (_font, line, spacing) => {
    calls++;
    const width = line.length * 10 + spacing * line.length;
    return { width, left: 1, right: width + 2, ascent: 12, descent: 4 };
  };
  const item = (t: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id: "t", type: "text", x: 0, y: 0, w: 120, h: 20, text: t, grow: "auto-w", size: 14, ...extra });

  it("takes the widest line and places the first baseline in the leading", () => {
    const box = measureTextBox(item("ab\nabcd"), fixed);
    expect(box.w).toBe(40);
    // line height 20.3: baseline (20.3 − 16) / 2 + 12 = 14.15, top 2.15; bottom 14.15 + 20.3 + 4
    expect(box.dy).toBeCloseTo(2.15);
    expect(box.h).toBeCloseTo(38.45 - 2.15);
    expect(box.dx).toBe(-1);
  });

  it("centres shorter lines by alignment", () => {
    const box = measureTextBox(item("ab\nabcd", { align: "right" }), fixed);
    expect(box.dx).toBe(-1);
  });

  it("falls back to the stored box without metrics", () => {
    expect(measureTextBox(item("x", { ls: 3, w: 50, h: 30 }), () => null)).toEqual({ dx: 3, dy: (14 * 1.45 - 14) / 2, w: 50, h: 30 });
  });

  it("answers repeats from its cache and keeps at most 300 entries", () => {
    calls = 0;
    measureTextBox(item("same"), fixed);
    measureTextBox(item("same"), fixed);
    expect(calls).toBe(1);
    for (let i = 0; i < MEASURE_CACHE_MAX - 1; i++) measureTextBox(item(`t${i}`), fixed);
    expect(measureCacheSize()).toBe(300);
    measureTextBox(item("one more"), fixed);
    expect(measureCacheSize()).toBeLessThanOrEqual(300);
    calls = 0;
    measureTextBox(item("same"), fixed);
    expect(calls).toBe(1);
  });
});

describe("the ground of a gradient", () => {
  it.each([
    [[["#000000", 0], ["#ffffff", 1]], "#808080"],
    [[["#ff0000", 0], ["#00ff00", 0.5], ["#0000ff", 1]], "#00ff00"],
    [[["#ffffff", 0.8]], "#ffffff"],
  ])("%j has %s in its middle", (stops, mid) => {
    const g = { kind: "linear", stops: (stops as [string, number][]).map(([color, pos], i) => ({ id: `s${i}`, color, pos, opacity: 1 })) } as unknown as Gradient;
    expect(gradientMiddle(g)).toBe(mid);
  });
});

describe("measured sizes written back", () => {
  const t = (grow: string, w = 100, h = 20) => ({ id: "t", type: "text", x: 0, y: 0, w, h, grow }) as CanvasItem;
  it.each<[string, CanvasItem, { w: number; h: number }, { w?: number; h?: number } | null]>([
    ["an auto-width text takes both sides", t("auto-w"), { w: 140, h: 40 }, { w: 140, h: 40 }],
    ["a difference of a unit is left alone", t("auto-w"), { w: 101, h: 20.8 }, null],
    ["an auto-height text takes only its height", t("auto-h"), { w: 300, h: 60 }, { h: 60 }],
    ["the size keeps its least width and height", t("auto-w", 50, 30), { w: 3, h: 2 }, { w: 24, h: 8 }],
    ["a fixed box keeps its size", t("fixed"), { w: 300, h: 60 }, null],
    ["an unknown growth counts as fixed", t("sideways"), { w: 300, h: 60 }, null],
  ])("%s", (_name, item, measured, patch) => {
    expect(sizePatch(item, measured)).toEqual(patch);
  });

  it("a loop is stopped after eight write-backs in one turn, warned once, and goes on in the next turn", () => {
    const turns: (() => void)[] = [];
    let warned = 0;
    const pass = writeBackGate(() => warned++, (fn) => turns.push(fn));
    const first = Array.from({ length: 12 }, () => pass());
    expect(first.filter(Boolean)).toHaveLength(WRITE_BACKS_PER_TURN);
    expect(first.slice(WRITE_BACKS_PER_TURN).some(Boolean)).toBe(false);
    expect(warned).toBe(1);
    turns.shift()!();
    expect(pass()).toBe(true);
    expect(warned).toBe(1);
  });
});

describe("type controls' fields", () => {
  it.each<[string, TextFields | null, TextFields | null]>([
    ["a size below 1 becomes 1", sizeFields(0.2), { size: 1 }],
    ["a size that is no number writes nothing", sizeFields(Number.NaN), null],
    ["a line height is kept within 0.5..4", lineHeightFields(9), { lh: 4 }],
    ["a line height is rounded to hundredths", lineHeightFields(1.2345), { lh: 1.23 }],
    ["the default line height removes the field", lineHeightFields(1.45), { lh: undefined }],
    ["resetting the line height removes the field", lineHeightFields(null), { lh: undefined }],
    ["a letter spacing is rounded to tenths", spacingFields(-0.26), { ls: -0.3 }],
    ["no spacing removes the field", spacingFields(0.04), { ls: undefined }],
    ["case none removes the field", caseFields("none"), { case: undefined }],
    ["a case is written", caseFields("title"), { case: "title" }],
  ])("%s", (_name, got, want) => {
    expect(got).toEqual(want);
  });

  it("a value the texts do not share shows as empty", () => {
    const t = (size?: number) => ({ id: "t", type: "text", size }) as CanvasItem;
    expect(shared([t(20), t(20)], sizeOf)).toBe(20);
    expect(shared([t(20), t()], sizeOf)).toBeNull();
    expect(shared([t(), t(14)], sizeOf)).toBe(14);
  });
});
