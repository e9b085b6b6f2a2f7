// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../../core/texts";
import { KB_TOPICS, kbByArea, kbSearch } from "./topics";

afterEach(() => setLanguage("ru"));

const ids = (list: { id: string }[]) => list.map((x) => x.id);

describe("kbSearch", () => {
  it("finds the keyer by «зелёный фон», reading ё as е and cutting words to five-letter stems", () => {
    expect(ids(kbSearch("зелёный фон"))).toEqual(["keyer"]);
    expect(ids(kbSearch("ЗЕЛЕНОГО фон"))).toEqual(["keyer"]);
  });

  it("gives nothing for a query shorter than two characters", () => {
    expect(kbSearch("е")).toEqual([]);
    expect(kbSearch("  ф ")).toEqual([]);
  });

  it("puts topics whose title holds the query first, the rest after in list order", () => {
    const found = ids(kbSearch("Экспорт"));
    expect(found[0]).toBe("export");
    expect(found.length).toBeGreaterThan(1);
    const rest = found.slice(1);
    expect(rest).toEqual(ids(KB_TOPICS.filter((x) => rest.includes(x.id))));
  });

  it("needs every word of the query, and searches the English texts in English", async () => {
    expect(kbSearch("кейер таблица")).toEqual([]);
    await setLanguage("en");
    expect(ids(kbSearch("green screen"))).toEqual(["keyer"]);
  });
});

describe("kbByArea", () => {
  it("gives an area's topics in list order, and the whole program's topics for none", () => {
    expect(ids(kbByArea("notes"))).toEqual(["pages", "database", "ai-rewrite"]);
    expect(ids(kbByArea(null))).toEqual(["media", "storage", "trash", "assistant", "areas-toggle"]);
    expect(kbByArea("review")[0]?.title).toBe("Ревью роликов и правки");
  });
});
