import { beforeEach, describe, expect, it } from "vitest";
import type { FontFamily } from "../../core/native/desktop";
import { BUNDLED_FONTS, defaultVariant, fontList, loadFonts, matchingVariant, refreshFonts, resetFontsForTests, searchFonts } from "./fonts";

const v = (weight: number, italic = false, label = `${weight}${italic ? "i" : ""}`) => ({ label, css: `F-${label}`, weight, italic });
const fam = (name: string, ...variants: ReturnType<typeof v>[]): FontFamily => ({ name, variants });

describe("variants", () => {
  it.each([
    ["nearest upright to 400", fam("A", v(300), v(500), v(400, true)), "300"],
    ["the first of equal distance", fam("A", v(500), v(300)), "500"],
    ["italics only", fam("A", v(700, true), v(300, true)), "300i"],
  ])("default: %s", (_n, f, label) => {
    expect(defaultVariant(f)?.label).toBe(label);
  });

  const f = fam("A", v(400), v(700), v(400, true));
  it.each([
    [700, false, "700"],
    [600, false, "700"],
    [700, true, "400i"],
    [350, false, "400"],
  ])("weight %s italic %s shows %s", (w, i, label) => {
    expect(matchingVariant(f, w, i)?.label).toBe(label);
  });
});

describe("the kept list", () => {
  beforeEach(resetFontsForTests);

  it("asks once and shares the answer", async () => {
    let calls = 0;
    const list = async () => (calls++, [fam("Inter", v(400))]);
    await Promise.all([loadFonts(list), loadFonts(list)]);
    expect(calls).toBe(1);
    expect(fontList.getState().families.map((x) => x.name)).toEqual(["Inter"]);
  });

  it("offers the bundled families without the command, and nothing after another failure", async () => {
    await loadFonts(async () => Promise.reject(new Error("Command list_system_fonts not found")));
    expect(fontList.getState().families).toEqual(BUNDLED_FONTS);
    resetFontsForTests();
    await loadFonts(async () => Promise.reject(new Error("поток не отработал")));
    expect(fontList.getState()).toEqual({ families: [], loaded: true });
  });

  it("a refresh replaces the list only when it differs", async () => {
    await loadFonts(async () => [fam("Inter", v(400))]);
    const kept = fontList.getState().families;
    await refreshFonts(async () => [fam("Inter", v(700))]);
    expect(fontList.getState().families).toBe(kept);
    await refreshFonts(async () => [fam("Inter", v(400), v(700))]);
    expect(fontList.getState().families).not.toBe(kept);
  });

  it("searches by a part of the name and shows at most 400", () => {
    const many = Array.from({ length: 500 }, (_, i) => fam(`Sans ${i}`, v(400)));
    expect(searchFonts(many, "")).toHaveLength(400);
    expect(searchFonts([fam("Open Sans"), fam("Inter")], "SAN").map((x) => x.name)).toEqual(["Open Sans"]);
  });
});
