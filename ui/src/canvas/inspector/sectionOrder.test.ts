import { describe, expect, it } from "vitest";
import { arrangeSections, FRAME_ORDER, ITEM_ORDER, moveSection } from "./sectionOrder";

describe("section order", () => {
  it.each([
    ["no saved order: the default", ["fill", "params", "color"], [], ITEM_ORDER, ["params", "fill", "color"]],
    ["the saved order first", ["params", "fill", "color", "effects"], ["effects", "fill", "params"], ITEM_ORDER, ["effects", "fill", "color", "params"]],
    ["a missing key after its nearest placed predecessor", ["params", "fill", "textColors", "color"], ["color", "fill", "params"], ITEM_ORDER, ["color", "fill", "textColors", "params"]],
    ["no placed predecessor: first", ["brush", "params", "fill"], ["fill", "params"], ITEM_ORDER, ["brush", "fill", "params"]],
    ["saved keys that do not apply are skipped", ["params", "fill"], ["ghost", "stroke", "fill"], ITEM_ORDER, ["params", "fill"]],
    ["a key outside the default order goes last", ["reviewX", "params"], [], ITEM_ORDER, ["params", "reviewX"]],
    ["two missing keys keep their default order", ["params", "stroke", "blend", "export"], ["export", "params"], ITEM_ORDER, ["export", "params", "blend", "stroke"]],
    ["frames have their own default", ["presets", "params", "fill"], [], FRAME_ORDER, ["params", "fill", "presets"]],
  ])("%s", (_, apply, saved, dflt, want) => {
    expect(arrangeSections(apply, saved, dflt)).toEqual(want);
  });

  it("moving a section gives the whole new order", () => {
    expect(moveSection(["a", "b", "c"], "c", "a")).toEqual(["c", "a", "b"]);
    expect(moveSection(["a", "b", "c"], "a", null)).toEqual(["b", "c", "a"]);
  });
});
