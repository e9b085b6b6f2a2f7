import { describe, expect, it } from "vitest";
import { releaseTextItems, releaseTextSplit } from "./releaseText";

describe("releaseTextItems", () => {
  it("reads two clauses joined by a semicolon as two capitalised items without their trailing marks", () => {
    expect(releaseTextItems("ускорен запуск; исправлен экспорт.", "ru")).toEqual([
      { type: "changes", text: "Ускорен запуск" },
      { type: "changes", text: "Исправлен экспорт" },
    ]);
  });

  it("capitalises past a bold mark", () => {
    expect(releaseTextItems("быстрее; **меньше** памяти", "ru").map((x) => x.text)).toEqual(["Быстрее", "**Меньше** памяти"]);
  });

  it("joins a line without a bullet to the bulleted item before it under a heading", () => {
    expect(releaseTextItems("## Новое\n- Окно справки\nс оглавлением", "ru")).toEqual([{ type: "new", text: "Окно справки с оглавлением" }]);
  });

  it("reads kinds and languages from headings and ignores what comes before the first", () => {
    const text = "Выпуск 0.9.3\r\n\r\n### Исправлено:\n* Падение\n\n* Зависание\n## Прочее\nмелочи\n## Fixed\n- Crash";
    expect(releaseTextItems(text, "ru")).toEqual([
      { type: "fixed", text: "Падение" },
      { type: "fixed", text: "Зависание" },
      { type: "changes", text: "мелочи" },
    ]);
    expect(releaseTextItems(text, "en")).toEqual([{ type: "fixed", text: "Crash" }]);
  });

  it("reads several bulleted lines of a plain text as items, continuation lines joined", () => {
    expect(releaseTextItems("- один\nи ещё\n• два", "ru")).toEqual([
      { type: "changes", text: "один и ещё" },
      { type: "changes", text: "два" },
    ]);
  });

  const ruOnly = "## Новое\n- Русский пункт";
  const both = "## Новое\n- Русский пункт\n## New\n- English from the main text";
  it.each([
    ["the English text's own items", both, "## New\n- English text item", [{ type: "new", text: "English text item" }]],
    ["a plain English text", ruOnly, "Faster start; fewer crashes.", [
      { type: "changes", text: "Faster start" },
      { type: "changes", text: "Fewer crashes" },
    ]],
    ["the Russian-headed items of a headed English text", both, "## Исправлено\n- Fixed under a Russian heading", [{ type: "fixed", text: "Fixed under a Russian heading" }]],
    ["the main text's English items when the English text is empty", both, "", [{ type: "new", text: "English from the main text" }]],
    ["the main text's Russian items as the last resort", ruOnly, "", [{ type: "new", text: "Русский пункт" }]],
  ])("English takes %s", (_, text, en, want) => {
    expect(releaseTextItems(text, "en", en)).toEqual(want);
  });

  it("gives nothing for an empty text, and Russian falls back to English-headed items", () => {
    expect(releaseTextItems(" \n ", "ru")).toEqual([]);
    expect(releaseTextItems("## Improved\n- Only English", "ru")).toEqual([{ type: "improved", text: "Only English" }]);
  });
});

describe("releaseTextSplit", () => {
  it("starts a release at every paragraph opening with a version, suffixes included", () => {
    const text = "Общее вступление\n\n0.9.296-beta.1\nПервый\n\nпродолжение\n\n1.2\n\n0.9.1.4\nЧетвёртый";
    expect(releaseTextSplit(text)).toEqual([
      { version: "", text: "Общее вступление" },
      { version: "0.9.296-beta.1", text: "Первый\n\nпродолжение" },
      { version: "1.2", text: "" },
      { version: "0.9.1.4", text: "Четвёртый" },
    ]);
  });

  it("does not take a bare number or a version with a stray suffix for a release", () => {
    expect(releaseTextSplit("1\nтекст\n\n1.2-beta_1\nещё").map((r) => r.version)).toEqual([""]);
  });
});
