import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../bridge", async (orig) => ({ ...(await orig<typeof import("../bridge")>()), invoke: (...a: unknown[]) => invoke(...a) }));
const printed = vi.hoisted(() => ({ dialog: vi.fn(async () => undefined) }));
vi.mock("./pageOutputs", async (orig) => ({ ...(await orig<typeof import("./pageOutputs")>()), printViaDialog: printed.dialog }));

import { defaultDocument } from "../model/defaults";
import type { KestrixDocument } from "../model/types";
import { exportNoteForAssistant } from "./notesBridge";

const doc = (): KestrixDocument => ({
  ...defaultDocument(),
  pages: [
    { id: "p", title: "План", content: JSON.stringify([{ type: "paragraph", content: [{ type: "text", text: "Снять *крупно*" }] }]), parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null },
    { id: "t", title: "", content: JSON.stringify([{ type: "table", content: { rows: [] } }]), parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null },
  ],
});

/** Answers commands by name; anything else fails as an unknown command would. */
const answer = (by: Record<string, unknown>) =>
  invoke.mockImplementation(async (cmd: string) => {
    if (!(cmd in by)) throw new Error(`Command ${cmd} not found`);
    const v = by[cmd];
    if (v instanceof Error) throw v;
    return v;
  });

beforeEach(() => {
  invoke.mockReset();
  printed.dialog.mockClear();
});

describe("the assistant's notes bridge", () => {
  it.each([
    ["a missing page", { pageId: "nope" }, "страницы нет"],
    ["a page without rows", { pageId: "t" }, "в заметке пусто — выводить нечего"],
    ["a blank text", { text: " \n\n " }, "текст пуст — выводить нечего"],
  ])("refuses %s", async (_l, source, error) => {
    expect(await exportNoteForAssistant(doc(), source, "md")).toEqual({ ok: false, error });
    expect(invoke).not.toHaveBeenCalled();
  });

  it("writes Markdown of a page through the save dialog, with the page's title as the name", async () => {
    answer({ pick_save_file: "/tmp/План.md", write_export_file: null });
    expect(await exportNoteForAssistant(doc(), { pageId: "p" }, "md")).toEqual({ ok: true, path: "/tmp/План.md" });
    expect(invoke).toHaveBeenCalledWith("pick_save_file", { defaultName: "План.md", ext: "md" });
    expect(invoke).toHaveBeenCalledWith("write_export_file", { path: "/tmp/План.md", content: "# План\n\nСнять \\*крупно\\*\n" });
  });

  it("names a text «Документ», treats an unknown format as text and reports a cancelled dialog", async () => {
    answer({ pick_save_file: null });
    expect(await exportNoteForAssistant(doc(), { text: "# Итог" }, "rtf")).toEqual({ ok: true, cancelled: true });
    expect(invoke).toHaveBeenCalledWith("pick_save_file", { defaultName: "Документ.txt", ext: "txt" });
  });

  it("prints a PDF file, and falls back to the print dialog while the printer is missing", async () => {
    answer({ print_html_to_pdf: "/exports/План.pdf" });
    expect(await exportNoteForAssistant(doc(), { pageId: "p" }, "pdf")).toEqual({ ok: true, path: "/exports/План.pdf" });
    expect(invoke.mock.calls[0]![1]).toMatchObject({ name: "План" });
    answer({});
    expect(await exportNoteForAssistant(doc(), { pageId: "p" }, "pdf")).toEqual({ ok: true, printed: true });
    expect(printed.dialog).toHaveBeenCalledOnce();
  });

  it("gives a failed write as its error text", async () => {
    answer({ pick_save_file: "/x/a.docx", docx_write: new Error("Command docx_write not found") });
    expect(await exportNoteForAssistant(doc(), { pageId: "p" }, "docx")).toEqual({ ok: false, error: "Command docx_write not found" });
  });
});
