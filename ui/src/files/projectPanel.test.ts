import { describe, expect, it } from "vitest";
import { addSolid, binsOf, clickSelect, dragData, folderModels, gridLines, libraryItems, moveIntoBin, panelItems, visibleRows, type PanelFilter, type PanelLook, type PanelOrder } from "./projectPanel";

const unit = {
  id: "u",
  items: [
    { id: "v", kind: "file", name: "Бета.mp4", at: "2026-01-02", dur: 30, size: 50, media: "m-v", bin: "b1" },
    { id: "i", kind: "file", name: "альфа.png", at: "2026-01-03", dur: 0, size: 10, media: "m-i", bin: null },
    { id: "h", kind: "file", name: "небо.hdr", at: "2026-01-01", dur: 0, size: 90, media: "m-h", bin: null },
    { id: "a", kind: "file", name: "Гамма.wav", at: "2026-01-03", dur: 60, size: 5, media: "m-a", bin: null },
    { id: "g", kind: "gen", name: "Дельта.png", at: "2026-01-04", media: "m-g", bin: null },
    { id: "o", kind: "file", name: "Стул.glb", at: "2026-01-05", media: "m-o", bin: "b2" },
    { id: "s", kind: "solid", name: "Фон", color: "#112233", w: 1920, h: 1080, bin: null },
  ],
  bins: [
    { id: "b1", name: "Съёмка", parent: null },
    { id: "b2", name: "Модели", parent: "b1" },
  ],
  tabs: [{ id: "c1", name: "Холст 1", type: "canvas", content: "" }],
};
const items = panelItems(unit);
const view = (over: Partial<{ search: string; filter: PanelFilter; order: PanelOrder; look: PanelLook }> = {}) =>
  visibleRows(items, [], { search: "", filter: "all", order: "new", look: "v1", used: new Set(["v"]), folded: new Set(), ...over }, true).map((r) => r.id);

describe("project panel lists", () => {
  it.each([
    ["new", "v1", ["o", "g", "i", "a", "v", "h", "s", "c1"]],
    ["old", "v1", ["s", "c1", "h", "v", "i", "a", "g", "o"]],
    ["dur", "v1", ["a", "v", "i", "g", "h", "o", "s", "c1"]],
    ["size", "v1", ["h", "v", "i", "a", "g", "o", "s", "c1"]],
    ["size", "default", ["i", "v", "a", "g", "h", "o", "s", "c1"]],
    ["new", "ae", ["i", "v", "a", "g", "h", "o", "s", "c1"]],
  ] as const)("order %s in look %s", (order, look, ids) => expect(view({ order, look })).toEqual(ids));

  it.each([
    ["video", ["v"]],
    ["image", ["i", "h"]],
    ["audio", ["a"]],
    ["gen", ["g"]],
    ["unused", ["i", "a", "g", "h", "o"]],
    ["models", ["o"]],
    ["textures", ["i", "g"]],
    ["hdri", ["h"]],
  ] as const)("filter %s", (filter, ids) => expect(view({ filter, look: "default" }).sort()).toEqual([...ids].sort()));

  it("shows bins as a tree without a search, flat with one", () => {
    const tree = visibleRows(items, [{ id: "b1", name: "Съёмка", parent: null }, { id: "b2", name: "Модели", parent: "b1" }], {
      search: "", filter: "all", order: "new", look: "default", used: new Set(), folded: new Set(),
    });
    expect(tree.map((r) => `${"-".repeat(r.depth)}${r.id}`)).toEqual(["b1", "-b2", "--o", "-v", "i", "a", "g", "h", "s", "c1"]);
    const found = visibleRows(items, [], { search: "МОД", filter: "all", order: "new", look: "default", used: new Set(), folded: new Set() });
    expect(found).toEqual([]);
    const flat = visibleRows(items, [{ id: "b1", name: "Съёмка", parent: null }], { search: "бета", filter: "all", order: "new", look: "default", used: new Set(), folded: new Set() });
    expect(flat.map((r) => [r.id, r.depth])).toEqual([["v", 0]]);
  });
});

describe("project panel selection and dragging", () => {
  const visible = ["a", "b", "c", "d", "e"];
  it.each([
    [["b"], "d", { toggle: false, range: false }, ["d"]],
    [["b"], "d", { toggle: true, range: false }, ["b", "d"]],
    [["b", "d"], "d", { toggle: true, range: false }, ["b"]],
    [["b"], "d", { toggle: false, range: true }, ["b", "c", "d"]],
    [["d"], "b", { toggle: false, range: true }, ["d", "c", "b"]],
    [[], "c", { toggle: false, range: true }, ["c"]],
  ])("from %j clicking %s with %j", (selected, id, mods, expected) => expect(clickSelect(selected, id, mods, visible)).toEqual(expected));

  it("carries the selection, the media rows and a solid's record", () => {
    const byId = (id: string) => items.find((i) => i.id === id)!;
    expect(dragData(byId("v"), ["i", "v", "s"], items)).toEqual({
      "application/x-qn-proj-items": '["i","v","s"]',
      "text/plain": "Бета.mp4",
      "application/x-qnm-media": "m-v",
      "application/x-qnm-media-multi": "m-i m-v",
    });
    expect(dragData(byId("v"), ["i"], items)["application/x-qn-proj-items"]).toBe('["v"]');
    expect(dragData(byId("s"), [], items)).toEqual({
      "application/x-qn-proj-items": '["s"]',
      "text/plain": "Фон",
      "application/x-qn-proj-solid": '{"id":"s","color":"#112233","w":1920,"h":1080,"name":"Фон"}',
    });
  });

  it("moves items and bins into a bin, never a bin below itself", () => {
    const moved = moveIntoBin(unit, ["i", "b1"], "b2");
    expect((moved.items as { id: string; bin: string | null }[]).find((i) => i.id === "i")!.bin).toBe("b2");
    expect((moved.bins as { id: string; parent: string | null }[]).find((b) => b.id === "b1")!.parent).toBeNull();
    const up = moveIntoBin(unit, ["b2"], null);
    expect((up.bins as { id: string; parent: string | null }[]).find((b) => b.id === "b2")!.parent).toBeNull();
  });
});

describe("the work's media rows in the panel", () => {
  it("lists rows no item names, in the bin an import placed them into", () => {
    const media = [
      { id: "m-v", homeId: "u", name: "Бета.mp4" },
      { id: "r1", homeId: "u", name: "кадр.png", size: 7 },
      { id: "r2", homeId: "u", name: "шум.wav" },
      { id: "r3", homeId: "other", name: "чужое.png" },
    ];
    const rows = panelItems({ ...unit, placed: { r1: "b1", r2: "c1" } }, media).filter((i) => i.id.startsWith("r"));
    expect(rows.map((i) => [i.id, i.kind, i.media, i.bin, i.fileKind])).toEqual([
      ["r1", "file", "r1", "b1", "image"],
      ["r2", "file", "r2", null, "audio"],
    ]);
  });
});

describe("project panel folders", () => {
  it.each([
    ["b1", ["o", "x"]],
    ["b2", ["o"]],
    [null, ["o", "x", "r"]],
  ] as const)("the models of folder %s and its sub-folders", (folder, ids) => {
    const withMore = {
      ...unit,
      items: [...unit.items, { id: "x", kind: "file", name: "Стол.stl", bin: "b1" }, { id: "r", kind: "file", name: "пол.obj", bin: "gone" }],
    };
    expect(folderModels(panelItems(withMore), binsOf(withMore), folder).map((i) => i.id)).toEqual(ids);
  });
});

describe("the panel's pages, library and grid", () => {
  it("shows a work's pages as items by their area: boards, compositions and scenes", () => {
    const tabs = [
      { id: "c", name: "Холст 1", type: "canvas" },
      { id: "e", name: "Монтаж 1", type: "edit" },
      { id: "t", name: "Сцена 1", type: "three" },
      { id: "n", name: "Заметки", type: "notes" },
    ];
    expect(panelItems({ id: "u", tabs }).map((i) => [i.id, i.kind])).toEqual([
      ["c", "board"],
      ["e", "comp"],
      ["t", "scene"],
    ]);
  });

  it("lists the whole library, every task's rows, as files of no bin", () => {
    const lib = libraryItems([{ id: "m1", name: "a.mp4", homeId: "u" }, { id: "m2", name: "b.png", homeId: "other" }, { name: "no id" }, "junk"]);
    expect(lib.map((i) => [i.id, i.kind, i.fileKind, i.bin, i.media])).toEqual([
      ["m1", "file", "video", null, "m1"],
      ["m2", "file", "image", null, "m2"],
    ]);
  });

  it.each([
    [7, 3, [3, 3, 1]],
    [6, 3, [3, 3]],
    [2, 0, [1, 1]],
    [0, 4, []],
  ])("packs %i rows into lines of %i tiles", (n, columns, sizes) => {
    const rows = Array.from({ length: n }, (_, i) => ({ kind: "item" as const, id: `r${i}`, depth: 0 }));
    const lines = gridLines(rows, columns);
    expect(lines.map((l) => l.length)).toEqual(sizes);
    expect(lines.flat().map((r) => r.id)).toEqual(rows.map((r) => r.id));
  });
});

describe("new solids", () => {
  it("take the given size and the first free number, ignoring case", () => {
    const unit = { id: "u", items: [{ id: "a", kind: "solid", name: "сплошной 1" }, { id: "b", kind: "file", name: "Сплошной 3" }] };
    const next = addSolid(unit, { w: 1280.4, h: 720 }, (n) => `Сплошной ${n}`, "new");
    expect(next.items).toHaveLength(3);
    expect((next.items as Record<string, unknown>[])[2]).toMatchObject({ id: "new", kind: "solid", name: "Сплошной 2", w: 1280, h: 720, bin: null });
    expect(unit.items).toHaveLength(2);
  });
});
