import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { compareItems } from "./dirty";

const tree: CanvasItem[] = [
  { id: "f", type: "frame", x: 0, y: 0, w: 500, h: 500 },
  { id: "g", type: "group", parentId: "f" },
  { id: "a", type: "rect", x: 10, y: 10, w: 20, h: 20, parentId: "g" },
  { id: "b", type: "rect", x: 50, y: 10, w: 20, h: 20, parentId: "g" },
  { id: "c", type: "ellipse", x: 600, y: 0, w: 20, h: 20 },
];

describe("the dirty walk", () => {
  it("a changed leaf marks itself and its ancestors, nothing else", () => {
    const next = tree.map((i) => (i.id === "a" ? { ...i, x: 12 } : i));
    const r = compareItems(tree, next);
    expect(r.all).toBe(false);
    expect([...r.dirty].sort()).toEqual(["a", "f", "g"]);
  });

  it("a reorder or a new item marks everything", () => {
    expect(compareItems(tree, [tree[0]!, tree[1]!, tree[3]!, tree[2]!, tree[4]!]).all).toBe(true);
    expect(compareItems(tree, [...tree, { id: "d", type: "rect" }]).all).toBe(true);
  });

  it("a move into another parent marks the old and the new ancestors", () => {
    const next = tree.map((i) => (i.id === "c" ? { ...i, parentId: "g" } : i));
    expect([...compareItems(tree, next).dirty].sort()).toEqual(["c", "f", "g"]);
  });

  it("records equal in content keep the old objects, as after an undo", () => {
    const parsed = JSON.parse(JSON.stringify(tree)) as CanvasItem[];
    const r = compareItems(tree, parsed);
    expect(r.dirty.size).toBe(0);
    r.items.forEach((item, i) => expect(item).toBe(tree[i]));
  });

  it("items drawn from others are dirty on every change, with their ancestors", () => {
    const withNode = [...tree, { id: "n", type: "gen", parentId: "f" }];
    const r = compareItems(withNode, withNode.map((i) => ({ ...i })));
    expect([...r.dirty].sort()).toEqual(["f", "n"]);
  });

  it("a circle of parents ends the walk", () => {
    const loop: CanvasItem[] = [{ id: "p", type: "group", parentId: "q" }, { id: "q", type: "group", parentId: "p" }, { id: "x", type: "rect", parentId: "p" }];
    const r = compareItems(loop, loop.map((i) => (i.id === "x" ? { ...i, w: 3 } : i)));
    expect([...r.dirty].sort()).toEqual(["p", "q", "x"]);
  });
});
