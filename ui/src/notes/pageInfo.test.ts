import { describe, expect, it } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { editedStamp, frameCards, frameRefs, ownerCard, pageBacklinks, pageHeadings, pageTrail, trailText } from "./pageInfo";

const page = (id: string, fields: Partial<PageRecord> = {}): PageRecord => ({
  id, title: id, content: "", parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null, ...fields,
});
const link = (pageId: string) => ({ type: "pageLink", props: { pageId }, children: [] });
const frame = (tabId: string) => ({ type: "canvasFrame", props: { kind: "task", objectId: "t1", tabId, frameId: "f" }, children: [] });
const at = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi);

describe("edited stamp", () => {
  const now = at(2026, 3, 5, 15, 30);
  it.each([
    ["a minute ago", at(2026, 3, 5, 15, 29), {}, "в 15:29"],
    ["a minute ago on a card", at(2026, 3, 5, 9, 5), { card: true }, "изменено в 09:05"],
    ["yesterday", at(2026, 3, 4, 23, 59), {}, "вчера"],
    ["on the 5th of March a year before", at(2025, 3, 5), {}, "5 мар"],
    ["across a month boundary", at(2026, 2, 27), {}, "27 фев"],
  ])("%s", (_name, when, opts, text) => {
    expect(editedStamp(when.toISOString(), opts, now)).toBe(text);
  });
  it.each([[null], [""], ["not a date"]])("is empty for %j", (value) => {
    expect(editedStamp(value, {}, now)).toBe("");
  });
});

describe("trail", () => {
  const doc: KestrixDocument = {
    ...defaultDocument(),
    projects: [{ id: "D", name: "Направление", color: "#5FB3A1" }, { id: "P", name: "Проект", parentId: "D" }, { id: "L1", name: "a", parentId: "L2" }, { id: "L2", name: "b", parentId: "L1" }],
    tasks: [{ id: "T", title: "Съёмка", projectId: "P" }, { id: "U", title: "x", projectId: "L1" }],
    pages: [
      page("root", { ownerKind: "task", ownerId: "T", title: "Главная" }),
      page("mid", { ownerKind: "task", ownerId: "T", parentId: "root", title: " " }),
      page("leaf", { ownerKind: "task", ownerId: "T", parentId: "mid" }),
      page("loopA", { parentId: "loopB" }),
      page("loopB", { parentId: "loopA" }),
      page("u", { ownerKind: "task", ownerId: "U" }),
    ],
  };
  const find = (id: string) => doc.pages.find((p) => p.id === id)!;
  it("runs through the direction first, then the project, the owner and the parent pages", () => {
    expect(trailText(pageTrail(doc, find("leaf")))).toBe("Направление › Проект › Съёмка › Главная › Без названия");
    expect(pageTrail(doc, find("leaf"))[0]).toEqual({ kind: "project", id: "D", label: "Направление", color: "#5FB3A1" });
  });
  it.each([
    ["a parent loop", "loopA", "loopB"],
    ["a project loop", "u", "b › a › x"],
  ])("stops at %s", (_name, id, text) => {
    expect(trailText(pageTrail(doc, find(id)))).toBe(text);
  });
});

describe("headings, mentions and frames", () => {
  it("lists headings depth first, an empty heading as an empty entry, level 1 when missing", () => {
    const content = JSON.stringify([
      { type: "heading", props: { level: 2 }, content: [{ type: "text", text: "Шоты" }], children: [{ type: "heading", props: {}, content: [], children: [] }] },
      { type: "paragraph", content: [{ type: "text", text: "x" }] },
      { type: "heading", props: { level: 3 }, content: [{ type: "link", content: [{ type: "text", text: "Свет" }] }] },
    ]);
    expect(pageHeadings({ content })).toEqual([{ text: "Шоты", level: 2 }, { text: "", level: 1 }, { text: "Свет", level: 3 }]);
  });
  it("a page linked twice from another page is one mention; database rows and the page itself are none", () => {
    const pages = [
      page("me", { content: JSON.stringify([link("me")]) }),
      page("twice", { content: JSON.stringify([link("me"), { type: "toggle", children: [link("me")] }]) }),
      page("row", { dbId: "db", content: JSON.stringify([link("me")]) }),
      page("other", { content: JSON.stringify([link("mel")]) }),
    ];
    expect(pageBacklinks(pages, "me").map((p) => p.id)).toEqual(["twice"]);
  });
  it("two frame blocks of one canvas tab give one reference", () => {
    expect(frameRefs({ content: JSON.stringify([frame("c1"), { type: "toggle", children: [frame("c1")] }, frame("c2")]) }).map((r) => r.tabId)).toEqual(["c1", "c2"]);
  });
});

describe("mention cards", () => {
  const now = at(2026, 3, 5, 15, 30);
  const docWith = (task: Record<string, unknown>): KestrixDocument => ({
    ...defaultDocument(),
    tasks: [{ id: "t1", title: "Монтаж", tabs: [{ id: "c1", type: "canvas", name: "Раскадровка" }, { id: "c3", type: "canvas", name: "" }], ...task }],
    notes: [{ id: "n1", title: "Идеи" }],
  });
  it.each([
    ["a closed task", { done: true, date: "2026-03-05" }, "Задача · закрыта"],
    ["a task of today with its start", { date: "2026-03-05", slots: [{ id: "s", date: "2026-03-05", startMin: 570, endMin: 600 }] }, "Задача · сегодня 09:30"],
    ["a task of tomorrow", { date: "2026-03-06" }, "Задача · завтра"],
    ["a later task", { date: "2026-04-12" }, "Задача · 12 апр"],
    ["an undated task", {}, "Задача"],
  ])("the owner card of %s", (_name, task, sub) => {
    expect(ownerCard(docWith(task), page("p", { ownerKind: "task", ownerId: "t1" }), now)).toMatchObject({ title: "Монтаж", sub });
  });

  it("a note owns its card; a free page and a project page have none", () => {
    const doc = { ...docWith({}), projects: [{ id: "P", name: "Курс" }] };
    expect(ownerCard(doc, page("p", { ownerKind: "note", ownerId: "n1" }), now)).toMatchObject({ title: "Идеи", sub: "Заметка" });
    expect(ownerCard(doc, page("p"), now)).toBeNull();
    expect(ownerCard(doc, page("p", { ownerKind: "project", ownerId: "P" }), now)).toBeNull();
  });

  it("frame cards name their canvas tab, the owner when it has no name, and skip a deleted tab", () => {
    const content = JSON.stringify([frame("c1"), frame("c1"), frame("gone"), frame("c3")]);
    expect(frameCards(docWith({}), { content }).map((c) => [c.ref.tabId, c.title])).toEqual([["c1", "Раскадровка"], ["c3", "Монтаж"]]);
  });
});
