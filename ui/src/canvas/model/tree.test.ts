import { describe, expect, it } from "vitest";
import { displayName, effectiveFill, effectiveRadius, effectiveStroke, strokeAlign } from "./readers";
import { frameAround, insertChild, insideFrame, itemBounds, uniqueName, wrapItems, wrapWith } from "./tree";
import type { CanvasItem } from "./types";

const item = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 0, y: 0, w: 10, h: 10, ...extra });
const ids = (items: readonly CanvasItem[]) => items.map((i) => i.id);

describe("the item tree", () => {
  const tree = [item("f", { type: "frame" }), item("a"), item("g", { type: "group", parentId: "f" }), item("top"), item("gc", { parentId: "g" }), item("fc", { parentId: "f" })];

  it("inserts a child after the last item of its parent's subtree, and a top-level item on top", () => {
    expect(ids(insertChild(tree, item("new", { parentId: "f" })))).toEqual(["f", "a", "g", "top", "gc", "fc", "new"]);
    expect(ids(insertChild(tree, item("new", { parentId: "g" })))).toEqual(["f", "a", "g", "top", "gc", "new", "fc"]);
    expect(ids(insertChild(tree, item("new", { parentId: "a" })))).toEqual(["f", "a", "new", "g", "top", "gc", "fc"]);
    expect(ids(insertChild(tree, item("new")))).toEqual([...ids(tree), "new"]);
  });

  it("says an item is inside a frame when any ancestor is a frame or a board", () => {
    const byId = (id: string) => tree.find((i) => i.id === id)!;
    expect(["gc", "fc", "g", "a", "f"].map((id) => insideFrame(byId(id), tree))).toEqual([true, true, true, false, false]);
    expect(insideFrame(item("x", { parentId: "b" }), [item("b", { type: "board" })])).toBe(true);
    // A circle of parents ends the walk.
    expect(insideFrame(item("p", { parentId: "q" }), [item("q", { type: "group", parentId: "p" }), item("p", { parentId: "q" })])).toBe(false);
  });

  it("appends 2, 3 … to a copy's name until it is free", () => {
    expect([uniqueName("Фон", []), uniqueName("Фон", ["Фон"]), uniqueName("Фон", ["Фон", "Фон 2", "Фон 4"])]).toEqual(["Фон", "Фон 2", "Фон 3"]);
  });

  it("bounds a group by the union of its members, nested groups included, and an empty one at its corner", () => {
    const items = [
      item("g", { type: "group", x: 500, y: 500 }),
      item("a", { parentId: "g", x: 10, y: 20, w: 30, h: 40 }),
      item("h", { type: "group", parentId: "g" }),
      item("b", { parentId: "h", x: -5, y: 0, w: 10 }),
      item("s", { type: "stroke", parentId: "h", ox: 100, oy: 100, points: [[0, 0], [20, -150]] }),
      item("e", { type: "group", x: 7, y: 8 }),
    ];
    expect(itemBounds(items[0]!, items)).toEqual({ x: -5, y: -50, w: 125, h: 150 });
    expect(itemBounds(items[5]!, items)).toEqual({ x: 7, y: 8, w: 0, h: 0 });
    expect(itemBounds({ id: "t", type: "text", x: 0, y: 0, w: 10 }, [])).toEqual({ x: 0, y: 0, w: 10, h: 60 });
  });

  it("wraps a selection into a frame 40 larger on every side, at the top-most item's place, keeping the common parent", () => {
    const items = [item("p", { type: "frame", x: 0, y: 0, w: 1000, h: 1000 }), item("a", { parentId: "p", x: 100, y: 100, w: 50, h: 20 }), item("z"), item("b", { parentId: "p", x: 200.4, y: 90, w: 10, h: 10 })];
    const out = wrapItems(items, ["b", "a"], "frame", "nf")!;
    expect(ids(out.items)).toEqual(["p", "z", "nf", "a", "b"]);
    expect(out.parent).toMatchObject({ type: "frame", parentId: "p", x: 60, y: 50, w: 190, h: 110, name: "Фрейм 2", fill: { on: true, color: "#F2F0EB" }, stroke: { on: false, color: "#7A8FD4", width: 1.5 } });
    expect(out.items.filter((i) => i.id === "a" || i.id === "b").map((i) => i.parentId)).toEqual(["nf", "nf"]);
    // Items of different parents go into a top-level frame; a selected child goes along with its selected parent.
    expect(wrapItems([...items, item("c", { parentId: "a" })], ["a", "z", "c"], "group", "ng")!.parent).toMatchObject({ parentId: null, name: "Группа 1" });
  });

  it("wraps one item with a new child into a given parent at the item's place", () => {
    const items = [item("x"), item("pic", { type: "img", parentId: "q" }), item("y")];
    const out = wrapWith(items, "pic", item("fr", { type: "frame" }), item("paint", { type: "paint" }))!;
    expect(out.map((i) => [i.id, i.parentId])).toEqual([["x", undefined], ["fr", "q"], ["pic", "fr"], ["paint", "fr"], ["y", undefined]]);
  });

  it("finds the smallest visible, unlocked frame that holds a box", () => {
    const frames = [item("big", { type: "frame", w: 100, h: 100 }), item("small", { type: "frame", w: 50, h: 50 }), item("hid", { type: "frame", w: 30, h: 30, hidden: true })];
    expect(frameAround({ x: 5, y: 5, w: 20, h: 20 }, frames)?.id).toBe("small");
    expect(frameAround({ x: 5, y: 5, w: 60, h: 20 }, frames)?.id).toBe("big");
    expect(frameAround({ x: 90, y: 90, w: 20, h: 20 }, frames)).toBeNull();
  });
});

describe("readers' defaults", () => {
  it.each<[string, CanvasItem, unknown, unknown]>([
    ["a text's fill is its colour", item("t", { type: "text", color: "#112233" }), { on: true, color: "#112233", opacity: 1 }, { on: false, color: "#F2A33C", opacity: 1, width: 2 }],
    ["a stroke's line is its colour and width", item("s", { type: "stroke", color: "#445566", w: 4 }), { on: false, color: "#F2A33C", opacity: 1 }, { on: true, color: "#445566", opacity: 1, width: 4 }],
    ["a stroke without width is 2.5 wide", { id: "s", type: "stroke", color: "#445566" }, { on: false, color: "#F2A33C", opacity: 1 }, { on: true, color: "#445566", opacity: 1, width: 2.5 }],
  ])("%s", (_, it1, fill, stroke) => {
    expect([effectiveFill(it1), effectiveStroke(it1)]).toEqual([fill, stroke]);
  });

  it("rounds and clamps the radius where it applies", () => {
    expect([
      effectiveRadius(item("r", { radius: 3.6 })),
      effectiveRadius(item("r", { w: 9, h: 30, radius: 50 })),
      effectiveRadius(item("r", { radius: -4 })),
      effectiveRadius(item("e", { type: "ellipse", radius: 4 })),
      effectiveRadius({ id: "r", type: "rect", radius: 4 }),
    ]).toEqual([4, 4, 0, 0, 0]);
  });

  it("draws strokes centred on open outlines and for unknown alignments", () => {
    const paint = { color: "#000000", opacity: 1, align: "inside" as const };
    expect([strokeAlign(paint, true), strokeAlign(paint, false), strokeAlign({ ...paint, align: "weird" as never }, true)]).toEqual(["inside", "center", "center"]);
  });

  it("names an item by its own name, a node's kind, a text's first line or its kind", () => {
    expect([
      displayName(item("a", { name: "Фон" })),
      displayName({ id: "n", type: "gen", kind: "upscale" }),
      displayName({ id: "n", type: "gen", kind: "strange" }),
      displayName({ id: "t", type: "text", text: "  Заголовок \nвторая строка" }),
      displayName({ id: "t", type: "sticker", text: "а".repeat(40) }),
      displayName({ id: "t", type: "text", text: "" }),
      displayName({ id: "l", type: "localvideo" }),
    ]).toEqual(["Фон", "Апскейлер", "Промпт", "Заголовок", `${"а".repeat(32)}…`, "Текст", "Локальное видео"]);
  });
});
