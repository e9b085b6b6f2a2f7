import { describe, expect, it } from "vitest";
import { taskColors } from "../../core/colors";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { addStatus, deleteQuestion, deleteStatus, directionTree, patchStatus, statusesOf, withHours, withOverride, withoutOverride } from "./workModel";

describe("hours", () => {
  it.each([
    ["fireHours", 25, 20],
    ["fireHours", 0, 1],
    ["defaultHours", 0, 1],
    ["defaultHours", 17, 16],
    ["maxHours", 9, 9],
  ] as const)("%s typed as %d stores %d", (key, typed, stored) => {
    expect(withHours({ other: 1 }, key, typed)).toEqual({ other: 1, [key]: stored });
  });
});

describe("day overrides", () => {
  it("a second override of a day replaces the first; removing the last leaves an empty object", () => {
    const once = withOverride({}, "2026-03-02", 4);
    const twice = withOverride(once, "2026-03-02", 25);
    expect(twice.dayOverrides).toEqual({ "2026-03-02": { hours: 20 } });
    expect(withoutOverride(twice, "2026-03-02").dayOverrides).toEqual({});
  });
});

describe("statuses", () => {
  it("an empty or missing list reads as the five built-in statuses", () => {
    for (const settings of [{ statuses: [] }, {}]) expect(statusesOf(settings).map((s) => s.id)).toEqual(["todo", "doing", "review", "changes", "done"]);
  });

  it("a new status takes the palette colour at the count modulo eight", () => {
    let s: Rec = {};
    s = addStatus(s);
    const sixth = statusesOf(s)[5]!;
    expect(sixth).toMatchObject({ label: "Новый статус", color: taskColors[5], hidden: false });
    for (let i = 0; i < 4; i++) s = addStatus(s);
    expect(statusesOf(s)).toHaveLength(10);
    expect(statusesOf(s)[9]!.color).toBe(taskColors[1]);
    expect(new Set(statusesOf(s).map((x) => x.id)).size).toBe(10);
  });

  it("todo and done can be neither hidden nor deleted; a rename stores the typed text", () => {
    let s = patchStatus({}, "todo", { hidden: true, label: "Очередь" });
    s = deleteStatus(deleteStatus(s, "done"), "review");
    expect(statusesOf(s).map((x) => [x.id, x.label, x.hidden])).toEqual([
      ["todo", "Очередь", false],
      ["doing", "status.doing", false],
      ["changes", "status.changes", true],
      ["done", "status.done", false],
    ]);
  });
});

describe("directions", () => {
  const doc = (): KestrixDocument => ({
    ...defaultDocument(),
    projects: [
      { id: "d1", name: "Клипы" },
      { id: "p1", name: "Весна", parentId: "d1" },
      { id: "d2", name: "Пусто" },
      { id: "p2", name: "Осень", parentId: "d1" },
    ],
  });

  it("groups the projects under their directions in document order", () => {
    expect(directionTree(doc()).map((r) => [r.project.id, r.children.map((c) => c.id)])).toEqual([
      ["d1", ["p1", "p2"]],
      ["d2", []],
    ]);
  });

  it.each([
    ["d1", "Удалить направление «Клипы»?", "Проекты внутри будут удалены вместе с ним. Задачи и заметки останутся — просто потеряют метку проекта."],
    ["d2", "Удалить направление «Пусто»?", "Задачи и заметки останутся — просто потеряют метку проекта."],
    ["p1", "Удалить проект «Весна»?", "Задачи и заметки останутся — просто потеряют метку проекта."],
  ])("the question for %s", (id, title, message) => {
    expect(deleteQuestion(doc(), id)).toEqual({ title, message });
  });
});
