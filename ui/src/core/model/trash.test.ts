import { describe, expect, it } from "vitest";
import { defaultDocument } from "./defaults";
import { addToTrash, trashCanvasEntry, trashNotesEntry, trashReviewEntry } from "./trash";
import type { PageRecord } from "./types";

const page = (id: string, title = ""): PageRecord => ({
  id, title, content: "", parentId: null, ownerKind: "task", ownerId: "t1", createdAt: null, updatedAt: null,
});

describe("trash entries", () => {
  it.each([
    [{ id: "p", type: "edit", name: "" }, { id: "t1", title: "Ролик" }, { kind: "editPage", name: "Монтаж", ownerTitle: "Ролик" }],
    [{ id: "p", type: "three", name: "Сцена 2" }, { id: "u1", name: "Лого" }, { kind: "canvasPage", name: "Сцена 2", ownerTitle: "Лого" }],
    [{ id: "p", type: "canvas" }, null, { kind: "canvasPage", name: "Холст", ownerTitle: "Без названия", ownerId: null }],
  ])("a document page %j of %j", (p, owner, want) => {
    const entry = trashCanvasEntry("task", owner, p, 2);
    expect(entry).toMatchObject({ ...want, index: 2, page: p, ownerKind: "task" });
    expect(entry.page).not.toBe(p);
    expect(typeof entry.deletedAt).toBe("string");
  });

  it("notes subtrees and review sessions", () => {
    const notes = trashNotesEntry(page("a"), [page("a"), page("b")], null);
    expect(notes).toMatchObject({ kind: "notePage", name: "Без названия", ownerTitle: "Без проекта", ownerId: "t1" });
    expect((notes.pages as PageRecord[]).map((p) => p.id)).toEqual(["a", "b"]);
    expect(trashReviewEntry({ versions: [{}, {}] })).toMatchObject({ kind: "review", name: "Ревью", ownerTitle: "версий: 2", ownerId: null });
  });

  it("puts the newest entry first", () => {
    const a = trashNotesEntry(page("a", "A"), [], "x");
    const b = trashNotesEntry(page("b", "B"), [], "x");
    expect(addToTrash(addToTrash(defaultDocument(), a), b).trash.map((e) => e.name)).toEqual(["B", "A"]);
  });
});
