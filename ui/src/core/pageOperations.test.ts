import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "./model/defaults";
import type { KestrixDocument, PageRecord } from "./model/types";
import { dropTarget, linkedIds, parseBlocks, type DropWhere, type MoveDirection } from "./pages";
import { clearStructuralUndo, onPagesRestored, takeStructuralUndo } from "./store";
import { acceptsPageDrop, endPageDrag, startPageDrag } from "../notes/pageDrag";
import {
  bindPageStore,
  canMoveStep,
  childPageStep,
  createChildPage,
  dropPage,
  moveStep,
  registerLinkAppender,
  renamePage,
  type PageOpsStore,
} from "./pageOperations";
import { dropPosition, treeRows } from "../notes/pageTreeRows";

const link = (pageId: string) => ({ type: "pageLink", props: { pageId } });
const page = (id: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id,
  title: id,
  content: "",
  parentId: null,
  ownerKind: "task",
  ownerId: "T",
  createdAt: null,
  updatedAt: null,
  ...fields,
});
const docWith = (pages: PageRecord[]): KestrixDocument => ({ ...defaultDocument(), pages });
const linksOf = (doc: KestrixDocument, id: string) => linkedIds(parseBlocks(doc.pages.find((p) => p.id === id)!.content) ?? []);
const rowsOf = (pages: PageRecord[]) => treeRows(pages).map((r) => `${"  ".repeat(r.depth)}${r.page.id}`);

// M is the task's main page; P links C then A; B is an unlinked child of P; F and G are free pages.
const tree = (): PageRecord[] => [
  page("M"),
  page("P", { content: JSON.stringify([link("C"), link("A")]) }),
  page("A", { parentId: "P" }),
  page("B", { parentId: "P" }),
  page("C", { parentId: "P" }),
  page("Q"),
  page("F", { ownerKind: null, ownerId: null }),
  page("G", { ownerKind: null, ownerId: null }),
];
const task = (pages: PageRecord[]) => pages.filter((p) => p.ownerKind === "task");

describe("tree rows", () => {
  it.each([
    ["a page whose parent is not shown sits at the top", task(tree()).filter((p) => p.id !== "P"), ["M", "A", "B", "C", "Q"]],
    ["linked children first, in link order, then the unlinked", task(tree()), ["M", "P", "  C", "  A", "  B", "Q"]],
    ["a two-page parent loop shows one page at the top", [page("X", { parentId: "Y" }), page("Y", { parentId: "X" })], ["X", "  Y"]],
    ["a self-parented page is shown once", [page("S", { parentId: "S" })], ["S"]],
    ["database rows never appear", [page("D"), page("R", { parentId: "D", dbId: "db1" })], ["D"]],
  ])("%s", (_name, pages, rows) => {
    expect(rowsOf(pages)).toEqual(rows);
  });

  it("hides the children of a collapsed page but keeps its chevron", () => {
    const rows = treeRows(task(tree()), new Set(["P"]));
    expect(rows.map((r) => r.page.id)).toEqual(["M", "P", "Q"]);
    expect(rows.find((r) => r.page.id === "P")!.hasChildren).toBe(true);
  });

  it.each([
    [0, 40, "above"],
    [11, 40, "above"],
    [12, 40, "inside"],
    [28, 40, "inside"],
    [29, 40, "below"],
    [40, 40, "below"],
  ] as const)("a pointer at %d of %d drops %s", (y, h, where) => {
    expect(dropPosition(y, h)).toBe(where);
  });
});

describe("moving pages", () => {
  it.each<[string, string, MoveDirection]>([
    ["the first sibling up", "C", "up"],
    ["the last sibling down", "B", "down"],
    ["a top-level page out", "Q", "out"],
    ["the main page down", "M", "down"],
    ["the page after the main page up", "P", "up"],
  ])("%s is disabled", (_name, id, dir) => {
    expect(canMoveStep(docWith(tree()), id, dir)).toBe(false);
  });

  it.each<[string, MoveDirection]>([
    ["A", "up"],
    ["C", "down"],
    ["A", "out"],
    ["P", "down"],
  ])("%s %s is enabled", (id, dir) => {
    expect(canMoveStep(docWith(tree()), id, dir)).toBe(true);
  });

  it("dropping above the main page puts the page right after it", () => {
    const doc = docWith(tree());
    const moved = moveStep(doc, "Q", dropTarget(doc.pages, "M", "above", "Q"))!;
    expect(rowsOf(task(moved.data.pages))).toEqual(["M", "Q", "P", "  C", "  A", "  B"]);
  });

  it("a move into another parent rewrites both parents' links and reports those contents", () => {
    const doc = docWith([...tree(), page("N", { content: "[]" })]);
    const moved = moveStep(doc, "C", { parentId: "N", beforeId: null })!;
    expect(linksOf(moved.data, "P")).toEqual(["A"]);
    expect(linksOf(moved.data, "N")).toEqual(["C"]);
    expect([...moved.contents.keys()].sort()).toEqual(["N", "P"]);
  });

  it("a free page moves only among free pages", () => {
    const doc = docWith(tree());
    expect(moveStep(doc, "F", { parentId: "P", beforeId: null })).toBeNull();
    expect(moveStep(doc, "F", { parentId: "G", beforeId: null })!.data.pages.find((p) => p.id === "F")!.parentId).toBe("G");
    startPageDrag(doc.pages.find((p) => p.id === "F")!, doc.pages);
    try {
      expect(acceptsPageDrop(doc.pages.find((p) => p.id === "P")!)).toBe(false);
      expect(acceptsPageDrop(doc.pages.find((p) => p.id === "G")!)).toBe(true);
      expect(acceptsPageDrop(doc.pages.find((p) => p.id === "F")!)).toBe(false);
    } finally {
      endPageDrag();
    }
  });
});

describe("creating children", () => {
  it("a child of a block page is linked at the end of the parent", () => {
    const made = childPageStep(docWith(tree()), "P")!;
    expect(linksOf(made.data, "P")).toEqual(["C", "A", made.pageId]);
    expect(made.data.pages.find((p) => p.id === made.pageId)).toMatchObject({ parentId: "P", ownerKind: "task", ownerId: "T", title: "Новая страница" });
  });

  it("a child of an HTML page gets no link and is listed after the linked children", () => {
    const pages = [page("H", { content: "<p>old</p>" }), page("K", { parentId: "H" })];
    const made = childPageStep(docWith(pages), "H")!;
    expect(made.data.pages.find((p) => p.id === "H")!.content).toBe("<p>old</p>");
    expect(rowsOf(made.data.pages)).toEqual(["H", "  K", `  ${made.pageId}`]);
  });

  it("a missing parent makes nothing", () => {
    expect(childPageStep(docWith(tree()), "nope")).toBeNull();
  });
});

describe("store-bound operations", () => {
  let doc: KestrixDocument;
  const persist = vi.fn((next: KestrixDocument) => {
    doc = next;
  });
  const runBeforeFlush = vi.fn();
  const fake: PageOpsStore = { getState: () => ({ data: doc, persist, runBeforeFlush }) };

  beforeEach(() => {
    doc = docWith(tree());
    persist.mockClear();
    runBeforeFlush.mockClear();
    bindPageStore(fake);
  });
  afterEach(() => clearStructuralUndo());
  afterEach(() => bindPageStore({ getState: () => ({ data: null, persist, runBeforeFlush }) }));

  it("a child made while the parent is open goes through the appender and adds exactly one link", () => {
    const parent = () => doc.pages.find((p) => p.id === "P")!;
    const before = parent().content;
    // The editor places the link and its next save stores its content.
    const appender = vi.fn((childId: string) => persist({ ...doc, pages: doc.pages.map((p) => (p.id === "P" ? { ...p, content: JSON.stringify([...parseBlocks(p.content)!, link(childId)]) } : p)) }));
    const unregister = registerLinkAppender("P", appender);
    try {
      const id = createChildPage(parent())!;
      expect(appender).toHaveBeenCalledExactlyOnceWith(id);
      expect(persist.mock.calls[0]![0].pages.find((p) => p.id === "P")!.content).toBe(before);
      expect(linksOf(doc, "P").filter((x) => x === id)).toHaveLength(1);
      const undone = takeStructuralUndo(doc)!;
      expect(undone.label).toBe("создание страницы");
      expect(undone.data.pages.some((p) => p.id === id)).toBe(false);
    } finally {
      unregister();
    }
    // Unregistered: the stored content gets the link again.
    const id = createChildPage(parent())!;
    expect(linksOf(doc, "P")).toContain(id);
  });

  it("an unregister of a replaced appender keeps the new one", () => {
    const first = vi.fn();
    const second = vi.fn();
    const dropFirst = registerLinkAppender("P", first);
    const dropSecond = registerLinkAppender("P", second);
    dropFirst();
    createChildPage(doc.pages.find((p) => p.id === "P")!);
    dropSecond();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });

  it.each([
    ["the same text writes nothing", "A", "A", null],
    ["the same text with blanks around writes nothing", "A", "  A ", null],
    ["blanks store an empty title", "A", "   ", ""],
    ["a new text is trimmed", "A", " Plan ", "Plan"],
    ["a missing page writes nothing", "nope", "x", null],
  ])("renaming: %s", (_name, id, text, stored) => {
    renamePage(id, text);
    if (stored === null) expect(persist).not.toHaveBeenCalled();
    else expect(doc.pages.find((p) => p.id === id)!.title).toBe(stored);
  });

  it.each<[string, string, string, DropWhere, string[] | null]>([
    ["A into Q", "A", "Q", "inside", ["P", "Q"]],
    ["P onto itself", "P", "P", "inside", null],
    ["P into its own child", "P", "C", "inside", null],
  ])("dropping %s", (_name, dragged, target, where, rewritten) => {
    const restored: string[][] = [];
    const stop = onPagesRestored((m) => restored.push([...m.keys()].sort()));
    try {
      expect(dropPage(dragged, target, where)).toBe(rewritten !== null);
    } finally {
      stop();
    }
    expect(runBeforeFlush).toHaveBeenCalledOnce();
    expect(persist).toHaveBeenCalledTimes(rewritten ? 1 : 0);
    expect(restored).toEqual(rewritten ? [rewritten] : []);
  });
});
