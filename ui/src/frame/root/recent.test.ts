import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, RecentEntry } from "../../core/model/types";
import { clearRecent, recentForPalette, resolveRecent } from "./recent";

const entry = (kind: RecentEntry["kind"], objectId: string, pageTabId: string | null = null): RecentEntry => ({
  kind,
  objectId,
  pageTabId,
  at: "2026-03-01T10:00:00.000Z",
});

function fixture(recent: RecentEntry[]): KestrixDocument {
  const doc = defaultDocument();
  doc.projects = [{ id: "pr", name: "Реклама" }];
  doc.tasks = [{ id: "t1", title: "Смета", projectId: "pr", tabs: [{ id: "cv", name: "Холст 1", type: "canvas" }] }];
  doc.notes = [{ id: "n1", title: "", projectId: null, tabs: [] }];
  doc.spaces = [{ id: "s1", name: "Доска", projectId: null }];
  doc.units = [
    { id: "u-free", name: "Ролик", root: "/work/Ролик" },
    { id: "u-bound", name: "Заставка", projectId: "pr" },
    { id: "u-orphan", name: "", projectId: "gone" },
  ];
  doc.pages = [{ id: "np", title: "План", content: "", parentId: null, ownerKind: "note", ownerId: "n1", createdAt: null, updatedAt: null }];
  doc.workspaces.docs.recent = recent;
  return doc;
}

const pick = ({ title, pageName, scope }: { title: string; pageName: string; scope: string }) => [title, pageName, scope];

describe("resolving the recently closed tabs", () => {
  it.each([
    ["a task with its own page tab and project", entry("task", "t1", "cv"), false, ["Смета", "Холст 1", "Реклама"]],
    ["an untitled note on a notes page, unbound", entry("note", "n1", "np"), false, ["Без названия", "План", "без привязки"]],
    ["a task without a remembered page", entry("task", "t1"), false, ["Смета", "", "Реклама"]],
    ["a space without a project", entry("space", "s1"), false, ["Доска", "", "без привязки"]],
    ["a unit with its folder", entry("unit", "u-free"), true, ["Ролик", "", "/work/Ролик"]],
    ["a bound unit outside design mode", entry("unit", "u-bound"), false, ["Заставка", "", "задача"]],
    ["a unit bound to a deleted project, in design mode", entry("unit", "u-orphan"), true, ["Задача", "", "задача"]],
  ])("keeps %s", (_n, e, design, shown) => {
    const out = resolveRecent(fixture([e]), design);
    expect(out.map(pick)).toEqual([shown]);
    expect(out[0]).toMatchObject({ kind: e.kind, objectId: e.objectId, pageTabId: e.pageTabId, at: e.at });
  });

  it.each([
    ["a deleted task", entry("task", "gone")],
    ["a task whose page is gone", entry("task", "t1", "deleted-page")],
    ["a deleted space", entry("space", "gone")],
    ["a deleted unit", entry("unit", "gone")],
    ["a unit bound to a living project, in design mode", entry("unit", "u-bound")],
  ])("drops %s", (_n, e) => {
    expect(resolveRecent(fixture([e]), true)).toEqual([]);
  });

  it("keeps the order and hands the palette rows that reopen their entry", () => {
    const doc = fixture([entry("space", "s1"), entry("task", "gone"), { ...entry("task", "t1"), at: null }]);
    const open = vi.fn();
    const rows = recentForPalette(doc, false, open, 5000);
    expect(rows.map((r) => r.title)).toEqual(["Доска", "Смета"]);
    expect(rows.map((r) => r.closedAt)).toEqual([Date.parse("2026-03-01T10:00:00.000Z"), 5000]);
    rows[1]!.reopen();
    expect(open).toHaveBeenCalledWith(expect.objectContaining({ kind: "task", objectId: "t1" }));
    expect(clearRecent(doc).workspaces.docs.recent).toEqual([]);
  });
});
