import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { canCarryMasks, clipPlan, maskOutline } from "./clip";

const pic: CanvasItem = { id: "p", type: "img", x: 0, y: 0, w: 100, h: 100 };
const mask = (id: string, maskMode: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 10, y: 10, w: 20, h: 20, mask: true, maskMode: maskMode as never, ...extra });
const BOX = "M0.00 0.00 L100.00 0.00 L100.00 100.00 L0.00 100.00 L0.00 0.00 Z";
const outline = (x: number, y: number, w = 20, h = 20) => `M${x}.00 ${y}.00 L${x + w}.00 ${y}.00 L${x + w}.00 ${y + h}.00 L${x}.00 ${y + h}.00 L${x}.00 ${y}.00 Z`;

const plan = (masks: CanvasItem[], ids = masks.map((m) => m.id)) => clipPlan({ ...pic, maskIds: ids }, [...masks, { ...pic, maskIds: ids }]);

describe("clipPlan", () => {
  it("cuts a subtract mask out of the item's box by the even-odd rule", () => {
    expect(plan([mask("s", "subtract")])).toEqual({ copies: [[{ d: `${BOX} ${outline(10, 10)}`, rule: "evenodd" }]], genfill: [] });
  });

  it("shows the item inside any of several intersect masks, each copy also cut by the subtract masks", () => {
    const out = plan([mask("a", "intersect"), mask("s", "subtract", { x: 50 }), mask("b", "intersect", { x: 70 })])!;
    expect(out.copies).toEqual([
      [{ d: outline(10, 10), rule: "nonzero" }, { d: `${BOX} ${outline(50, 10)}`, rule: "evenodd" }],
      [{ d: outline(70, 10), rule: "nonzero" }, { d: `${BOX} ${outline(50, 10)}`, rule: "evenodd" }],
    ]);
  });

  it("paints back inside a restore mask what a subtract mask below it took, not one above it", () => {
    const out = plan([mask("s1", "subtract"), mask("r", "restore", { x: 15 }), mask("s2", "subtract", { x: 60 })])!;
    expect(out.copies.slice(1)).toEqual([[{ d: outline(15, 10), rule: "nonzero" }, { d: outline(10, 10), rule: "nonzero" }]]);
  });

  it("ignores hidden masks, items that are not masks and missing ids; genfill cuts nothing", () => {
    expect(plan([mask("h", "subtract", { hidden: true }), { ...mask("x", "subtract"), mask: false }], ["h", "x", "gone"])).toBeNull();
    expect(plan([mask("g", "genfill")])).toEqual({ copies: [[]], genfill: [outline(10, 10)] });
    expect(clipPlan(pic, [pic])).toBeNull();
  });

  it("takes a mask's shape, path or box, turned about its centre", () => {
    const turned = maskOutline(mask("t", "intersect", { x: 0, y: 0, w: 40, h: 20, rot: 90 }), []);
    expect(turned.nodes.map((n) => [Math.round(n.x), Math.round(n.y)])).toEqual([[30, -10], [30, 30], [10, 30], [10, -10]]);
    const path = maskOutline({ id: "p", type: "path", x: 5, y: 5, w: 10, h: 10, closed: true, nodes: [{ x: 0, y: 0, h1: null, h2: null }, { x: 10, y: 0, h1: null, h2: null }, { x: 0, y: 10, h1: null, h2: null }] }, []);
    expect(path.nodes.map((n) => [n.x, n.y])).toEqual([[5, 5], [15, 5], [5, 15]]);
    expect(maskOutline({ id: "e", type: "ellipse", x: 0, y: 0, w: 20, h: 10 }, []).nodes).toHaveLength(4);
  });

  it("lets only kinds with something to cut carry masks, never a mask item", () => {
    expect([pic, { id: "g", type: "gen" }, { id: "v", type: "localvideo" }, mask("m", "intersect"), { id: "a", type: "adjust" }].map(canCarryMasks)).toEqual([true, false, false, false, true]);
  });
});
