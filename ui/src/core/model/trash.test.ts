import { describe, expect, it } from "vitest";
import { defaultDocument } from "./defaults";
import { addToTrash, restoreFromTrash, trashCanvasEntry, trashNotesEntry, trashReviewEntry } from "./trash";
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

describe("restoreFromTrash", () => {
  const withTrash = (patch: Record<string, unknown>, entry: ReturnType<typeof trashCanvasEntry>) => addToTrash({ ...defaultDocument(), ...patch }, entry);

  it("puts a canvas page back at its index, clamped, and drops the entry", () => {
    const host = { id: "t1", title: "Ролик", tabs: [{ id: "a" }, { id: "b" }] };
    const entry = trashCanvasEntry("task", host, { id: "p", type: "canvas" }, 1);
    const r = restoreFromTrash(withTrash({ tasks: [host] }, entry), entry.id);
    expect([r.ok, r.why]).toEqual([true, null]);
    expect((r.data.tasks[0]!.tabs as { id: string }[]).map((x) => x.id)).toEqual(["a", "p", "b"]);
    expect(r.data.trash).toEqual([]);
    const far = { ...trashCanvasEntry("unit", { id: "u1" }, { id: "q", type: "edit" }, 9) };
    const u = restoreFromTrash(withTrash({ units: [{ id: "u1", tabs: [{ id: "a" }] }] }, far), far.id);
    expect((u.data.units[0]!.tabs as { id: string }[]).map((x) => x.id)).toEqual(["a", "q"]);
  });

  it.each<[string, Record<string, unknown>, boolean, string | null]>([
    ["a gone host", { tasks: [] }, false, "«Ролик» больше нет — восстанавливать некуда."],
    ["a host that has the page already", { tasks: [{ id: "t1", tabs: [{ id: "p" }] }] }, true, null],
  ])("%s", (_, patch, ok, why) => {
    const entry = trashCanvasEntry("task", { id: "t1", title: "Ролик" }, { id: "p", type: "canvas" }, 0);
    const r = restoreFromTrash(withTrash(patch, entry), entry.id);
    expect([r.ok, r.why, r.data.trash.length]).toEqual([ok, why, ok ? 0 : 1]);
    if (ok) expect(r.data.tasks[0]!.tabs).toEqual([{ id: "p" }]);
  });

  it("brings notes pages back, freed from an owner that is gone, and skips pages still present", () => {
    const entry = trashNotesEntry(page("a"), [page("a"), page("b")], "Задача");
    const doc = addToTrash({ ...defaultDocument(), pages: [page("b")] }, entry);
    const r = restoreFromTrash(doc, entry.id);
    expect([r.ok, r.why]).toEqual([true, "Объект, к которому она была прикреплена, удалён — страница вернулась в «Без проекта»."]);
    expect(r.data.pages.map((p) => [p.id, p.ownerId])).toEqual([["b", "t1"], ["a", null]]);
    const kept = restoreFromTrash({ ...doc, tasks: [{ id: "t1" }] }, entry.id);
    expect([kept.why, kept.data.pages.map((p) => p.ownerId)]).toEqual([null, ["t1", "t1"]]);
  });

  it("puts a review session first unless it is back already, and refuses unknown ids and kinds", () => {
    const entry = trashReviewEntry({ id: "r1", versions: [] });
    const r = restoreFromTrash(addToTrash({ ...defaultDocument(), reviews: [{ id: "r0" }] }, entry), entry.id);
    expect(r.data.reviews.map((x) => x.id)).toEqual(["r1", "r0"]);
    expect(restoreFromTrash(defaultDocument(), "nope")).toMatchObject({ ok: false, why: "Запись не найдена." });
    const odd = { ...entry, kind: "table" } as unknown as typeof entry;
    expect(restoreFromTrash(addToTrash(defaultDocument(), odd), odd.id)).toMatchObject({ ok: false, why: "Этот тип пока не восстанавливается." });
  });
});
