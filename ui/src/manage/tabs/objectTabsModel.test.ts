import { describe, expect, it } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, PageRecord, Rec } from "../../core/model/types";
import { bindTabStep, deleteTabStep, duplicateTab, insertIntoTabPage, moveTab, newCanvasTab, renameTabStep, tabLabel, tabSizes } from "./objectTabsModel";

const page = (id: string, parentId: string | null = null, title = id): PageRecord => ({
  id,
  title,
  content: "",
  parentId,
  ownerKind: "task",
  ownerId: "t1",
  createdAt: null,
  updatedAt: null,
});

function withTask(tabs: Rec[], pages: PageRecord[] = []): KestrixDocument {
  return { ...defaultDocument(), tasks: [{ id: "t1", title: "Ролик", tabs }], pages };
}
const tabsOfDoc = (doc: KestrixDocument): Rec[] => doc.tasks[0]!.tabs as Rec[];

describe("tab labels", () => {
  const text = { id: "x", type: "text", pageId: "p" };
  const cases: { name: string; tab: Rec; tabs?: Rec[]; pages: PageRecord[]; want: string }[] = [
    { name: "notes tab of three pages", tab: text, pages: [page("p"), page("a", "p"), page("b", "a")], want: "Заметки · 3" },
    { name: "notes tab of one page", tab: text, pages: [page("p", null, "Бриф")], want: "Заметки" },
    { name: "second text tab by its page title", tab: { id: "y", type: "text", pageId: "q" }, tabs: [text, { id: "y", type: "text", pageId: "q" }], pages: [page("p"), page("q", null, "Сценарий")], want: "Сценарий" },
    { name: "materials shown as files with a count", tab: { id: "f", type: "files", name: "Материалы", content: '[{"id":"1","kind":"ref","mediaId":"m"}]' }, pages: [], want: "Файлы · 1" },
    { name: "unreadable files list counts zero", tab: { id: "f", type: "files", name: "Файлы", content: "{oops" }, pages: [], want: "Файлы" },
    { name: "canvas by its name", tab: { id: "c", type: "canvas", name: "Холст 2" }, pages: [], want: "Холст 2" },
  ];
  it.each(cases)("$name", ({ tab, tabs, pages, want }) => {
    expect(tabLabel(tab, { pages, kind: "task", ownerId: "t1", tabs: tabs ?? [text, tab].filter((x, i, a) => a.indexOf(x) === i) })).toBe(want);
  });
});

describe("tab steps", () => {
  it("never renames the notes tab, renames a canvas and a second text tab's page", () => {
    const doc = withTask([{ id: "n", type: "text", pageId: "p" }, { id: "c", type: "canvas", name: "Холст 1" }, { id: "s", type: "text", pageId: "q" }], [page("p"), page("q")]);
    expect(renameTabStep(doc, "t1", "n", "Другое", "r")).toBeNull();
    expect(renameTabStep(doc, "t1", "c", "  ", "r")).toBeNull();
    expect(tabsOfDoc(renameTabStep(doc, "t1", "c", " Раскадровка ", "r")!)[1]!.name).toBe("Раскадровка");
    expect(renameTabStep(doc, "t1", "s", "Сценарий", "r")!.pages.find((p) => p.id === "q")!.title).toBe("Сценарий");
  });

  it("deletes a text tab with two sub-pages as one trash entry of three pages", () => {
    const doc = withTask([{ id: "n", type: "text", pageId: "p" }, { id: "s", type: "text", pageId: "q" }], [page("p"), page("q"), page("q1", "q"), page("q2", "q1")]);
    const next = deleteTabStep(doc, "t1", "s")!;
    expect(tabsOfDoc(next).map((x) => x.id)).toEqual(["n"]);
    expect(next.pages.map((p) => p.id)).toEqual(["p"]);
    expect(next.trash).toHaveLength(1);
    expect(next.trash[0]).toMatchObject({ kind: "notePage", name: "q", ownerTitle: "Ролик" });
    expect((next.trash[0]!.pages as PageRecord[]).map((p) => p.id)).toEqual(["q", "q1", "q2"]);
  });

  it("puts a canvas tab into the trash with its index and never deletes the last tab", () => {
    const doc = withTask([{ id: "n", type: "text" }, { id: "c", type: "canvas", name: "Холст 1", content: "{}" }]);
    const next = deleteTabStep(doc, "t1", "c")!;
    expect(next.trash[0]).toMatchObject({ kind: "canvasPage", index: 1, ownerId: "t1", page: { id: "c", content: "{}" } });
    expect(deleteTabStep(next, "t1", "n")).toBeNull();
  });

  it("makes the page of an intake note's inline HTML under the reserved id", () => {
    const doc = { ...defaultDocument(), notes: [{ id: "t1", title: "Созвон", tabs: [{ id: "d", name: "Выжимка", content: "<h3>Итоги</h3>" }] }] };
    const next = bindTabStep(doc, "t1", "d", "res")!;
    expect(next.pages).toEqual([expect.objectContaining({ id: "res", title: "Заметки", content: "<h3>Итоги</h3>", ownerKind: "note", ownerId: "t1" })]);
    expect((next.notes[0]!.tabs as Rec[])[0]).toEqual({ id: "d", type: "text", pageId: "res" });
    expect(bindTabStep(next, "t1", "d", "res")).toBeNull();
  });

  it("binds a notes tab without a page id to the object's first page", () => {
    const doc = withTask([{ id: "n", name: "Заметки" }], [page("p")]);
    expect(tabsOfDoc(bindTabStep(doc, "t1", "n", "res")!)[0]).toEqual({ id: "n", type: "text", pageId: "p" });
    expect(bindTabStep(withTask([{ id: "n" }]), "t1", "n", "res")).toBeNull();
  });

  it("duplicates Холст 2 as Холст 2 (2) with the same content, never a text tab", () => {
    const copy = duplicateTab({ id: "c", type: "canvas", name: "Холст 2", content: '{"items":[]}' })!;
    expect(copy).toMatchObject({ type: "canvas", name: "Холст 2 (2)", content: '{"items":[]}' });
    expect(copy.id).not.toBe("c");
    expect(duplicateTab({ id: "n", type: "text" })).toBeNull();
    expect(newCanvasTab([{ id: "a", type: "canvas" }, { id: "n" }]).name).toBe("Холст 2");
  });

  it.each([
    { from: "c", to: "a", want: ["c", "a", "b"] },
    { from: "a", to: null, want: ["b", "c", "a"] },
    { from: "b", to: "c", want: null },
  ])("moves $from before $to", ({ from, to, want }) => {
    const out = moveTab([{ id: "a" }, { id: "b" }, { id: "c" }], from, to);
    expect(out?.map((x) => x.id) ?? null).toEqual(want);
  });

  it.each([
    { h: 1200, minus: 420, full: false, want: { content: 780, editor: 744 } },
    { h: 700, minus: 420, full: false, want: { content: 460, editor: 424 } },
    { h: 1200, minus: 300, full: true, want: { content: 900, editor: 900 } },
  ])("sizes of a $h px window", ({ h, minus, full, want }) => expect(tabSizes(h, minus, full)).toEqual(want));
});

describe("assistant answers into the page", () => {
  it("makes a task's page when it has none and appends one paragraph a line", () => {
    const next = insertIntoTabPage(withTask([{ id: "n", type: "text", content: "" }]), "t1", "n", "раз\nдва")!.data;
    expect(next.pages).toHaveLength(1);
    expect(JSON.parse(next.pages[0]!.content).map((b: { content: { text: string }[] }) => b.content[0]!.text)).toEqual(["раз", "два"]);
    expect(tabsOfDoc(next)[0]).toMatchObject({ type: "text", pageId: next.pages[0]!.id });
  });
  it("puts nothing into a note's tab without a page", () => {
    const doc = { ...defaultDocument(), notes: [{ id: "t1", tabs: [{ id: "n", type: "text" }] }] };
    expect(insertIntoTabPage(doc, "t1", "n", "текст")).toBeNull();
  });
});
