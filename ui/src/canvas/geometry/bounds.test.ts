import { describe, expect, it } from "vitest";
import type { CanvasItem, PathNode } from "../model/types";
import { nodeBounds, normalizePathItem, scaleItem } from "./bounds";

const n = (x: number, y: number, h1: [number, number] | null = null, h2: [number, number] | null = null): PathNode => ({
  x,
  y,
  h1: h1 && { x: h1[0], y: h1[1] },
  h2: h2 && { x: h2[0], y: h2[1] },
});

describe("nodeBounds", () => {
  it.each<[string, PathNode[], boolean, { x: number; y: number; w: number; h: number }]>([
    ["corners only", [n(10, 5), n(40, 25), n(0, 15)], false, { x: 0, y: 5, w: 40, h: 20 }],
    ["an arch rising between its ends", [n(0, 0, null, [0, -30]), n(100, 0, [0, -30])], false, { x: 0, y: -22.5, w: 100, h: 22.5 }],
    ["an S bulging sideways between its nodes", [n(0, 0, null, [60, 0]), n(0, 100, [60, 0])], false, { x: 0, y: 0, w: 45, h: 100 }],
    ["a closed path whose closing curve bulges out", [n(0, 0, [-40, 0]), n(100, 0), n(100, 100), n(0, 100, null, [-40, 0])], true, { x: -30, y: 0, w: 130, h: 100 }],
    ["the same nodes open leave the closing curve out", [n(0, 0, [-40, 0]), n(100, 0), n(100, 100), n(0, 100, null, [-40, 0])], false, { x: 0, y: 0, w: 100, h: 100 }],
  ])("%s", (_, nodes, closed, box) => {
    const got = nodeBounds(nodes, closed)!;
    for (const k of ["x", "y", "w", "h"] as const) expect(got[k]).toBeCloseTo(box[k], 9);
  });

  it("gives no box for no nodes", () => {
    expect(nodeBounds([], true)).toBeNull();
  });
});

describe("normalizePathItem", () => {
  it("moves the nodes to start at 0, 0 and the corner by as much, rounded; the size is the box's", () => {
    const item: CanvasItem = { id: "p", type: "path", x: 100, y: 200, w: 1, h: 1, nodes: [n(10.4, 20), n(50, 60.6, [0, 0], null)], closed: false, keep: 1 };
    const out = normalizePathItem(item);
    expect(out).toMatchObject({ x: 110, y: 220, w: 40, h: 41, keep: 1 });
    expect((out.nodes as PathNode[]).map((p) => [p.x, p.y].map((v) => Math.round(v * 100) / 100))).toEqual([[0, 0], [39.6, 40.6]]);
  });

  it("keeps a size of at least 1 for a flat path", () => {
    expect(normalizePathItem({ id: "p", type: "path", x: 0, y: 0, nodes: [n(0, 5), n(30, 5)] })).toMatchObject({ y: 5, w: 30, h: 1 });
  });
});

describe("scaleItem", () => {
  it.each<[string, CanvasItem, Partial<CanvasItem>]>([
    ["a shape about the point, whole units, at least 4", { id: "r", type: "rect", x: 10, y: 10, w: 20, h: 7 }, { x: 5, y: 5, w: 10, h: 4 }],
    ["a node keeps its zoom within 0.15..8", { id: "g", type: "gen", x: 10, y: 10, w: 100, h: 20, k: 0.2 }, { w: 50, h: 10, k: 0.15 }],
    ["an item without a height counts 60 high", { id: "t", type: "text", x: 0, y: 0, w: 10 }, { h: 30 }],
  ])("%s", (_, item, expected) => {
    expect(scaleItem(item, 0, 0, 0.5, 0.5)).toMatchObject(expected);
  });

  it("scales a path's nodes and handles, and a stroke's points and offset", () => {
    const path = scaleItem({ id: "p", type: "path", x: 10, y: 0, w: 10, h: 10, nodes: [n(0, 0, null, [2, 4]), n(10, 10)] }, 10, 0, 2, 3);
    expect(path).toMatchObject({ x: 10, y: 0, w: 20, h: 30 });
    expect(path.nodes).toEqual([n(0, 0, null, [4, 12]), n(20, 30)]);
    const stroke = scaleItem({ id: "s", type: "stroke", ox: 10, oy: 10, points: [[0, 0], [3, 5]] }, 0, 0, 2, 2);
    expect(stroke).toMatchObject({ ox: 20, oy: 20, points: [[0, 0], [6, 10]] });
  });

  it("scales an item's masks with it, an adjustment layer's about the point", () => {
    const mask = { id: "m", kind: "rect", nodes: [n(10, 10)], mode: "add" };
    expect((scaleItem({ id: "i", type: "img", x: 100, y: 0, w: 10, h: 10, masks: [mask] as never }, 100, 0, 2, 2).masks![0]!.nodes)).toEqual([n(20, 20)]);
    expect((scaleItem({ id: "a", type: "adjust", x: 0, y: 0, w: 0, h: 0, masks: [mask] as never }, 100, 0, 2, 2).masks![0]!.nodes)).toEqual([n(-80, 20)]);
  });
});
