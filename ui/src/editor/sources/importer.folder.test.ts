import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { Rec } from "../../core/model/types";
import { appStore } from "../../core/store/appStore";

// The import answers no row: every file failed, and the import's own notice said why.
const importToProject = vi.fn(async (_obj: Rec, _req: unknown): Promise<Rec[]> => []);
vi.mock("../../files", async (orig) => ({ ...(await orig<typeof import("../../files")>()), importToProject: (obj: Rec, req: unknown) => importToProject(obj, req) }));
vi.mock("./sourceOf", () => ({ existingSource: () => undefined, importableKind: () => false, makeSource: async () => null, rehomeRow: () => undefined }));
const toast = vi.fn();
vi.mock("../../frame", async (orig) => ({ ...(await orig<typeof import("../../frame")>()), toast: (m: string) => toast(m) }));

const { importPaths } = await import("./importer");
const { openEditorPage, resetEditorPagesForTests } = await import("../editorPages");
const { jobCards, resetJobCardsForTests } = await import("./jobs");

const NO_FOLDER = "у проекта нет папки на диске";
const page = () => openEditorPage("w1:e1", JSON.stringify({ v: 3, timelines: [], sources: [] }), () => undefined);
const withUnit = (unit: Rec) => appStore.setState({ data: { ...normalizeDocument({}), units: [unit] } });

describe("the editor's import and the work's folder", () => {
  beforeEach(() => resetJobCardsForTests());
  afterEach(() => {
    resetEditorPagesForTests();
    importToProject.mockReset().mockResolvedValue([]);
    toast.mockReset();
  });

  it("does not say the folder is missing when the work has one and its files failed", async () => {
    withUnit({ id: "w1", name: "Ролик", root: "/w/Ролик" });
    await importPaths(page(), ["/far/a.mp4"]);
    await importPaths(page(), ["/far/a.mp4", "/far/b.mp4"]);
    expect(toast.mock.calls.flat()).not.toContain(NO_FOLDER);
    expect(jobCards().map((c) => c.error)).not.toContain(NO_FOLDER);
  });

  it("says it for a work without a folder, and its card goes once an import takes files in", async () => {
    withUnit({ id: "w1", name: "Ролик" });
    await importPaths(page(), ["/far/a.mp4", "/far/b.mp4"]);
    expect(jobCards().map((c) => c.error)).toEqual([NO_FOLDER]);
    withUnit({ id: "w1", name: "Ролик", root: "/w/Ролик" });
    importToProject.mockResolvedValue([{ id: "m1", name: "a.mp4" }]);
    await importPaths(page(), ["/far/a.mp4", "/far/b.mp4"]);
    expect(jobCards().filter((c) => c.error !== null)).toEqual([]);
  });
});
