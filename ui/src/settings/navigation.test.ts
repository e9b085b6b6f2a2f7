import { describe, expect, it } from "vitest";
import { ALL_ITEMS, SETTINGS_CATEGORIES, SETTINGS_GROUPS, placeText, resolveItem, searchSettings, shownItems, SETTINGS_INDEX, labelText } from "./navigation";
import { sectionsOf, type SectionPlace } from "./sections";
import { hasText } from "../core/texts";

const EVERY = new Set(ALL_ITEMS.map((i) => i.id));

describe("opening at a place", () => {
  it.each([
    ["people", "team"],
    ["app", "main"],
    ["storage/trash", "storage"],
    ["storage/transfer", "backup"],
    ["app/general#gpu", "gpu"],
    ["look", "look"],
    ["nowhere", "time"],
    [null, "time"],
  ])("%s opens %s when every item is built", (cat, item) => {
    expect(resolveItem(cat, EVERY)).toBe(item);
  });

  it("a place whose item is not built opens the default item, or the first one shown", () => {
    expect(resolveItem("feedback", new Set(["time", "look"]))).toBe("time");
    expect(resolveItem("feedback", new Set(["look", "main"]))).toBe("main");
    expect(resolveItem("theme", new Set(["look", "main"]))).toBe("look");
  });

  it("shows only the items some built section matches", () => {
    const shown = shownItems();
    expect(shown.has("main")).toBe(true);
    expect(shown.has("feedback")).toBe(true);
    expect(shown.has("gpu")).toBe(false);
  });
});

describe("sections of a place", () => {
  const fixture: SectionPlace[] = [
    { id: "mode", cat: "app", tab: "general", sub: "mode" },
    { id: "wizard", cat: "app", tab: "general", sub: "mode", item: "main" },
    { id: "plain1", cat: "app", tab: "general" },
    { id: "plain2", cat: "app", tab: "general" },
    { id: "colours", cat: "theme" },
  ];
  it.each([
    [["app/general#mode"], "main", ["mode", "wizard"]],
    [["app/general#mode"], "other", ["mode"]],
    [["app/general"], "x", ["plain1", "plain2"]],
    [["theme", "app/general#mode"], "x", ["mode", "colours"]],
    [["app/canvas"], "x", []],
  ])("%j on %s", (places, id, want) => {
    expect(sectionsOf({ id, places }, fixture).map((s) => s.id)).toEqual(want);
  });
});

describe("settings search", () => {
  const labels = (q: string) => searchSettings(q, EVERY).map((h) => h.label);
  it("needs two characters", () => {
    expect(labels("т")).toEqual([]);
    expect(labels("  т ")).toEqual([]);
  });
  it("reads ё as е and drops quotes", () => {
    expect(labels("тёмная")).toEqual(labels("темная"));
    expect(labels("«Figma»")).toEqual(["Figma"]);
  });
  it("finds by label and breadcrumb together", () => {
    expect(labels("тема цвета")).toContain("Цвета темы");
  });
  it("puts extra-word matches after label matches", () => {
    const out = labels("масштаб");
    expect(out[0]).toBe("Масштаб интерфейса");
    expect(labels("зум")).toEqual(["Масштаб интерфейса"]);
    const gpu = labels("видеокарта");
    expect(gpu[0]).toBe("Видеокарта");
  });
  it("leaves out entries of items not built", () => {
    expect(searchSettings("видеокарта", new Set(["main"]))).toEqual([]);
  });
  it("breadcrumbs name the group and item", () => {
    expect(placeText("workflow", "clicks")).toBe("Общие › Вид и отклик");
    expect(placeText("integrations")).toBe("Интеграции");
    expect(placeText("integrations", "gcal")).toBe("Подключения › Google Календарь");
    expect(placeText("nowhere", "x")).toBe("");
  });
  it("every label and extra-words key has a text", () => {
    const labels = [
      ...Object.values(SETTINGS_CATEGORIES).flatMap((c) => [c.label, ...Object.values(c.tabs)]),
      ...SETTINGS_GROUPS.flatMap((g) => [g.label, ...g.items.map((i) => i.label)]),
    ];
    for (const l of labels) expect(labelText(l)).not.toBe(l);
    for (const e of SETTINGS_INDEX) {
      expect(labelText(e.label)).not.toMatch(/^set\./);
      expect(hasText(e.also)).toBe(true);
    }
  });
});
