// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../../core/model/normalize";
import type { KestrixDocument } from "../../core/model/types";

const invoke = vi.fn();
const progress: ((e: { payload: unknown }) => void)[] = [];
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: vi.fn(),
  invokeForText: vi.fn(),
  invokeWithText: vi.fn(),
  invokeWithTexts: vi.fn(),
  listen: async (_name: string, h: (e: { payload: unknown }) => void) => {
    progress.push(h);
    return () => undefined;
  },
}));

const { exportFolderName, uniqueNames, markerText, failedListText, planExport, weighExport, runExport, timeLeftText, sizeText } = await import("./exportWork");
const { inspectExport, mergeManage, freeFolderNames, rewriteHubRefs } = await import("./bringIn");
const { collectPlan } = await import("./collect");

beforeEach(() => invoke.mockReset());

describe("exportFolderName", () => {
  it.each([
    // Windows device names are judged and mended before the first dot.
    ["CON", "CON_"],
    ["lpt9", "lpt9_"],
    ["con.txt", "con_.txt"],
    ["Aux .final", "Aux _.final"],
    ["com\u00B2.a.b", "com\u00B2_.a.b"],
    ["nulls.txt", "nulls.txt"],
    ["...", "Проект"],
    ["a/b:c", "a b c"],
    ["  Клип \t\n финал.  ", "Клип финал"],
    ["x".repeat(100), "x".repeat(80)],
    [`${"y".repeat(79)}.z`, "y".repeat(79)],
  ])("%j → %j", (name, want) => expect(exportFolderName(name)).toBe(want));

  it("makes names unique ignoring case", () => {
    expect(uniqueNames(["Эскиз", "эскиз", "ЭСКИЗ", "Эскиз (2)"])).toEqual(["Эскиз", "эскиз (2)", "ЭСКИЗ (3)", "Эскиз (2) (2)"]);
  });
});

describe("the marker and the failure list", () => {
  it("are written line by line with CR LF", () => {
    expect(markerText("2026-01-02T03:04:05.000Z")).toBe(
      "ЭКСПОРТ НЕ ЗАВЕРШЁН\r\n\r\nНачат: 2026-01-02T03:04:05.000Z\r\n\r\n" +
        "Этот файл лежит здесь, пока копирование идёт, и убирается, когда оно удачно кончилось. Он есть — значит папка неполная: часть файлов не скопировалась, и принимать её как целую нельзя.\r\n\r\n" +
        "Что делать: запустите вывоз в эту же папку ещё раз. Уже скопированное копироваться не будет.\r\n\r\n",
    );
    expect(failedListText("T", [{ src: "/a/b.mov", why: "Permission denied (os error 13)" }])).toBe(
      "НЕ СКОПИРОВАЛОСЬ\r\n\r\nВывоз от T\r\nФайлов: 1\r\n\r\n/a/b.mov\r\n    Permission denied (os error 13)\r\n\r\n" +
        "Остальное скопировано. Повторный вывоз в эту же папку попробует их снова.\r\n\r\n",
    );
  });
});

const doc = (): KestrixDocument =>
  ({
    ...normalizeDocument({}),
    tasks: [{ id: "mt1", title: "Манаж" }],
    units: [
      { id: "u1", name: "Эскиз", root: "/w/Эскиз", at: "A", editedAt: "E", areas: { notes: true, canvas: true, edit: false, three: true, review: true } },
      { id: "u2", name: "эскиз", root: "/w/other", at: "B", areas: {} },
      { id: "u3", name: "Без папки", root: null },
    ],
  }) as KestrixDocument;

describe("planExport", () => {
  it("writes the hub and the manifest in their member order, with refs per level", () => {
    const saves = planExport(doc(), { level: "saves", collect: true, at: "T", app: "QN Veduzade 1.0" });
    expect(Object.keys(saves.hub)).toEqual(["v", "kind", "id", "at", "editedAt", "refs", "manage", "layout"]);
    expect(Object.keys(saves.manifest)).toEqual(["v", "kind", "at", "app", "level", "collect", "projects", "skipped"]);
    expect(saves.folders.map((f) => f.folder)).toEqual(["Эскиз", "эскиз (2)"]);
    expect((saves.hub.refs as unknown[])[0]).toEqual({ id: "u1", name: "Эскиз", path: "projects/Эскиз", at: "A", openedAt: "E", areas: ["notes", "canvas", "review", "three"], ask: null });
    expect(saves.manifest.skipped).toEqual([{ id: "u3", name: "Без папки" }]);
    expect(saves.manifest.collect).toBe(true);
    const manage = planExport(doc(), { level: "manage", collect: true, at: "T", app: "x" });
    expect(manage.folders).toEqual([]);
    expect(manage.manifest.collect).toBe(false);
    expect((manage.hub.refs as { path: string }[]).map((r) => r.path)).toEqual(["/w/Эскиз", "/w/other"]);
  });
});

describe("weighExport", () => {
  it("estimates 64 KiB per save file, names empty folders and keeps the 5 % margin", async () => {
    invoke.mockImplementation(async (cmd: string, args: { dir?: string }) => {
      if (cmd === "export_list") return args.dir === "/w/Эскиз" ? ["Эскиз.qnd", "old.QNPROJECT", "Холст/x.qnd", "a.png"] : [];
      if (cmd === "disk_free") return 137_000;
      return null;
    });
    const w = await weighExport(doc(), { level: "saves", collect: false, root: "/out" });
    expect([w.tasks, w.withFolder, w.files, w.bytes, w.missing, w.enough]).toEqual([3, 2, 2, 131_072, ["/w/other"], false]);
  });
});

describe("runExport", () => {
  it("writes the marker first, copies only work files and removes the marker at the end", async () => {
    const calls: string[] = [];
    invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
      calls.push(`${cmd}:${String(args?.rel ?? "")}`);
      if (cmd === "export_list") return args?.dir === "/w/Эскиз" ? ["Эскиз.qnd", "a.png"] : [];
      if (cmd === "export_copy") return { copied: 1, skipped: 0, bytes: 10, failed: [], cancelled: false };
      return null;
    });
    const run = runExport(doc(), { level: "saves", collect: false, root: "/out", app: "x" });
    expect(run.job).toMatch(/^export:[0-9a-z]+$/);
    const r = await run.promise;
    expect(r.items).toBe(1);
    expect(calls[0]).toBe("export_write:ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt");
    expect(calls.at(-1)).toBe("export_unlink:ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt");
    const copy = invoke.mock.calls.find((c) => c[0] === "export_copy")!;
    expect(copy[1].items).toEqual([{ src: "/w/Эскиз/Эскиз.qnd", dst: "/out/projects/Эскиз/Эскиз.qnd" }]);
  });

  it("keeps the marker after a cancel and lists the failures", async () => {
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "export_list") return ["x.qnd"];
      if (cmd === "export_copy") return { copied: 0, skipped: 0, bytes: 0, failed: [{ src: "/w/Эскиз/x.qnd", why: "нет" }], cancelled: true };
      return null;
    });
    await runExport(doc(), { level: "saves", collect: false, root: "/out", app: "x" }).promise;
    const writes = invoke.mock.calls.filter((c) => c[0] === "export_write").map((c) => c[1].rel);
    expect(writes).toContain("не-скопировано.txt");
    expect(invoke.mock.calls.some((c) => c[0] === "export_unlink" && c[1].rel === "ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt")).toBe(false);
  });
});

describe("progress texts", () => {
  it.each<[number, number, number, string | null]>([
    [1000, 2, 10, null],
    [3000, 3, 10, "осталось ~7 с"],
    [60_000, 3, 10, "осталось ~2 мин"],
    [3_000_000, 3, 10, "осталось ~1.9 ч"],
  ])("%i ms for %i of %i", (ms, done, total, want) => expect(timeLeftText(ms, done, total)).toBe(want));

  it.each([
    [0, "0"],
    [10, "1 МБ"],
    [1024 * 1024 * 1024 * 1.5, "1.5 ГБ"],
    [1024 ** 4 * 2, "2.00 ТБ"],
  ])("%i bytes read %j", (bytes, want) => expect(sizeText(bytes)).toBe(want));
});

describe("inspectExport", () => {
  const listing = (paths: string[], manifest: unknown = null) =>
    invoke.mockImplementation(async (cmd: string) => {
      if (cmd === "export_list") return paths;
      if (cmd === "export_read") return manifest === null ? null : JSON.stringify(manifest);
      if (cmd === "hub_read") return '{"v":1,"kind":"qn-hub","refs":[]}';
      return null;
    });
  it.each<[string, string[], unknown, string]>([
    ["a marker", ["hub.qnhub", "ЭКСПОРТ-НЕ-ЗАВЕРШЁН.txt", "projects/A/A.qnd"], null, "partial"],
    ["no hub", ["export.json", "projects/A/A.qnd"], null, "none"],
    ["no work file", ["hub.qnhub", "export.json", "projects/A/a.png"], null, "manage"],
    ["a manifest saying no collect", ["hub.qnhub", "export.json", "projects/A/A.qnd", "projects/A/media/x.png"], { collect: false }, "saves"],
    ["a manifest saying collect", ["hub.qnhub", "export.json", "projects/A/A.qnd"], { collect: true }, "collect"],
    ["media without a manifest", ["hub.qnhub", "projects/A/A.qnd", "projects/A/media/x.png"], null, "collect"],
  ])("%s", async (_, paths, manifest, kind) => {
    listing(paths, manifest);
    const r = await inspectExport("/in");
    expect(r.kind).toBe(kind);
  });

  it("names each task folder once and counts the files", async () => {
    listing(["hub.qnhub", "projects/A/A.qnd", "projects/A/B.qnd", "projects/B (2)/x.qnd"]);
    const r = await inspectExport("/in");
    expect([r.projects, r.files, r.hub?.kind]).toEqual([["A", "B (2)"], 4, "qn-hub"]);
  });
});

describe("mergeManage", () => {
  it("appends only records with new ids and counts the refs of unknown tasks", () => {
    const d = { ...normalizeDocument({}), projects: [{ id: "p1", name: "old" }], tasks: [{ id: "t1" }], units: [{ id: "u1" }] } as KestrixDocument;
    const hub = {
      refs: [{ id: "u1" }, { id: "u9" }, { id: "u8" }],
      manage: { projects: [{ id: "p1", name: "new" }, { id: "p2" }], tasks: [{ id: "t1" }, { id: "t2" }], people: [{ id: "x" }] },
    };
    const r = mergeManage(d, hub);
    expect(r.doc.projects).toEqual([{ id: "p1", name: "old" }, { id: "p2" }]);
    expect(r.doc.tasks.map((x) => x.id)).toEqual(["t1", "t2"]);
    expect(r.doc.people).toEqual([{ id: "x" }]);
    expect(r.newTasks).toBe(2);
  });

  it("numbers task folders whose names are taken at the destination", () => {
    expect(freeFolderNames(["Эскиз", "Клип", "клип"], ["эскиз", "Other"])).toEqual(["Эскиз (2)", "Клип", "клип (2)"]);
  });

  it("points the hub refs of placed folders at their new places and leaves the others", () => {
    const hub = { refs: [{ id: "u1", path: "projects/Эскиз" }, { id: "u2", path: "/elsewhere/Клип" }, { id: "u3", path: "projects/Нет" }] };
    const placed = [{ folder: "Эскиз", name: "Эскиз (2)", path: "/root/Эскиз (2)" }];
    expect((rewriteHubRefs(hub, placed).refs as { path: string }[]).map((r) => r.path)).toEqual(["/root/Эскиз (2)", "/elsewhere/Клип", "projects/Нет"]);
  });
});

describe("collectPlan", () => {
  it("puts a used file from outside the task folder under «Исходники/…» with a free name and marks it a link", () => {
    const d = {
      ...normalizeDocument({}),
      units: [
        {
          id: "u1",
          name: "Эскиз",
          root: "/w/Эскиз",
          tabs: [{ id: "e1", type: "edit", content: JSON.stringify({ sources: [{ mediaId: "m1" }, { mediaId: "m2" }] }) }],
          items: [
            { id: "i1", kind: "file", media: "m1", name: "a/b.mp4" },
            { id: "i2", kind: "file", media: "m2", name: "in.mp4" },
            { id: "i3", kind: "file", media: "m3", name: "unused.mp4" },
          ],
        },
      ],
      media: [
        { id: "m1", name: "a/b.mp4", extPath: "/elsewhere/a/b.mp4", type: "video/mp4" },
        { id: "m2", name: "in.mp4", extPath: "/w/Эскиз/Исходники/Видео/a_b.mp4" },
        { id: "m3", name: "unused.mp4", extPath: "/w/u.mp4" },
      ],
    } as unknown as KestrixDocument;
    const plan = collectPlan(d, d.units[0]!, { scope: "used" }, {});
    expect(plan.files).toEqual([
      { id: "m2", name: "in.mp4", src: "/w/Эскиз/Исходники/Видео/a_b.mp4", rel: "Исходники/Видео/a_b.mp4", link: false },
      { id: "m1", name: "a/b.mp4", src: "/elsewhere/a/b.mp4", rel: "Исходники/Видео/a_b (2).mp4", link: true },
    ]);
    expect(plan.missing).toEqual([]);
  });
});
