import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../core/bridge", async (orig) => ({ ...(await orig<typeof import("../core/bridge")>()), invoke: (...a: unknown[]) => invoke(...a) }));

import type { PageRecord } from "../core/model/types";
import { runPageExport } from "./usePageExport";

const page = (content: unknown[], title = "Смета"): PageRecord => ({
  id: "p", title, content: JSON.stringify(content), parentId: null, ownerKind: null, ownerId: null, createdAt: null, updatedAt: null,
});
const text = [{ type: "paragraph", content: [{ type: "text", text: "Итого 5" }] }];

beforeEach(() => invoke.mockReset());

describe("the page view's export", () => {
  it("says a page with only a table is empty and asks nothing", async () => {
    expect(await runPageExport(page([{ type: "table", content: { type: "tableContent", rows: [] } }]), "txt")).toBe("В заметке пусто — выводить нечего");
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ["a written file", "/tmp/Смета.txt", "Готово: /tmp/Смета.txt"],
    ["a cancelled dialog", null, null],
  ])("ends with %s", async (_l, path, message) => {
    invoke.mockImplementation(async (cmd: string) => (cmd === "pick_save_file" ? path : null));
    expect(await runPageExport(page(text), "txt")).toBe(message);
    expect(invoke.mock.calls[0]).toEqual(["pick_save_file", { defaultName: "Смета.txt", ext: "txt" }]);
    if (path) expect(invoke).toHaveBeenCalledWith("write_export_file", { path, content: "Смета\n=====\n\nИтого 5\n" });
  });

  it("reads a failed Word write as «Не вышло: » and the error", async () => {
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "pick_save_file") return "/tmp/Смета.docx";
      if (cmd === "docx_write") throw new Error("Command docx_write not found");
      return null;
    });
    expect(await runPageExport(page(text), "docx")).toBe("Не вышло: Command docx_write not found");
  });
});
