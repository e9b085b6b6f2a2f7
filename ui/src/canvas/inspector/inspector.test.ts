import { describe, expect, it } from "vitest";
import { offeredGrades, offeredTools } from "../adjust/CorrectionSection";
import { effectMenu } from "../effects/EffectsSection";
import type { CanvasItem } from "../model/types";
import { stepBlend } from "./BlendSection";
import { sectionsFor } from "./Inspector";

const ctx = { tool: "select", hasReview: false, node: false };

describe("which sections an item gets", () => {
  it.each([
    [{ id: "f", type: "frame", x: 0, y: 0, w: 10, h: 10 }, ["params", "fill", "neuro", "genfill", "color", "effects", "blend", "stroke", "export", "presets"]],
    [{ id: "r", type: "rect", x: 0, y: 0, w: 10, h: 10, masks: [{ id: "m" }], maskIds: ["k"] }, ["masked", "params", "fill", "layerMasks", "color", "effects", "blend", "stroke", "export"]],
    [{ id: "t", type: "text", x: 0, y: 0, w: 10, h: 10 }, ["params", "text", "fill", "color", "effects", "blend", "stroke", "export"]],
    [{ id: "g", type: "gen", x: 0, y: 0, w: 10, h: 10 }, ["genNode"]],
    [{ id: "p", type: "img", x: 0, y: 0, w: 10, h: 10, mask: true }, ["mask", "params", "fill", "neuro", "genfill", "color", "effects", "blend", "export"]],
  ])("%o", (item, keys) => {
    expect(sectionsFor(item as CanvasItem, ctx)).toEqual(keys);
  });

  it("the brush section comes with the brush or eraser tool, the review one when the review area knows the item", () => {
    expect(sectionsFor({ id: "a", type: "paint", x: 0, y: 0, w: 1, h: 1 }, { ...ctx, tool: "eraser", hasReview: true }).slice(0, 2)).toEqual(["brush", "review"]);
  });
});

describe("correction and effect menus", () => {
  it("a rectangle with a solid fill is offered no correction tool, only the registry's grade effects", () => {
    const rect: CanvasItem = { id: "r", type: "rect", fill: { on: true, color: "#ffffff", opacity: 1 } };
    expect(offeredTools(rect)).toEqual([]);
    expect(offeredGrades(rect).length).toBeGreaterThan(0);
    expect(offeredGrades({ ...rect, effects: [{ id: "e", type: "tint", on: true }] })).not.toContain("tint");
  });

  it("a picture is offered the hue curves, a frame without a picture is not; present tools are not offered again", () => {
    expect(offeredTools({ id: "p", type: "img", src: "local-media://a.png" })).toEqual(["color", "curves", "hue"]);
    expect(offeredTools({ id: "f", type: "frame", adjust: { tools: [{ id: "c", type: "color", on: true }] } })).toEqual(["curves"]);
    expect(offeredTools({ id: "s", type: "rect", fill: { on: true, type: "picture", src: "local-media://a.png" } })).toEqual(["color", "curves", "hue"]);
  });

  it("the effect menu starts with the board's own effects and keeps grade effects out", () => {
    const menu = effectMenu();
    expect(menu[0]).toEqual({ group: "own", types: ["shadow", "innerShadow", "blur", "bgremove", "depthblur"] });
    expect(menu.slice(1).flatMap((g) => g.types)).not.toContain("tint");
    expect(menu.slice(1).flatMap((g) => g.types)).toContain("sharpen");
  });
});

describe("blending", () => {
  it("Alt with the wheel steps from Normal to Pass through and stays on Normal stepping back", () => {
    expect(stepBlend("normal", 1)).toBe("passthrough");
    expect(stepBlend("normal", -1)).toBe("normal");
    expect(stepBlend("luminosity", 1)).toBe("luminosity");
  });
});
