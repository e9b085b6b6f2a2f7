import { describe, expect, it } from "vitest";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { maskTarget, orphanNotice, releaseMasks, removeBrokenMasks, unlinkMask, useAsMask } from "./commands";

const rect = (id: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "rect", x: 0, y: 0, w: 10, h: 10, ...extra });
const itemsOf = (o: ReturnType<typeof useAsMask>) => ("items" in o ? o.items : []);

describe("use as mask", () => {
  it("makes the top-most selected item the mask of the others, and undo brings all three back", () => {
    const items = [rect("a"), rect("b", { maskIds: ["old"] }), rect("c", { maskIds: ["x"] })];
    const state = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, store: null, log: () => undefined });
    const out = itemsOf(useAsMask(state.doc().items, ["c", "a", "b"]));
    expect(out).toEqual([rect("a", { maskIds: ["c"] }), rect("b", { maskIds: ["old", "c"] }), rect("c", { mask: true, maskIds: [] })]);
    state.commit({ ...state.doc(), items: out });
    state.undo();
    expect(state.doc().items).toEqual(items);
    state.close();
  });

  it("gives a selected group's non-group members the mask, and never lists it twice", () => {
    const items = [{ id: "g", type: "group" }, rect("in", { parentId: "g" }), { id: "g2", type: "group", parentId: "g" }, rect("deep", { parentId: "g2", maskIds: ["m"] }), rect("m")];
    const out = itemsOf(useAsMask(items, ["g", "m"]));
    expect(out.map((i) => i.maskIds)).toEqual([undefined, ["m"], undefined, ["m"], []]);
  });

  it("needs two selected items", () => {
    expect(useAsMask([rect("a")], ["a"])).toEqual({ refused: "Нужно выбрать хотя бы два объекта — верхний станет маской." });
  });
});

describe("unlinking and releasing", () => {
  const board = [rect("p1", { maskIds: ["m"] }), rect("p2", { maskIds: ["m", "n"] }), rect("m", { mask: true, maskMode: "subtract" }), rect("n", { mask: true })];

  it("keeps a mask item a mask while another item uses it, and makes it ordinary after its last user", () => {
    const once = unlinkMask(board, "p1", "m");
    expect(once.find((i) => i.id === "m")!.mask).toBe(true);
    expect(once.find((i) => i.id === "p1")).toEqual(rect("p1"));
    const twice = unlinkMask(once, "p2", "m");
    expect(twice.find((i) => i.id === "m")).toEqual(rect("m"));
  });

  it("releases the masks of the selected items and the selected mask items everywhere", () => {
    expect(releaseMasks(board, ["p2"])).toEqual([rect("p1"), rect("p2"), rect("m"), rect("n")]);
    expect(releaseMasks(board, ["n"])).toEqual([board[0], rect("p2", { maskIds: ["m"] }), board[2], rect("n")]);
  });
});

describe("broken masks and mask targets", () => {
  it("reports and removes mask items without a layer", () => {
    const items = [rect("p", { maskIds: ["m"] }), rect("m", { mask: true }), rect("o1", { mask: true }), rect("o2", { mask: true })];
    expect(orphanNotice(items)).toBe("Найдено масок без слоя: 2.");
    expect(orphanNotice(items.slice(0, 2))).toBeNull();
    const out = removeBrokenMasks(items);
    expect(out).toEqual({ items: items.slice(0, 2), message: "Убрано масок без слоя: 2. Ctrl+Z вернёт их." });
  });

  it("refuses locked items and items with nothing to cut", () => {
    expect(maskTarget(rect("a", { locked: true }))).toEqual({ refused: "Слой заперт — снимите замок, чтобы рисовать по нему маску." });
    expect(maskTarget({ id: "n", type: "gen", kind: "model" })).toEqual({ refused: "«Модель» маску не носит: у него нечего резать." });
    expect(maskTarget(rect("a"))).toEqual({ ok: true });
  });
});
