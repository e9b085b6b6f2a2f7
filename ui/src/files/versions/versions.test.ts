// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument } from "../../core/model/types";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: vi.fn(),
  invokeForText: vi.fn(),
  invokeWithText: vi.fn(),
  invokeWithTexts: vi.fn(),
  listen: async () => () => undefined,
}));

const { nextVersionName, versionFileName, listVersions } = await import("./versionNames");
const { refuseNewerProjectFile, buildProjectFile, projectFileText } = await import("./projectFile");
const { saveNamedVersion, saveUnitVersion } = await import("./versions");

beforeEach(() => invoke.mockReset());

describe("nextVersionName", () => {
  it.each<[string[], string, string | null, string]>([
    [["Версия 1", "Версия 3"], "", null, "Версия 4"],
    [["final"], "", null, "Версия 2"],
    [[], "", null, "Версия 1"],
    [["Проект — Версия 1", "Проект — Версия 2"], "Проект", null, "Версия 3"],
    [["эскиз — версия 1"], "Эскиз", "Версия 2", "Версия 3"],
    [["Версия 1", "версия 1 "], "", "ВЕРСИЯ 1", "Версия 2"],
  ])("%j of %j (current %j) gives %j", (names, work, current, want) => {
    expect(nextVersionName(names, work, current)).toBe(want);
  });
});

describe("version file names", () => {
  it.each<[string, string, "qnproj" | "qnd", string]>([
    ["Клип", "12:30 a/b", "qnproj", "Клип — 12_30 a_b.qnproj"],
    ['A*?<>|"\\', "v", "qnd", "A_______ — v.qnd"],
    ["  ", "  ", "qnd", "Версия — Версия.qnd"],
    ["", "", "qnproj", "Проект — Версия.qnproj"],
  ])("%j and %j", (work, version, ext, want) => expect(versionFileName(work, version, ext)).toBe(want));
});

describe("the newer-file guard", () => {
  it.each<[string, string | null]>([
    ['{"kind":"qn-project","v":2}', "файл проекта сохранён более новой версией"],
    ['{"kind":"qn-project"}', null],
    ['{"kind":"qn-project","v":"7"}', null],
    ['{"kind":"other","v":5}', null],
    ["not json", null],
  ])("%s", async (body, refused) => {
    const run = refuseNewerProjectFile("/p.qnproj", async () => body);
    if (refused) await expect(run).rejects.toThrow(refused);
    else await expect(run).resolves.toBeUndefined();
  });

  it("lets a write go on when the file cannot be read", async () => {
    await expect(refuseNewerProjectFile("/none.qnproj", async () => Promise.reject(new Error("No such file")))).resolves.toBeUndefined();
  });
});

const task = (over: Record<string, unknown> = {}) => ({
  id: "t1",
  title: "Клип",
  originalPath: "/work/Клип",
  tabs: [
    { id: "e1", type: "edit", content: JSON.stringify({ sources: [{ mediaId: "m1" }], items: [{ deep: ["library://m2"] }] }) },
    { id: "n1", type: "text", content: "x" },
  ],
  ...over,
});

function docWith(t: Record<string, unknown>): KestrixDocument {
  return {
    ...normalizeDocument({}),
    tasks: [t],
    media: [
      { id: "m1", name: "a.mp4", extPath: "/work/Клип/Монтаж/a.mp4", type: "video" },
      { id: "m2", name: "b.png", extPath: "/elsewhere/b.png" },
      { id: "m3", name: "unused.png", extPath: "/work/Клип/u.png" },
    ],
  } as KestrixDocument;
}

describe("the project file", () => {
  it("keeps its members in order, records files under the root by rel with / and others by path", async () => {
    const doc = docWith(task());
    const file = await buildProjectFile(doc, [doc.tasks[0]!], "Клип", "/work/Клип", { version: "v1", savedAt: "2026-01-01T00:00:00.000Z" });
    expect(Object.keys(file)).toEqual(["v", "kind", "name", "savedAt", "root", "media", "objects", "version"]);
    expect(file.media).toEqual([
      { id: "m1", name: "a.mp4", ownerId: null, type: "video", path: null, rel: "Монтаж/a.mp4" },
      { id: "m2", name: "b.png", ownerId: null, type: null, path: "/elsewhere/b.png", rel: null },
    ]);
    expect((file.objects as { tabs: unknown[] }[])[0]!.tabs).toHaveLength(1);
    expect(projectFileText(file)).toMatch(/^\{\n {2}"v": 1,\n {2}"kind": "qn-project",/);
  });
});

const store = (doc: KestrixDocument) => {
  let current = doc;
  return { getDoc: () => current, persist: (d: KestrixDocument) => void (current = d) };
};

describe("saving versions", () => {
  it("writes the object's version with _ in its file name and keeps the name's text", async () => {
    invoke.mockImplementation(async (cmd: string) => (cmd === "projfs_read_save" ? Promise.reject(new Error("missing")) : null));
    const s = store(docWith(task()));
    const v = await saveNamedVersion(s, "t1", "12:30 a/b");
    expect(v).toEqual({ name: "12:30 a/b", path: "/work/Клип/Сохранения/Клип — 12_30 a_b.qnproj" });
    expect(invoke).toHaveBeenCalledWith("projfs_mkdir", { path: "/work/Клип/Сохранения" });
    const write = invoke.mock.calls.find((c) => c[0] === "write_export_file")!;
    expect(write[1].path).toBe(v.path);
    expect(JSON.parse(write[1].content).version).toBe("12:30 a/b");
    expect(s.getDoc().tasks[0]!.saveVersion).toEqual(v);
  });

  it("neither writes over a newer project file nor changes the current version", async () => {
    invoke.mockImplementation(async (cmd: string) => (cmd === "projfs_read_save" ? '{"kind":"qn-project","v":2}' : null));
    const s = store(docWith(task()));
    await expect(saveNamedVersion(s, "t1", "Версия 3")).rejects.toThrow("более новой версией");
    expect(invoke.mock.calls.some((c) => c[0] === "write_export_file")).toBe(false);
    expect(s.getDoc().tasks[0]!.saveVersion ?? null).toBeNull();
  });

  it("refuses an object without a folder", async () => {
    const s = store(docWith(task({ originalPath: null })));
    await expect(saveNamedVersion(s, "t1", "x")).rejects.toThrow("у проекта нет папки на диске");
  });

  it("writes a unit version through the work-file command into its saves folder", async () => {
    invoke.mockResolvedValue(null);
    const doc = { ...normalizeDocument({}), units: [{ id: "u1", name: "Эскиз", root: "/w/Эскиз", file: "/w/Эскиз/Эскиз.qnd", tabs: [] }] } as KestrixDocument;
    const s = store(doc);
    const v = await saveUnitVersion(s, "u1", "a:b");
    expect(v.path).toBe("/w/Эскиз/Сохранения/Эскиз — a_b.qnd");
    expect(invoke.mock.calls.find((c) => c[0] === "qnproject_write")?.[1].path).toBe(v.path);
    expect(s.getDoc().units[0]!.saveVersion).toEqual({ name: "a:b", path: v.path });
  });

  it("refuses an asleep unit instead of writing an empty version", async () => {
    const doc = { ...normalizeDocument({}), units: [{ id: "u1", name: "Эскиз", root: "/w/Эскиз", file: "/w/Эскиз/Эскиз.qnd", asleep: true, tabs: [] }] } as KestrixDocument;
    await expect(saveUnitVersion(store(doc), "u1", "x")).rejects.toThrow("Задача выгружена из памяти");
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("listVersions", () => {
  it("keeps the project files of the saves folder, any case, and gives none when the listing fails", async () => {
    invoke.mockResolvedValueOnce([
      { path: "/w/Сохранения/Клип — Версия 1.QNPROJ", dir: false },
      { path: "/w/Сохранения/old.qnd", dir: false },
      { path: "/w/Сохранения/sub.qnproj", dir: true },
    ]);
    expect(await listVersions("/w/")).toEqual([{ path: "/w/Сохранения/Клип — Версия 1.QNPROJ", name: "Клип — Версия 1" }]);
    expect(invoke).toHaveBeenCalledWith("projfs_scan", { dir: "/w/Сохранения" });
    invoke.mockRejectedValueOnce(new Error("gone"));
    expect(await listVersions("/w")).toEqual([]);
  });
});
