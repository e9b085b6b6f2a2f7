import { describe, expect, it } from "vitest";
import type { KestrixDocument } from "../../core/model/types";
import { boardItems } from "../../canvas/model/boardResolver";
import { withBoardRows, treeRows } from "../../canvas/layers/outline";
import type { CanvasItem } from "../../canvas/model/types";
import { boardRefPayload, openAtFirst, pickerTree, resolveBoard } from "./spaceBoards";

const board = (items: unknown[]) => JSON.stringify({ v: 2, items });
const doc = {
  projects: [
    { id: "p", name: "Клип", color: "#f00", parentId: null },
    { id: "sub", name: "Съёмка", color: "#0f0", parentId: "p" },
    { id: "empty", name: "Пустой", color: "", parentId: null },
  ],
  tasks: [
    { id: "t1", title: "Раскадровка", projectId: "p", tabs: [{ id: "c1", type: "canvas", name: "", content: board([{ id: "r", type: "rect", x: 0, y: 0, w: 1, h: 1 }]) }, { id: "n1", type: "notes" }, { id: "c2", type: "canvas", name: "Финал", content: "" }] },
    { id: "t2", title: "", projectId: "sub", tabs: [] },
    { id: "t3", title: "Сирота", projectId: "gone" },
  ],
  notes: [{ id: "n", title: "Идеи", projectId: null, tabs: [{ id: "nc", type: "canvas", name: "Доска", content: "" }] }],
} as unknown as KestrixDocument;

describe("space board items resolved", () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown> | null]>([
    ["the page named, with its name among several", { refKind: "task", refId: "t1", pageTabId: "c2" }, { title: "Раскадровка", icon: "☑️", pageId: "c2", pageName: "Финал" }],
    ["a page that is gone falls back to the first canvas, numbered", { refKind: "task", refId: "t1", pageTabId: "x" }, { pageId: "c1", pageName: "Холст 1" }],
    ["a note with one canvas shows no page name", { refKind: "note", refId: "n", pageTabId: null }, { icon: "📝", title: "Идеи", pageId: "nc", pageName: null }],
    ["an object without canvases gives nothing", { refKind: "task", refId: "t2" }, null],
    ["a deleted object gives nothing", { refKind: "task", refId: "nope" }, null],
    ["a kind that is neither gives nothing", { refKind: "unit", refId: "t1" }, null],
  ])("%s", (_name, item, want) => {
    const got = resolveBoard(doc, { id: "b", type: "board", ...item });
    if (want === null) expect(got).toBeNull();
    else expect(got).toMatchObject(want);
  });

  it("hands the live board the page it shows, its object and the item's size, and opens that page as a tab", () => {
    const asked: unknown[] = [];
    const host = { openBoardTab: (...a: unknown[]) => asked.push(["open", ...a]), liveBoard: (b: unknown) => (asked.push(b), "body") };
    const got = resolveBoard(doc, { id: "b", type: "board", refKind: "task", refId: "t1", pageTabId: "c1" }, host)!;
    expect(got.body?.({ w: 480, h: 340 })).toBe("body");
    got.open?.();
    expect(asked).toEqual([{ kind: "task", refId: "t1", pageId: "c1", content: (doc.tasks[0]!.tabs as { content: unknown }[])[0]!.content, w: 480, h: 340 }, ["open", "task", "t1", "c1"]]);
    // A deleted task makes no board and asks for no page.
    expect(resolveBoard(doc, { id: "b", type: "board", refKind: "task", refId: "nope" }, host)).toBeNull();
    expect(asked).toHaveLength(2);
  });

  it("the outliner lists a board's canvas under it, read only; a board that resolves to nothing has no rows", () => {
    const items = [
      { id: "b", type: "board", refKind: "task", refId: "t1" },
      { id: "gone", type: "board", refKind: "task", refId: "nope" },
    ] as CanvasItem[];
    const itemsOf = (b: CanvasItem) => boardItems(resolveBoard(doc, b));
    const rows = withBoardRows(treeRows(items, new Set()), itemsOf, new Set());
    expect(rows.map((r) => [r.item.id, r.depth, r.shown ?? null, r.parent])).toEqual([
      ["gone", 0, null, false],
      ["b", 0, null, true],
      ["r", 1, "b", false],
    ]);
    expect(withBoardRows(treeRows(items, new Set(["b"])), itemsOf, new Set(["b"])).map((r) => r.item.id)).toEqual(["gone", "b"]);
  });
});

describe("the space picker's tree", () => {
  it("nests sub-projects, counts what a closed project holds, and puts objects of no or a lost project under the loose group", () => {
    const tree = pickerTree(doc);
    expect(tree.projects.map((p) => [p.id, p.count, p.children.map((c) => c.id)])).toEqual([
      ["p", 2, ["sub"]],
      ["empty", 0, []],
    ]);
    expect(tree.projects[0]!.objects.map((o) => [o.id, o.pages.map((pg) => pg.name)])).toEqual([["t1", ["Холст 1", "Финал"]]]);
    expect(tree.projects[0]!.children[0]!.objects[0]!.title).toBe("Без названия");
    expect(tree.loose.map((o) => `${o.kind}:${o.id}`)).toEqual(["task:t3", "note:n"]);
  });

  it("a project that is its own ancestor does not loop", () => {
    const loop = { ...doc, projects: [{ id: "a", name: "A", parentId: "b" }, { id: "b", name: "B", parentId: "a" }] } as unknown as KestrixDocument;
    expect(() => pickerTree(loop)).not.toThrow();
  });

  it("opens the space's project and its parent at first", () => {
    expect([...openAtFirst(doc, "sub")].sort()).toEqual(["p", "sub"]);
    expect(openAtFirst(doc, null).size).toBe(0);
  });

  it.each([
    ["a whole object carries its pages", undefined, { refKind: "task", refId: "t1", pages: [{ id: "c1", name: "Холст 1" }, { id: "c2", name: "Финал" }] }],
    ["one page carries its id", "c2", { refKind: "task", refId: "t1", pageTabId: "c2" }],
  ])("drag payload: %s", (_name, page, want) => {
    const t1 = pickerTree(doc).projects[0]!.objects[0]!;
    expect(JSON.parse(boardRefPayload(t1, page))).toEqual(want);
  });
});
