import { describe, expect, it } from "vitest";
import { areaFolderOf, createUnit, homeFileOf, isWorkingFile, maxActiveUnits, normalizeUnit, unitRootFor } from "./unitRule";

describe("the unit rule", () => {
  it("fills a bare unit with its defaults", () => {
    const u = normalizeUnit({});
    expect(u).toMatchObject({
      name: "Задача",
      root: null,
      file: null,
      projectId: null,
      date: null,
      areas: { notes: true, canvas: true, edit: true, three: true, review: true },
      mediaMode: "links",
      importKeep: null,
      linkGb: null,
      tabs: [],
      asleep: false,
      editDefaults: null,
      saveVersion: null,
      layout: "areas",
      items: [],
      bins: [],
      placed: {},
      itemsV: 0,
    });
    expect(typeof u.id).toBe("string");
    expect(u.editedAt).toBe(u.at);
    expect("ask" in u).toBe(false);
  });

  it.each([
    ["date", { date: "2026-03-04T10:00:00Z" }, { date: "2026-03-04" }],
    ["ask kept only as a bool", { ask: false }, { ask: false }],
    ["linkGb above 0", { linkGb: 0 }, { linkGb: null }],
    ["one area on", { areas: { canvas: true, edit: "yes" } }, { areas: { notes: false, canvas: true, edit: false, three: false, review: false } }],
    ["save version needs a path", { saveVersion: { path: "/a/Сохранения/x.qnd" } }, { saveVersion: { name: "Версия", path: "/a/Сохранения/x.qnd" } }],
    ["layout type", { layout: "type", mediaMode: "originals" }, { layout: "type", mediaMode: "originals" }],
  ])("%s", (_name, input, want) => {
    expect(normalizeUnit(input)).toMatchObject(want);
  });

  it("keeps only document tabs and gives them ids and names", () => {
    const u = normalizeUnit({ tabs: [{ type: "canvas" }, { id: "t2", type: "text", name: "x" }, { id: "t3", type: "edit", name: "М", content: "{}" }] });
    const tabs = u.tabs as Array<Record<string, unknown>>;
    expect(tabs.map((x) => x.type)).toEqual(["canvas", "edit"]);
    expect(tabs[0]).toMatchObject({ name: "Страница", content: "" });
    expect(tabs[1]).toEqual({ id: "t3", type: "edit", name: "М", content: "{}" });
  });

  it("cleans the project items", () => {
    const u = normalizeUnit({
      itemsV: 2,
      items: [
        { id: "s", kind: "solid", w: 0, h: 720.5 },
        { id: "s", kind: "file" },
        { kind: "file" },
        { id: "x", kind: "other" },
        { id: "g", kind: "gen", gen: { prompt: "кот" } },
      ],
      bins: [{ id: "b" }, { id: "b", name: "again" }],
      placed: { a: "b", c: "", d: 3 },
    });
    expect(u.itemsV).toBe(1);
    expect(u.items).toMatchObject([
      { id: "s", kind: "solid", color: "#808080", w: 1920, h: 1080 },
      { id: "g", kind: "gen", size: 0, dur: null, link: false, gen: { prompt: "кот", model: null } },
    ]);
    expect(u.bins).toEqual([{ id: "b", name: "Новая папка", parent: null }]);
    expect(u.placed).toEqual({ a: "b" });
  });

  it("makes a new unit laid out by type", () => {
    const u = createUnit({ name: "  Лого  ", areas: { canvas: true } });
    expect(u).toMatchObject({ name: "Лого", layout: "type", itemsV: 1, tabs: [], saveVersion: null, root: null });
  });
});

describe("unit folders and files", () => {
  const on = { notes: true, canvas: true, edit: false, three: false, review: false };
  it.each([
    [{ root: "C:\\W\\Лого\\", areas: on }, "canvas", "C:\\W\\Лого\\Холст"],
    [{ root: "/home/u/Лого/", areas: on }, "notes", "/home/u/Лого/Заметки"],
    [{ root: "/home/u/Лого/", areas: on, layout: "type" }, "canvas", "/home/u/Лого"],
    [{ root: "/home/u/Лого", areas: on }, "edit", null],
    [{ root: "/home/u/Лого", areas: on }, "manage", null],
    [{ root: null, areas: on }, "notes", null],
  ])("areaFolderOf(%j, %s)", (unit, area, want) => {
    expect(areaFolderOf(unit, area)).toBe(want);
  });

  it.each([
    [{ root: "C:\\W\\Logo" }, "c:/w/logo/Logo.qnd", true],
    [{ root: "/w/Logo/" }, "/w/Logo/Logo.qnd", true],
    [{ root: "/w/Logo" }, "/w/logo/Logo.qnd", false],
    [{ root: "/w/Logo" }, "/w/Logo/Сохранения/v1.qnd", false],
    [{ root: null }, "/w/Logo/Logo.qnd", false],
  ])("isWorkingFile(%j, %s) = %s", (unit, file, want) => {
    expect(isWorkingFile(unit, file)).toBe(want);
  });

  it.each([
    ["/w/Logo/Logo.qnd", "/w/Logo"],
    ["/w/Logo/Сохранения/v1.qnd", "/w/Logo"],
    ["/w/Logo/сохранения/v1.qnd", "/w/Logo"],
    ["/w/Logo/СОХРАНЕНИЯ/v1.qnd", "/w/Logo/СОХРАНЕНИЯ"],
    ["D:\\W\\Logo\\СОХРАНЕНИЯ\\v1.qnd", "D:\\W\\Logo"],
  ])("unitRootFor(%s) = %s", (file, root) => {
    expect(unitRootFor(file)).toBe(root);
  });

  it.each([
    ["/w/Эскиз/Эскиз.qnproject", "/w/Эскиз/Эскиз.qnd"],
    ["/w/Эскиз/.qnproject", "/w/Эскиз/project.qnd"],
    ["D:\\w\\Эскиз.QND", "D:\\w\\Эскиз.QND"],
    ["D:\\w\\Эскиз.qnproject", "D:\\w\\Эскиз.qnd"],
  ])("homeFileOf(%s) = %s", (file, home) => {
    expect(homeFileOf({ file })).toBe(home);
  });

  it.each([
    [undefined, 3],
    ["5", 3],
    [-1, 3],
    [0, 0],
    [4.6, 5],
    [100, 64],
  ])("maxActiveUnits(%s) = %s", (value, limit) => {
    expect(maxActiveUnits({ maxActiveUnits: value })).toBe(limit);
  });
});
