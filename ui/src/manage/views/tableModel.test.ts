import { describe, expect, it } from "vitest";
import type { Rec } from "../../core/model/types";
import { dragWidth, nextSort, sortTasks, tableWidths, type SortDir, type TableColumn } from "./tableModel";

const projects: Rec[] = [
  { id: "a", name: "Альбом" },
  { id: "z", name: "Зал" },
];
const people: Rec[] = [{ id: "p", name: "Ира" }];

const task = (id: string, title: string, fields: Rec = {}): Rec => ({ id, title, ...fields });
const titles = (list: Rec[]) => list.map((x) => x.title);

describe("table sort", () => {
  // Titles chosen so that code-unit order (Бета < Вега < альфа) and Russian order (альфа < Бета < Вега) differ.
  it.each<[string, TableColumn, SortDir, Rec[], string[]]>([
    [
      "projectless after all projects ascending",
      "project",
      1,
      [task("1", "один"), task("2", "два", { projectId: "z" }), task("3", "три", { projectId: "a" })],
      ["три", "два", "один"],
    ],
    [
      "projectless before all projects descending",
      "project",
      -1,
      [task("1", "один", { projectId: "a" }), task("2", "два"), task("3", "три", { projectId: "z" })],
      ["два", "три", "один"],
    ],
    [
      "undated last by date",
      "date",
      1,
      [task("1", "без", { date: null }), task("2", "поздно", { date: "2026-05-02" }), task("3", "рано", { date: "2026-04-30" })],
      ["рано", "поздно", "без"],
    ],
    [
      "nobody assigned last",
      "assignee",
      1,
      [task("1", "никто"), task("2", "Ира", { assigneeId: "p" }), task("3", "потерян", { assigneeId: "gone" })],
      ["Ира", "никто", "потерян"],
    ],
    ["same status in Russian title order ascending", "status", 1, [task("1", "Вега"), task("2", "альфа"), task("3", "Бета")], ["альфа", "Бета", "Вега"]],
    ["same status in Russian title order descending", "status", -1, [task("1", "Вега"), task("2", "альфа"), task("3", "Бета")], ["альфа", "Бета", "Вега"]],
    ["titles case-blind, by code unit", "title", 1, [task("1", "Вега"), task("2", "альфа"), task("3", "Бета")], ["альфа", "Бета", "Вега"]],
  ])("%s", (_name, column, dir, list, expected) => {
    expect(titles(sortTasks(list, column, dir, projects, people))).toEqual(expected);
  });

  it("flips the same column and starts another ascending", () => {
    expect(nextSort({ column: "date", dir: 1 }, "date")).toEqual({ column: "date", dir: -1 });
    expect(nextSort({ column: "date", dir: -1 }, "date")).toEqual({ column: "date", dir: 1 });
    expect(nextSort({ column: "date", dir: -1 }, "title")).toEqual({ column: "title", dir: 1 });
  });
});

describe("table widths", () => {
  it.each([
    [130, -90, 70],
    [130, 770, 700],
    [130, 20.6, 151],
  ])("a column of %d dragged by %d is %d", (start, moved, width) => {
    expect(dragWidth(start, moved)).toBe(width);
  });

  it("reads stored widths through the bounds and the defaults", () => {
    expect(tableWidths({ tableCols: { title: 40, date: 900, status: 200 } })).toEqual({ title: 70, project: 150, status: 200, date: 700, assignee: 140 });
    expect(tableWidths({})).toEqual({ title: 320, project: 150, status: 130, date: 130, assignee: 140 });
  });
});
