import { describe, expect, it } from "vitest";
import { canvasDiff } from "./diff";
import type { CanvasItem } from "./types";

const r = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 0, y: 0, ...extra });
const mask = (id: string, points: number) => ({ id, nodes: Array.from({ length: points }, () => ({ x: 0, y: 0, h1: null, h2: null })) });

describe("canvasDiff", () => {
  const a = r("a");
  const b = r("b", { type: "img" });
  it.each<[string, CanvasItem[], CanvasItem[], string, Record<string, unknown>]>([
    ["a mask drawn", [a, b], [a, { ...b, masks: [mask("m2", 5)] as never }], "mask.create", { n: 1, points: 5, target: "img" }],
    ["a mask added beside an old one", [{ ...b, masks: [mask("m1", 3)] as never }], [{ ...b, masks: [mask("m1", 3), mask("m2", 7)] as never }], "mask.create", { n: 1, points: 7, target: "img" }],
    ["masks removed", [{ ...b, masks: [mask("m1", 3), mask("m2", 7)] as never }], [b], "mask.delete", { n: 2 }],
    ["layers only added", [a], [a, r("c"), r("d")], "layer.add", { n: 2, type: "rect" }],
    ["layers of two kinds added", [a], [a, r("c"), b], "layer.add", { n: 2, type: "mixed" }],
    ["a layer only removed", [a, b], [a], "layer.delete", { n: 1, type: "img" }],
    ["an item moved", [a, b], [r("a", { x: 5 }), b], "canvas.edit", { add: 0, del: 0, mod: 1 }],
    ["one added, one removed, one changed", [a, b], [{ ...b, hidden: true }, r("c")], "canvas.edit", { add: 1, del: 1, mod: 1 }],
    ["only reordered", [a, b], [b, a], "canvas.edit", { add: 0, del: 0, mod: 0 }],
  ])("%s", (_, before, after, name, detail) => {
    expect(canvasDiff(before, after)).toEqual({ name, detail });
  });
});
