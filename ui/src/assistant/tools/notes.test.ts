import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../core/model/defaults";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { createPage, pageText, textToParagraphs } from "../../core/pages";
import { applyRecorded, type RecordedUndo } from "../../core/store/appStore";
import { assistantNotesOps } from "../../frame/root/handoffs/assistantNotes";
import { runTool, type ToolDef } from "../tools";
import type { NotesOps } from "../context";
import type { ToolContext } from "./context";
import { notesTools } from "./notes";

const content = (text: string) => JSON.stringify(textToParagraphs(text));

function setUp(pages: { title: string; text: string }[], openIndex: number | null = 0, exportTo?: NotesOps["exportTo"]) {
  const made = pages.map((p) => createPage({ title: p.title, content: content(p.text) }));
  let data: KestrixDocument = { ...defaultDocument(), pages: made };
  const undo: RecordedUndo[] = [];
  const store = {
    getState: () => ({
      data,
      persist: (d: KestrixDocument) => void (data = d),
      pushPageBefore: (label: string, page: { id: string; content: unknown }) => void undo.push({ label, page: { id: page.id, content: page.content } }),
    }),
  };
  const open = openIndex === null ? null : made[openIndex]!.id;
  const notes = { ...assistantNotesOps(store, open), ...(exportTo ? { exportTo } : {}) };
  const ctx = (): ToolContext => ({ getData: () => data, area: "notes", notes, manage: null });
  const tools = notesTools(ctx) as ToolDef[];
  return {
    call: (name: string, args: Rec) => runTool(tools, name, args, "нет"),
    text: (i: number) => pageText(data.pages[i]),
    undoLast: () => void (data = applyRecorded(data, undo.pop()!)),
    undo,
    pages: made,
  };
}

describe("read_note", () => {
  it.each([
    [20_000, 12_000, true],
    [12_001, 12_000, true],
    [12_000, 12_000, false],
  ])("of a %i-character page gives %i characters, truncated %s", async (length, shown, truncated) => {
    const { call } = setUp([{ title: "Длинная", text: "я".repeat(length) }]);
    const out = await call("read_note", {});
    expect(out).toMatchObject({ ok: true, title: "Длинная", chars: length, truncated });
    expect((out.text as string).length).toBe(shown);
  });

  it("finds a page by title part, and names what is missing", async () => {
    const { call } = setUp([{ title: "Бриф Альфы", text: "сроки" }, { title: "Сценарий", text: "кадр" }], null);
    expect(await call("read_note", { note: "сценар" })).toMatchObject({ ok: true, text: "кадр" });
    expect(await call("read_note", { note: "Смета" })).toEqual({ ok: false, error: "страницы «Смета» нет" });
    expect(await call("read_note", {})).toEqual({ ok: false, error: "сейчас не открыта ни одна страница" });
  });
});

describe("search_notes", () => {
  it("matches title or text and lists the first 30", async () => {
    const pages = Array.from({ length: 35 }, (_, i) => ({ title: `Стр ${i}`, text: i % 2 ? "про Монтаж" : "другое" }));
    const { call } = setUp([...pages, { title: "монтажный лист", text: "" }]);
    const out = await call("search_notes", { query: "МОНТАЖ" });
    expect(out).toMatchObject({ ok: true, total: 18 });
    expect(out.shown).toHaveLength(18);
    const all = await call("search_notes", { query: "т" });
    expect(all.total).toBe(36);
    expect(all.shown).toHaveLength(30);
    expect(await call("search_notes", { query: "  " })).toEqual({ ok: false, error: "пустой запрос" });
  });
});

describe("writing pages", () => {
  it("takes a rewrite back with one undo", async () => {
    const { call, text, undoLast, undo } = setUp([{ title: "План", text: "первое\nвторое" }]);
    const out = await call("replace_note", { text: "всё заново" });
    expect(out).toMatchObject({ ok: true, ref: { kind: "page", label: "План" } });
    expect(text(0)).toBe("всё заново");
    expect(undo).toHaveLength(1);
    undoLast();
    expect(text(0)).toBe("первое второе");
  });

  it("appends lines as blocks and undoes the addition alone", async () => {
    const { call, text, undoLast } = setUp([{ title: "План", text: "было" }, { title: "Другая", text: "x" }], 1);
    await call("append_note", { note: "план", text: "раз\nдва" });
    expect(text(0)).toBe("было раз два");
    undoLast();
    expect(text(0)).toBe("было");
  });

  it.each([
    ["replace_note", { text: " " }, "пустой текст — переписывать страницу в пустоту нельзя"],
    ["append_note", { text: "" }, "пустой текст"],
    ["append_note", { text: "x", note: "нет" }, "страницы «нет» нет"],
  ])("%s with %j refuses and records nothing", async (name, args, error) => {
    const { call, undo } = setUp([{ title: "План", text: "было" }]);
    expect(await call(name, args)).toEqual({ ok: false, error });
    expect(undo).toEqual([]);
  });

  it("says which page is missing when none is open", async () => {
    const { call } = setUp([{ title: "План", text: "было" }], null);
    expect((await call("append_note", { text: "x" })).error).toBe("не сказано, в какую страницу писать, и ни одна не открыта");
    expect((await call("replace_note", { text: "x" })).error).toBe("не сказано, какую страницу переписывать, и ни одна не открыта");
  });

  it("creates a page with its text", async () => {
    const { call } = setUp([], null);
    const out = await call("create_note", { title: "Идеи", text: "одна" });
    expect(out).toMatchObject({ ok: true, title: "Идеи", ref: { kind: "page" } });
    expect(await call("create_note", { title: "" })).toEqual({ ok: false, error: "не задано название" });
  });
});

describe("export_note", () => {
  it.each([
    [{ ok: true, path: "/home/u/Документы/План.docx" }, "docx", { path: "/home/u/Документы/План.docx", file: { name: "План.docx", kind: "doc" } }],
    [{ ok: true, path: "C:\\out\\list.md" }, "md", { file: { name: "list.md", kind: "text" } }],
    [{ ok: true, printed: true }, "pdf", { cancelled: false, say: "Открыт диалог печати — скажи человеку выбрать «Сохранить как PDF»" }],
    [{ ok: true, cancelled: true }, "txt", { cancelled: true, say: "Человек закрыл диалог сохранения" }],
  ])("answers %j for %s as %j", async (answer, format, fields) => {
    const exportTo = vi.fn(async () => answer);
    const { call, pages } = setUp([{ title: "План", text: "x" }], 0, exportTo);
    const out = await call("export_note", { format: format.toUpperCase() });
    expect(out).toMatchObject({ ok: true, format, ...fields });
    expect(exportTo).toHaveBeenCalledWith(pages[0]!.id, format, undefined);
  });

  it("exports the model's own text under its title, or the default name", async () => {
    const exportTo = vi.fn(async () => ({ ok: true, cancelled: true }));
    const { call } = setUp([], null, exportTo);
    await call("export_note", { format: "html", text: "# Итог" });
    expect(exportTo).toHaveBeenCalledWith(null, "html", { text: "# Итог", title: "Документ" });
  });

  it.each([
    [{ format: "rtf" }, "формат бывает txt, md, html, docx или pdf"],
    [{ format: "pdf" }, "не сказано, что вывозить: назови страницу или передай текст в `text`"],
  ])("refuses %j", async (args, error) => {
    const exportTo = vi.fn();
    const { call } = setUp([{ title: "План", text: "x" }], null, exportTo);
    expect(await call("export_note", args)).toEqual({ ok: false, error });
    expect(exportTo).not.toHaveBeenCalled();
  });

  it("passes an export failure on", async () => {
    const { call } = setUp([{ title: "План", text: "x" }], 0, async () => ({ ok: false, error: "диск полон" }));
    expect(await call("export_note", { format: "docx" })).toEqual({ ok: false, error: "диск полон" });
  });
});
