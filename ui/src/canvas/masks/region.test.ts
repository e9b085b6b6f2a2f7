import { describe, expect, it } from "vitest";
import type { CanvasItem, ItemMask, PathNode } from "../model/types";
import { regionGrow, regionMargins, regionMasks, regionProblem, regionStroke } from "./region";

const rect = (x: number, y: number, w: number, h: number): PathNode[] => [
  { x, y, h1: null, h2: null },
  { x: x + w, y, h1: null, h2: null },
  { x: x + w, y: y + h, h1: null, h2: null },
  { x, y: y + h, h1: null, h2: null },
];
const fill = (nodes: PathNode[], more: Record<string, unknown> = {}) => ({ id: "f", kind: "pen", nodes, mode: "genfill", feather: 0, expand: 0, round: 0, on: true, ...more });
const picture = (...masks: unknown[]): CanvasItem => ({ id: "p", type: "img", x: 0, y: 0, w: 1000, h: 1000, masks: masks as ItemMask[] });

describe("fill region margins", () => {
  it.each([
    ["7 % of the shorter side, rounded", [fill(rect(10, 10, 100, 40))], 3],
    ["at least 1", [fill(rect(0, 0, 5, 5))], 1],
    ["at most 25", [fill(rect(0, 0, 1000, 800))], 25],
    ["curve handles widen the box", [fill([{ x: 0, y: 0, h1: null, h2: { x: 0, y: -60 } }, ...rect(0, 0, 100, 40).slice(1)])], 7],
    ["no fill mask: the ceiling", [fill(rect(0, 0, 100, 40), { mode: "add" }), fill(rect(0, 0, 100, 40), { on: false })], 25],
  ])("%s", (_, masks, n) => {
    expect(regionMargins(picture(...masks))).toEqual({ expand: n, feather: n });
  });

  it("derives the outline width from the size, within 2 and 14", () => {
    expect([100, 1000, 3000, 5000].map(regionStroke)).toEqual([2, 6, 14, 14]);
  });
});

describe("why a fill cannot run", () => {
  const box = { w: 1000, h: 1000 };
  it.each([
    ["a flat box", fill(rect(10, 10, 100, 0)), "Маска вырожденная: у неё нет площади. Нарисуйте область заново"],
    ["nodes on one line", fill([{ x: 0, y: 0, h1: null, h2: null }, { x: 5, y: 5, h1: null, h2: null }, { x: 10, y: 10, h1: null, h2: null }]), "Маска вырожденная: у неё нет площади. Нарисуйте область заново"],
    ["99 % of the picture", fill(rect(0, 0, 995, 995)), "Область закрывает всю картинку: заливать нечего — это обычная правка. Нарисуйте область поменьше или верните маске обычный режим"],
    ["beyond the edges still counts only the picture", fill(rect(-50, -50, 1100, 1100)), "Область закрывает всю картинку: заливать нечего — это обычная правка. Нарисуйте область поменьше или верните маске обычный режим"],
    ["97 % runs", fill(rect(0, 0, 1000, 970)), null],
    ["an ordinary region runs", fill(rect(100, 100, 200, 200)), null],
  ])("%s", (_, mask, why) => {
    expect(regionProblem(picture(mask), box)).toBe(why);
  });
});

describe("the masks of a fill's result", () => {
  it("grows each fill mask about its centre by the margins, half the outline and one unit", () => {
    const [grown] = regionGrow(picture(fill(rect(100, 100, 100, 40))), 4);
    // Margins 3 and 3, half of 4, and 1: 9 units on every side.
    expect(grown!.nodes.map((n) => [n.x, n.y])).toEqual([
      [91, 91],
      [209, 91],
      [209, 149],
      [91, 149],
    ]);
  });

  it("moves the fill masks into adding masks of their own under one name, with the margins", () => {
    let n = 0;
    const masks = regionMasks(picture(fill(rect(0, 0, 100, 40)), fill(rect(0, 0, 10, 10), { mode: "add" })), 5, -2, () => `new${++n}`);
    expect(masks).toHaveLength(1);
    expect(masks[0]).toMatchObject({ id: "new1", mode: "add", expand: 3, feather: 3, name: "Область заливки", on: true });
    expect(masks[0]!.nodes[2]).toEqual({ x: 105, y: 38, h1: null, h2: null });
  });
});
