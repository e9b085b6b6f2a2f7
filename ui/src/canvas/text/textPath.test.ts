import { describe, expect, it } from "vitest";
import type { CanvasItem, PathNode } from "../model/types";
import { oneLine, PATH_REPEAT_MAX, reversedNodes, textPathLine } from "./textPath";

const node = (x: number, y: number, h1: PathNode["h1"] = null, h2: PathNode["h2"] = null): PathNode => ({ x, y, h1, h2 });
const withMask = (nodes: PathNode[], open: boolean, path: Record<string, unknown>): CanvasItem => ({
  id: "t",
  type: "text",
  x: 0,
  y: 0,
  w: 200,
  h: 100,
  text: "x",
  masks: [{ id: "m", kind: "pen", nodes, mode: "add", feather: 0, expand: 0, round: 0, on: true, ...(open ? { open: true } : {}) }],
  path,
});

describe("text path line", () => {
  it("extends an open outline straight along its end tangents", () => {
    const line = textPathLine(withMask([node(0, 0), node(100, 0)], true, { maskId: "m" }), 50, () => 100);
    expect(line?.start).toBe(50);
    expect(line?.d.startsWith("M-50 0")).toBe(true);
    expect(line?.d.endsWith("L150 0")).toBe(true);
  });

  it("repeats a closed outline 2 + ceil(lead / length) times, at most 64", () => {
    const square = [node(0, 0), node(100, 0), node(100, 100), node(0, 100)];
    const copies = (lead: number) => (textPathLine(withMask(square, false, { maskId: "m" }), lead, () => 400)?.d.match(/L100.00 0.00/g)?.length ?? 0);
    expect(copies(100)).toBe(3);
    expect(copies(1000)).toBe(5);
    expect(copies(1e9)).toBe(PATH_REPEAT_MAX);
    expect(textPathLine(withMask(square, false, { maskId: "m" }), 10, () => 400)?.start).toBe(400);
  });

  it("runs the other way when reversed, and needs one of the item's own masks", () => {
    const nodes = [node(0, 0, null, { x: 10, y: 0 }), node(100, 0, { x: -10, y: 5 }, null)];
    expect(reversedNodes(nodes)).toEqual([node(100, 0, null, { x: -10, y: 5 }), node(0, 0, { x: 10, y: 0 }, null)]);
    expect(textPathLine(withMask(nodes, true, { maskId: "m", reverse: true }), 0, () => 100)?.d.startsWith("M100 0 L100.00 0.00")).toBe(true);
    expect(textPathLine(withMask(nodes, true, { maskId: "other" }), 0, () => 100)).toBeNull();
  });

  it("puts the text on one line", () => {
    expect(oneLine("one \n  two\nthree")).toBe("one two three");
  });
});
