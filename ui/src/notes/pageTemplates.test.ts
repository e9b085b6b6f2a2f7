import { describe, expect, it } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument } from "../core/model/types";
import { listTemplates, removeTemplate, saveAsTemplate, templateBlocks, templatePage } from "./pageTemplates";

const withTemplates = (pageTemplates: unknown[]): KestrixDocument => ({ ...defaultDocument(), pageTemplates });
const nested = JSON.stringify([{ id: "b1", type: "toggleListItem", props: {}, content: [], children: [{ id: "b2", type: "paragraph", children: [] }] }]);
let n = 0;
const makeId = () => `id${++n}`;
const hasId = (v: unknown): boolean => JSON.stringify(v).includes('"id"');

describe("page templates", () => {
  it("lists the five built-in templates first, then the user's with the prefix added", () => {
    const doc = withTemplates([{ id: "old", title: "Мой", content: "[]" }, { id: "u:x", content: "[]" }, { id: 5, content: "[]" }, { id: "u:y" }]);
    const list = listTemplates(doc);
    expect(list.map((e) => e.id)).toEqual(["lesson", "brief", "shoot", "meeting", "review", "u:old", "u:x"]);
    expect(list[5]).toEqual({ id: "u:old", title: "Мой", sub: "Свой шаблон", user: true });
    expect(list[6]!.title).toBe("Без названия");
    expect(templatePage("u:old", doc).title).toBe("Мой");
  });

  it.each([
    ["valid content without ids at any depth", nested, (b: unknown[]) => expect(hasId(b)).toBe(false)],
    ["invalid JSON as one empty paragraph", "{not json", (b: unknown[]) => expect(b).toEqual([{ type: "paragraph", props: {}, content: [], children: [] }])],
    ["an empty list as one empty paragraph", "[]", (b: unknown[]) => expect(b).toHaveLength(1)],
  ])("a user template inserts %s", (_name, content, check) => {
    check(templateBlocks("u:t", withTemplates([{ id: "u:t", title: "T", content }])));
  });

  it("builds a built-in body into headings, bullets, check items and paragraphs, ending with an empty paragraph", () => {
    const blocks = templateBlocks("meeting", defaultDocument());
    expect(blocks.map((b) => b.type)).toEqual(["heading", "bulletListItem", "heading", "bulletListItem", "heading", "checkListItem", "heading", "paragraph"]);
    expect(blocks[0]).toEqual({ type: "heading", props: { level: 2 }, content: [{ type: "text", text: "Повестка", styles: {} }], children: [] });
    expect(blocks[5]!.props).toEqual({ checked: false });
    const lesson = templatePage("lesson", defaultDocument());
    expect(lesson.title).toBe("Сценарий урока");
    expect(JSON.parse(lesson.content)[3].content[0].text).toBe("0:00 — вступление и результат урока");
  });

  it("saving a page twice gives two templates with the same title; removing one keeps the other", () => {
    const page = { title: "  План  ", content: nested };
    let doc = saveAsTemplate(saveAsTemplate(defaultDocument(), page, makeId), page, makeId);
    const mine = listTemplates(doc).filter((e) => e.user);
    expect(mine.map((e) => e.title)).toEqual(["План", "План"]);
    expect(new Set(mine.map((e) => e.id)).size).toBe(2);
    expect(mine.every((e) => e.id.startsWith("u:"))).toBe(true);
    doc = removeTemplate(doc, mine[0]!.id);
    expect(listTemplates(doc).filter((e) => e.user).map((e) => e.id)).toEqual([mine[1]!.id]);
    expect(saveAsTemplate(defaultDocument(), { title: "", content: "" }, makeId).pageTemplates).toEqual([{ id: `u:id${n}`, title: "Без названия", content: "[]" }]);
  });
});
