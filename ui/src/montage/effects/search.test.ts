import { describe, expect, it } from "vitest";
import { withLanguage } from "../../core/texts";
import { editDistance, effectSearch, normalizeSearch, searchScore } from "./index";

const top = (q: string, opts = {}) => withLanguage("ru", () => effectSearch(q, opts)[0]);

describe("effectSearch", () => {
  it.each([
    ["размытие", "blur"],
    ["размыти", "blur"],
    ["Размытие!", "blur"],
    ["хромакей", "key"],
    ["зерно", "noise"],
    ["зёрно", "noise"],
    ["gaussian", "blur"],
  ])("%s finds %s first", (q, type) => {
    const hit = top(q);
    expect(hit?.kind === "effect" && hit.type).toBe(type);
  });

  it("a label start beats a later occurrence of the query", () => {
    const start = searchScore("тень", "Тень", "Тень");
    const later = searchScore("тень", "Внутренняя тень", "Внутренняя тень");
    expect(start).toBeGreaterThan(later);
    const hits = withLanguage("ru", () => effectSearch("тень"));
    expect(hits.findIndex((h) => h.kind === "effect" && h.type === "shadow")).toBeLessThan(hits.findIndex((h) => h.kind === "effect" && h.type === "ishadow"));
  });

  it("reads ё as е and drops punctuation", () => {
    expect(normalizeSearch("Зелёный-Фон!")).toBe("зеленый фон");
    expect(searchScore("зеленый", "Зелёный", "Зелёный")).toBeGreaterThan(100);
  });

  it.each([
    // One typo in a word of three letters, two in a longer word; not more.
    ["тнь", "тень", true],
    ["тьн", "тень", false],
    ["рамзытие", "размытие", true],
    ["размтыие", "размытие", true],
    ["рзмтуе", "размытие", false],
  ])("typo %s against %s matches: %s", (q, word, ok) => {
    const allowed = q.length === 3 ? 1 : 2;
    expect(editDistance(q, word, allowed) <= allowed).toBe(ok);
    expect(searchScore(q, "x", word) > 0).toBe(ok);
  });

  it("commands come before effects on equal scores, and an empty query scores 1 for everything", () => {
    const commands = [{ id: "cmd.blur", label: "Размытие" }];
    const hits = withLanguage("ru", () => effectSearch("размытие", { commands }));
    expect(hits[0]).toMatchObject({ kind: "command", id: "cmd.blur" });
    expect(hits[1]).toMatchObject({ kind: "effect", type: "blur" });
    const all = withLanguage("ru", () => effectSearch("", { commands }));
    expect(all.length).toBeGreaterThan(20);
    expect(all.every((h) => h.score === 1)).toBe(true);
    expect(all[0]!.kind).toBe("command");
    // Then in Russian order.
    const labels = all.slice(1).map((h) => h.label);
    expect(labels).toEqual([...labels].sort(new Intl.Collator("ru").compare));
  });

  it("leaves out composition-only controls, and audio effects unless asked", () => {
    const types = (o: object) => withLanguage("ru", () => effectSearch("", o)).map((h) => (h.kind === "effect" ? h.type : h.id));
    expect(types({})).not.toContain("xslider");
    expect(types({})).not.toContain("comp");
    expect(types({ audio: true })).toContain("comp");
  });
});
