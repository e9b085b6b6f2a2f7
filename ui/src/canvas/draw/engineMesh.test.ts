import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { drawScale } from "./engine";
import { engineScope, itemMesh, MAX_RUNS, meshBounds, planRuns } from "./engineMesh";

const rect = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 0, y: 0, w: 100, h: 50, fill: { on: true, color: "#FF0000", opacity: 1 }, ...extra });

describe("the engine's share of the board", () => {
  it.each([
    ["a plain rectangle", rect("a"), true],
    ["a path with a solid stroke", { id: "p", type: "path", x: 0, y: 0, w: 10, h: 10, nodes: [{ x: 0, y: 0 }, { x: 10, y: 10 }], stroke: { on: true, color: "#000000", opacity: 1, width: 2 } }, true],
    ["a gradient fill", rect("g", { fill: { on: true, type: "gradient", gradient: { kind: "linear", bias: 0.5, x1: 0, y1: 0, x2: 1, y2: 0, stops: [] } } }), false],
    ["a blend mode", rect("b", { blend: "multiply" }), false],
    ["vector masks", rect("m", { masks: [{ id: "m", kind: "rect", nodes: [], mode: "add", feather: 0, expand: 0, round: 0, on: true }] }), false],
    ["an inside stroke", rect("i", { stroke: { on: true, color: "#000000", opacity: 1, width: 4, align: "inside" } }), false],
    ["a text", { id: "t", type: "text", x: 0, y: 0, w: 10, h: 10, text: "a" }, false],
    ["a frame", { id: "f", type: "frame", x: 0, y: 0, w: 10, h: 10 }, false],
  ])("%s: %s", (_, item, drawn) => {
    expect(engineScope(item as CanvasItem)).toBe(drawn);
  });

  it("runs break at items the page draws, start after the last adjustment layer and stay with the page while one of theirs is busy", () => {
    const tops: CanvasItem[] = [rect("a"), { id: "adj", type: "adjust" }, rect("b"), rect("c"), { id: "t", type: "text" }, rect("d"), rect("e")];
    expect(planRuns(tops, new Set()).map((r) => r.items.map((i) => i.id))).toEqual([["b", "c"], ["d", "e"]]);
    expect(planRuns(tops, new Set(["e"])).map((r) => r.items.map((i) => i.id))).toEqual([["b", "c"]]);
    // A lone item stays with the page.
    expect(planRuns([rect("a"), { id: "t", type: "text" }, rect("b"), rect("c")], new Set()).map((r) => r.items.map((i) => i.id))).toEqual([["b", "c"]]);
  });

  it("a board cut into many short runs hands over only the longest, in stacking order", () => {
    const tops: CanvasItem[] = [];
    for (let n = 0; n < MAX_RUNS + 6; n++) {
      const long = n % 5 === 0;
      for (let i = 0; i < (long ? 3 : 2); i++) tops.push(rect(`r${n}-${i}`));
      tops.push({ id: `t${n}`, type: "text" });
    }
    const runs = planRuns(tops, new Set());
    expect(runs).toHaveLength(MAX_RUNS);
    expect(runs.filter((r) => r.items.length === 3)).toHaveLength(Math.ceil((MAX_RUNS + 6) / 5));
    const firsts = runs.map((r) => tops.indexOf(r.items[0]!));
    expect(firsts).toEqual([...firsts].sort((a, b) => a - b));
  });

  it("a turned rectangle's triangles cover its turned box, in its colour premultiplied by its opacity", () => {
    const m = itemMesh(rect("a", { rot: 90, opacity: 0.5 }));
    expect(m.pos.length).toBe(12);
    const b = meshBounds(m)!;
    expect([b.x, b.y, b.w, b.h].map((v) => Math.round(v))).toEqual([25, -25, 50, 100]);
    expect([...m.col.slice(0, 4)]).toEqual([128, 0, 0, 128]);
  });

  it("the drawing scale moves in steps of √2 of the zoom at the screen's ratio", () => {
    expect(drawScale(1, 1)).toBe(1);
    expect(drawScale(1.1, 1)).toBe(1);
    expect(drawScale(1.3, 1)).toBeCloseTo(Math.SQRT2, 10);
    expect(drawScale(0.5, 2)).toBe(1);
  });
});
