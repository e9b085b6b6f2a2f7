import { afterEach, describe, expect, it } from "vitest";
import { defaultDocument } from "../model/defaults";
import type { KestrixDocument, PageRecord } from "../model/types";
import { appendPageLink, createPage, linkedIds, movePage, parseBlocks } from "../pages";
import { onPagesRemoved, onPagesRestored } from "./pageEvents";
import { clearStructuralUndo, hasStructuralUndo, recordStructuralChange, takeRedo, takeStructuralUndo } from "./structuralUndo";

const page = (id: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id, title: id, content: "", parentId: null, ownerKind: "task", ownerId: "T", createdAt: null, updatedAt: null, ...fields,
});
const linksOf = (doc: KestrixDocument, id: string) => linkedIds(parseBlocks(doc.pages.find((p) => p.id === id)!.content) ?? []);
const ids = (doc: KestrixDocument) => doc.pages.map((p) => p.id);

// A child made under the open parent P: the page and the link in P's content.
function withChild(): { before: KestrixDocument; after: KestrixDocument; child: string } {
  const before: KestrixDocument = { ...defaultDocument(), pages: [page("P", { content: "[]" }), page("Q")] };
  const child = createPage({ parentId: "P", ownerKind: "task", ownerId: "T" });
  const after: KestrixDocument = {
    ...before,
    pages: [...before.pages.map((p) => (p.id === "P" ? { ...p, content: JSON.stringify(appendPageLink([], child.id)) } : p)), child],
  };
  return { before, after, child: child.id };
}

afterEach(clearStructuralUndo);

describe("structural undo", () => {
  it("undoing a child's creation removes the page and the parent's link, and tells the open editors; redo brings both back", () => {
    const { before, after, child } = withChild();
    recordStructuralChange("создание страницы", before, after);
    const removed: string[][] = [];
    const restored: string[][] = [];
    const stops = [onPagesRemoved((s) => removed.push([...s])), onPagesRestored((m) => restored.push([...m.keys()]))];
    try {
      const undone = takeStructuralUndo(after)!;
      expect(undone.label).toBe("создание страницы");
      expect(ids(undone.data)).toEqual(["P", "Q"]);
      expect(linksOf(undone.data, "P")).toEqual([]);
      expect(removed).toEqual([[child]]);
      expect(restored).toEqual([["P"]]);
      expect(takeStructuralUndo(undone.data)).toBeNull();

      const redone = takeRedo(undone.data)!;
      expect(ids(redone.data)).toEqual(["P", "Q", child]);
      expect(linksOf(redone.data, "P")).toEqual([child]);
      expect(takeRedo(redone.data)).toBeNull();
      // The redone step can be undone again.
      expect(ids(takeStructuralUndo(redone.data)!.data)).toEqual(["P", "Q"]);
    } finally {
      stops.forEach((stop) => stop());
    }
  });

  it("a move's undo puts the page order back", () => {
    const before: KestrixDocument = { ...defaultDocument(), pages: [page("A", { ownerKind: null, ownerId: null }), page("B", { ownerKind: null, ownerId: null })] };
    const after = movePage(before, "A", { parentId: null, beforeId: null })!;
    expect(ids(after)).toEqual(["B", "A"]);
    recordStructuralChange("перенос страницы", before, after);
    expect(ids(takeStructuralUndo(after)!.data)).toEqual(["A", "B"]);
  });

  it.each([
    ["typing in the editor", () => clearStructuralUndo()],
    ["a newer structural change", () => recordStructuralChange("x", defaultDocument(), defaultDocument())],
  ])("%s drops the redo", (_name, act) => {
    const { before, after } = withChild();
    recordStructuralChange("создание страницы", before, after);
    const undone = takeStructuralUndo(after)!;
    act();
    expect(takeRedo(undone.data)).toBeNull();
  });

  it("typing clears the pending step", () => {
    const { before, after } = withChild();
    recordStructuralChange("создание страницы", before, after);
    clearStructuralUndo();
    expect(hasStructuralUndo()).toBe(false);
    expect(takeStructuralUndo(after)).toBeNull();
  });

  it("records of other collections changed in the step come back too", () => {
    const before: KestrixDocument = { ...defaultDocument(), tasks: [{ id: "t1", title: "old" }] };
    const after: KestrixDocument = { ...before, tasks: [{ id: "t1", title: "new" }] };
    recordStructuralChange("x", before, after);
    expect(takeStructuralUndo(after)!.data.tasks[0]!.title).toBe("old");
  });

  it("records the step removed come back on undo and go again on redo, in place of nothing", () => {
    const before: KestrixDocument = { ...defaultDocument(), pages: [page("P"), page("Q", { content: "[1]" })], tasks: [{ id: "t1" }, { id: "t2" }] };
    const after: KestrixDocument = { ...before, pages: [page("P")], tasks: [{ id: "t2" }] };
    const restored: string[] = [];
    const off = onPagesRestored((m) => restored.push(...m.keys()));
    recordStructuralChange("x", before, after);
    const undone = takeStructuralUndo(after)!.data;
    expect(ids(undone)).toEqual(["P", "Q"]);
    expect(undone.tasks.map((t) => t.id).sort()).toEqual(["t1", "t2"]);
    expect(restored).toEqual(["Q"]);
    const redone = takeRedo(undone)!.data;
    expect(ids(redone)).toEqual(["P"]);
    expect(redone.tasks.map((t) => t.id)).toEqual(["t2"]);
    off();
  });
});
