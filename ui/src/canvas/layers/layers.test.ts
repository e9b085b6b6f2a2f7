import { describe, expect, it } from "vitest";
import type { CanvasItem } from "../model/types";
import { addAdjustLayer, adjustPlan } from "./adjustLayer";
import { dropPlace, dropRows, searchRows, treeRows } from "./outline";

// List order is stacking order: later items lie above earlier ones.
const board: CanvasItem[] = [
  { id: "bg", type: "rect", name: "Фон" },
  { id: "fr", type: "frame", name: "Кадр" },
  { id: "a", type: "img", parentId: "fr", name: "Фото А" },
  { id: "g", type: "group", parentId: "fr", name: "Группа" },
  { id: "g1", type: "text", parentId: "g", name: "Подпись" },
  { id: "b", type: "img", parentId: "fr", name: "Фото Б" },
  { id: "top", type: "ellipse", name: "Круг" },
];
const ids = (items: readonly CanvasItem[] | null) => items?.map((i) => `${i.id}${i.parentId ? "<" + i.parentId : ""}`);

describe("layer rows", () => {
  it("list the top of the stack first with children indented, collapsed containers closed", () => {
    expect(treeRows(board, new Set()).map((r) => `${"  ".repeat(r.depth)}${r.item.id}`)).toEqual(["top", "fr", "  b", "  g", "    g1", "  a", "bg"]);
    expect(treeRows(board, new Set(["g"])).map((r) => r.item.id)).toEqual(["top", "fr", "b", "g", "a", "bg"]);
  });

  it("a flat board of 100 000 items is listed in one pass over its siblings", () => {
    const flat: CanvasItem[] = Array.from({ length: 100000 }, (_, i) => ({ id: `k${i}`, type: "rect" }));
    const start = performance.now();
    const rows = treeRows(flat, new Set());
    const ms = performance.now() - start;
    expect(rows).toHaveLength(100000);
    expect([rows[0]!.item.id, rows.at(-1)!.item.id]).toEqual(["k99999", "k0"]);
    // Copying the sibling list per item took tens of seconds here; one pass takes well under one.
    expect(ms).toBeLessThan(3000);
  }, 120000);

  it("a search is a flat list of names holding the text in any letter case", () => {
    expect(searchRows(board, "фото").map((r) => r.item.id)).toEqual(["b", "a"]);
    expect(searchRows(board, "ПОДП").map((r) => [r.item.id, r.depth])).toEqual([["g1", 0]]);
    expect(searchRows(board, "нет такого")).toEqual([]);
  });
});

describe("dropping rows", () => {
  it.each([
    [0.1, "above"],
    [0.27, "above"],
    [0.5, "inside"],
    [0.71, "inside"],
    [0.73, "below"],
    [0.9, "below"],
  ] as const)("on a container row at %s goes %s", (f, place) => {
    expect(dropPlace(board[1]!, f)).toBe(place);
  });

  it.each([
    [0.2, "above"],
    [0.49, "above"],
    [0.51, "below"],
  ] as const)("on another row at %s goes %s", (f, place) => {
    expect(dropPlace(board[0]!, f)).toBe(place);
  });

  it.each([
    ["above a row: right after it, taking its parent", ["top"], "a", "above", ["bg", "fr", "a<fr", "top<fr", "g<fr", "g1<g", "b<fr"]],
    ["below a row: right before it", ["bg"], "b", "below", ["fr", "a<fr", "g<fr", "g1<g", "bg<fr", "b<fr", "top"]],
    ["above a container: after its whole subtree", ["bg"], "g", "above", ["fr", "a<fr", "g<fr", "g1<g", "bg<fr", "b<fr", "top"]],
    ["inside: right after the container, behind its children", ["top"], "g", "inside", ["bg", "fr", "a<fr", "g<fr", "top<g", "g1<g", "b<fr"]],
    ["a group keeps its subtree", ["g"], "top", "above", ["bg", "fr", "a<fr", "b<fr", "top", "g", "g1<g"]],
  ] as const)("%s", (_, dragged, target, place, after) => {
    expect(ids(dropRows(board, dragged, target, place))).toEqual(after);
  });

  it("refuses a drop onto the dragged row itself or into its own subtree", () => {
    expect(dropRows(board, ["fr"], "g", "inside")).toBeNull();
    expect(dropRows(board, ["fr"], "g1", "above")).toBeNull();
    expect(dropRows(board, ["g"], "g", "below")).toBeNull();
  });
});

describe("adjustment layers", () => {
  const tinted = (id: string, scope: "all" | "one", extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "adjust", scope, adjust: { saturation: -1 }, effects: [], ...extra });

  it.each([
    ["scope one covers only the nearest layer below", [{ id: "p", type: "img" }, { id: "q", type: "img" }, tinted("l", "one")], [{ layer: 2, covers: [1] }]],
    ["scope all covers everything below", [{ id: "p", type: "img" }, { id: "q", type: "img" }, tinted("l", "all")], [{ layer: 2, covers: [0, 1] }]],
    ["nothing below: no effect", [tinted("l", "all"), { id: "p", type: "img" }], []],
    ["nothing to apply: no effect", [{ id: "p", type: "img" }, tinted("l", "all", { adjust: null })], []],
    ["hidden: no effect", [{ id: "p", type: "img" }, tinted("l", "all", { hidden: true })], []],
    ["an enabled effect is something to apply", [{ id: "p", type: "img" }, tinted("l", "one", { adjust: null, effects: [{ id: "e", type: "blur", on: true }] })], [{ layer: 1, covers: [0] }]],
    ["another layer is not painted over by a later one", [{ id: "p", type: "img" }, tinted("l", "one"), tinted("m", "one")], [{ layer: 1, covers: [0] }, { layer: 2, covers: [0] }]],
  ] as const)("%s", (_, children, plan) => {
    expect(adjustPlan(children as unknown as CanvasItem[])).toEqual(plan);
  });

  it("a new layer goes right above the item's subtree, with its parent and corner", () => {
    const items: CanvasItem[] = [{ id: "g", type: "group", parentId: "fr" }, { id: "k", type: "rect", parentId: "g", x: 10, y: 20, w: 5, h: 5 }, { id: "z", type: "rect" }];
    const made = addAdjustLayer(items, "adj", items[0]!);
    expect(made.items.map((i) => i.id)).toEqual(["g", "k", "adj", "z"]);
    expect(made.layer).toMatchObject({ type: "adjust", parentId: "fr", x: 10, y: 20, w: 0, h: 0, name: "Коррекция", scope: "all", adjust: null, effects: [] });
    expect(addAdjustLayer(items, "adj", null).items.at(-1)!.id).toBe("adj");
  });
});
