import { describe, expect, it } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { attachPage } from "../frame/root/pageCallbacks";
import { canAttachTo, freePageTrees, openProjectPath, pageExcerpt, recentPages, searchPages } from "./navigatorModel";

const page = (id: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id, title: id, content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null, ...fields,
});
const para = (text: string) => ({ type: "paragraph", content: [{ type: "text", text }], children: [] });
const check = (text: string, checked: boolean) => ({ type: "checkListItem", props: { checked }, content: [{ type: "text", text }], children: [] });
const ids = (list: PageRecord[]) => list.map((p) => p.id);

describe("navigator", () => {
  const pages = [
    page("plan", { title: "План", content: JSON.stringify([para("Купить объектив")]) }),
    page("row", { title: "Объектив", dbId: "db" }),
    page("lens", { title: "Объектив 50 мм" }),
    page("html", { title: "Старое", content: "<p>про <b>объектив</b></p>" }),
  ];
  it.each([
    ["text inside a page whose title does not match, titles, and HTML text; never database rows", "объектив", ["plan", "lens", "html"]],
    ["nothing for blanks", "   ", []],
    ["case and blanks around are ignored", "  ПЛАН ", ["plan"]],
  ])("search finds %s", (_name, query, found) => {
    expect(ids(searchPages(pages, query))).toEqual(found);
  });

  it("search lists at most 40 pages", () => {
    expect(searchPages(Array.from({ length: 50 }, (_, i) => page(`p${i}`, { title: "x" })), "x")).toHaveLength(40);
  });

  it("a free page under another free page is shown inside its root's tree, and a parent loop gives one tree", () => {
    const trees = freePageTrees([
      page("A"),
      page("B", { parentId: "A" }),
      page("C", { parentId: "B" }),
      page("T", { ownerKind: "task", ownerId: "t" }),
      page("X", { parentId: "Y" }),
      page("Y", { parentId: "X" }),
    ]);
    expect(trees.map((t) => [t.root.id, ids(t.pages)])).toEqual([
      ["A", ["A", "B", "C"]],
      ["X", ["X", "Y"]],
    ]);
  });

  it("project branches on the open page's path start open, the direction included", () => {
    const doc: KestrixDocument = {
      ...defaultDocument(),
      projects: [{ id: "D", name: "d" }, { id: "P", name: "p", parentId: "D" }, { id: "O", name: "o" }],
      tasks: [{ id: "t", title: "t", projectId: "P" }],
    };
    expect([...openProjectPath(doc, page("x", { ownerKind: "task", ownerId: "t" }))].sort()).toEqual(["D", "P"]);
    expect(openProjectPath(doc, null).size).toBe(0);
  });

  it("attaching a free page to a task puts it under the task's first root page; a task without pages takes it at the top", () => {
    const doc: KestrixDocument = {
      ...defaultDocument(),
      pages: [page("main", { ownerKind: "task", ownerId: "t" }), page("F"), page("G", { parentId: "F" })],
    };
    const next = attachPage(doc, "F", "task", "t");
    expect(next.pages.find((p) => p.id === "F")).toMatchObject({ ownerKind: "task", ownerId: "t", parentId: "main" });
    expect(next.pages.find((p) => p.id === "G")).toMatchObject({ ownerKind: "task", ownerId: "t", parentId: "F" });
    expect(attachPage(doc, "F", "task", "empty").pages.find((p) => p.id === "F")).toMatchObject({ ownerId: "empty", parentId: null });
  });

  it("a project's first top-level page is not offered its own project", () => {
    const pages = [page("first", { ownerKind: "project", ownerId: "P" }), page("second", { ownerKind: "project", ownerId: "P" })];
    expect(canAttachTo(pages, pages[0]!, "project", "P")).toBe(false);
    expect(canAttachTo(pages, pages[1]!, "project", "P")).toBe(true);
    expect(canAttachTo(pages, pages[0]!, "project", "Q")).toBe(true);
  });
});

describe("notes home", () => {
  it("lists the six latest pages, newest first, created time when never edited, rows left out", () => {
    const list = [
      ...Array.from({ length: 7 }, (_, i) => page(`p${i}`, { updatedAt: `2026-01-0${i + 1}T00:00:00Z` })),
      page("new", { createdAt: "2026-02-01T00:00:00Z" }),
      page("row", { dbId: "db", updatedAt: "2027-01-01T00:00:00Z" }),
    ];
    expect(ids(recentPages(list))).toEqual(["new", "p6", "p5", "p4", "p3", "p2"]);
  });

  it.each([
    ["a check list only", [{ type: "heading", content: [{ type: "text", text: "Чек-лист" }] }, check("a", true), check("b", false), check("c", true)], "2 из 3 пунктов закрыто"],
    ["text beside checks", [para("Итог"), check("a", true)], "Итог"],
    ["nothing", [], ""],
  ])("the excerpt of %s", (_name, blocks, text) => {
    expect(pageExcerpt(page("x", { content: JSON.stringify(blocks) }))).toBe(text);
  });
});
