import { describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../../../core/model/defaults";
import type { KestrixDocument } from "../../../core/model/types";
import { createPage } from "../../../core/pages";
import { assistantNotesOps } from "./assistantNotes";

vi.mock("../../../core/export/notesBridge", () => ({
  exportNoteForAssistant: vi.fn(async (_doc: unknown, source: unknown, format: string) => ({ ok: true, path: `/out.${format}`, source })),
}));

function storeWith(content: string) {
  const page = createPage({ title: "План", content });
  let data: KestrixDocument = { ...defaultDocument(), pages: [page] };
  const store = { getState: () => ({ data, persist: (d: KestrixDocument) => void (data = d) }) };
  return { store, page, doc: () => data };
}
const blocksOf = (content: string) => (JSON.parse(content) as { content: { text: string }[] }[]).map((b) => b.content[0]?.text);

describe("the assistant's notes operations", () => {
  it("appends lines as blocks, answers whether the page exists and ignores empty text", () => {
    const { store, page, doc } = storeWith(JSON.stringify([]));
    const ops = assistantNotesOps(store, page.id);
    expect(ops.append(page.id, "раз\nдва")).toBe(true);
    expect(blocksOf(doc().pages[0]!.content)).toEqual(["раз", "два"]);
    const before = doc();
    expect(ops.append(page.id, "  ")).toBe(true);
    expect(doc()).toBe(before);
    expect(ops.append("missing", "x")).toBe(false);
  });

  it("appends plain paragraphs to older markup content", () => {
    const { store, page, doc } = storeWith("<p>старое</p>");
    assistantNotesOps(store, null).append(page.id, "новое");
    expect(doc().pages[0]!.content).toBe("<p>старое</p><p>новое</p>");
  });

  it("replaces the content and creates free pages", () => {
    const { store, page, doc } = storeWith(JSON.stringify([]));
    const ops = assistantNotesOps(store, null);
    expect(ops.replace(page.id, "всё заново")).toBe(true);
    expect(blocksOf(doc().pages[0]!.content)).toEqual(["всё заново"]);
    const made = ops.create("Итоги", "строка") as { id: string; title: string; ownerKind: unknown };
    expect(made).toMatchObject({ title: "Итоги", ownerKind: null });
    expect(doc().pages.map((p) => p.id)).toContain(made.id);
  });

  it("exports a page or a given text, and refuses without either", async () => {
    const { store, page } = storeWith(JSON.stringify([]));
    const ops = assistantNotesOps(store, null);
    expect(await ops.exportTo(page.id, "md")).toMatchObject({ ok: true, source: { pageId: page.id } });
    expect(await ops.exportTo(null, "docx", { text: "текст", title: "Отчёт" })).toMatchObject({ ok: true, source: { text: "текст", title: "Отчёт" } });
    expect(await ops.exportTo(null, "pdf")).toEqual({ ok: false, error: "страницы нет" });
  });
});
