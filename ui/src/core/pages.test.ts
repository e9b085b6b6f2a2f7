import { describe, expect, it } from "vitest";
import { defaultDocument } from "./model/defaults";
import type { KestrixDocument, PageRecord } from "./model/types";
import {
  childrenInOrder,
  copyOwnerPages,
  dropTarget,
  linkedIds,
  movePage,
  moveTarget,
  pageText,
  parseBlocks,
} from "./pages";

const link = (pageId: string) => ({ type: "pageLink", props: { pageId } });
const para = (text: string) => ({ type: "paragraph", content: [{ type: "text", text }] });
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
const ids = (list: PageRecord[]) => list.map((p) => p.id);
const linksOf = (doc: KestrixDocument, id: string) => linkedIds(parseBlocks(doc.pages.find((p) => p.id === id)!.content)!);

// M is the task's main page; P links C then A; B is an unlinked child of P.
const tree = (): PageRecord[] => [
  page("M"),
  page("P", { content: JSON.stringify([para("x"), link("C"), { type: "toggle", children: [link("A")] }]) }),
  page("A", { parentId: "P" }),
  page("B", { parentId: "P" }),
  page("C", { parentId: "P" }),
  page("Q"),
];

describe("childrenInOrder", () => {
  it("orders linked children by their first link, unlinked after them", () => {
    expect(ids(childrenInOrder(tree(), "P"))).toEqual(["C", "A", "B"]);
  });
});

describe("movePage", () => {
  it.each<[string, string, { parentId: string | null; beforeId: string | null }]>([
    ["the main page", "M", { parentId: "Q", beforeId: null }],
    ["into itself", "P", { parentId: "P", beforeId: null }],
    ["into its own descendant", "P", { parentId: "A", beforeId: null }],
    ["to the same place", "A", { parentId: "P", beforeId: "B" }],
    ["a missing page", "nope", { parentId: null, beforeId: null }],
  ])("refuses moving %s", (_, id, place) => {
    expect(movePage(docWith(tree()), id, place)).toBeNull();
  });

  it("appends a link when every other child of the new parent is linked", () => {
    const pages = [page("M"), page("R", { content: JSON.stringify([link("X")]) }), page("X", { parentId: "R" }), page("Y")];
    const out = movePage(docWith(pages), "Y", { parentId: "R", beforeId: null })!;
    expect(linksOf(out, "R")).toEqual(["X", "Y"]);
    expect(ids(childrenInOrder(out.pages, "R"))).toEqual(["X", "Y"]);
    expect(out.pages.find((p) => p.id === "Y")!.parentId).toBe("R");
  });

  it("places a page among unlinked children by list order only", () => {
    const out = movePage(docWith(tree()), "Q", { parentId: "P", beforeId: "B" })!;
    expect(linksOf(out, "P")).toEqual(["C", "A"]);
    expect(ids(childrenInOrder(out.pages, "P"))).toEqual(["C", "A", "Q", "B"]);
  });

  it("moves a linked child before another by its link and unlinks it from the old parent", () => {
    const up = movePage(docWith(tree()), "A", { parentId: "P", beforeId: "C" })!;
    expect(ids(childrenInOrder(up.pages, "P"))).toEqual(["A", "C", "B"]);
    const out = movePage(docWith(tree()), "A", { parentId: null, beforeId: null })!;
    expect(linksOf(out, "P")).toEqual(["C"]);
    expect(out.pages.find((p) => p.id === "A")!.parentId).toBeNull();
  });

  it("never places a page before the main page at root level", () => {
    const out = movePage(docWith(tree()), "Q", { parentId: null, beforeId: "M" })!;
    expect(ids(out.pages.filter((p) => !p.parentId))).toEqual(["M", "Q", "P"]);
  });
});

describe("moveTarget and dropTarget", () => {
  it.each<[string, "up" | "down" | "out", unknown]>([
    ["A", "up", { parentId: "P", beforeId: "C" }],
    ["C", "up", null],
    ["C", "down", { parentId: "P", beforeId: "B" }],
    ["A", "down", { parentId: "P", beforeId: null }],
    ["B", "down", null],
    ["A", "out", { parentId: null, beforeId: "Q" }],
    ["Q", "out", null],
  ])("%s %s → %j", (id, dir, place) => {
    expect(moveTarget(tree(), id, dir)).toEqual(place);
  });

  it.each<["inside" | "above" | "below", string, unknown]>([
    ["inside", "C", { parentId: "C", beforeId: null }],
    ["above", "A", { parentId: "P", beforeId: "A" }],
    ["below", "C", { parentId: "P", beforeId: "B" }], // A is the dragged one
  ])("drop %s %s", (where, target, place) => {
    expect(dropTarget(tree(), target, where, "A")).toEqual(place);
  });

  it("moves a page down by one through the two functions together", () => {
    const doc = docWith(tree());
    const out = movePage(doc, "C", moveTarget(doc.pages, "C", "down")!)!;
    expect(ids(childrenInOrder(out.pages, "P"))).toEqual(["A", "C", "B"]);
  });
});

describe("pageText", () => {
  it.each<[string, string]>([
    ["<p>a</p><p>b</p>", "a b"],
    [JSON.stringify([para("one"), { type: "image", props: { caption: "cap", name: "n.png" } }, { type: "p", content: [{ type: "link", content: [{ type: "text", text: "ln" }] }], children: [para("kid")] }]), "one n.png cap ln kid"],
    [JSON.stringify([{ type: "table", content: { type: "tableContent", rows: [{ cells: [[{ type: "text", text: "c1" }], [{ type: "text", text: "c2" }]] }] } }]), "c1 c2"],
    ["[not json", "[not json"],
  ])("%s", (content, text) => expect(pageText({ content })).toBe(text));
});

describe("copyOwnerPages", () => {
  it("gives new ids and points links inside copies to the copies", () => {
    const pages = [page("n1", { ownerKind: "note", ownerId: "N", content: JSON.stringify([link("n2")]) }), page("n2", { ownerKind: "note", ownerId: "N", parentId: "n1" })];
    const { pages: copies, map } = copyOwnerPages(docWith(pages), "note", "N", "N2");
    expect(copies.map((p) => p.id)).toEqual([map.n1, map.n2]);
    expect(copies[1]!.parentId).toBe(map.n1);
    expect(linkedIds(parseBlocks(copies[0]!.content)!)).toEqual([map.n2]);
    expect(copies.every((p) => p.ownerId === "N2")).toBe(true);
  });
});
