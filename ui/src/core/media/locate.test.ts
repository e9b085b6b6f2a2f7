// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../model/types";

const invoke = vi.fn();
vi.mock("../bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

const { checkReplacement, locateFile, missingMedia, moveHeads, relinkPlan } = await import("./locate");

/** A disk of the given files with their sizes; every existence check is counted. */
function disk(files: Record<string, number>, relinked: Record<string, string> = {}) {
  invoke.mockReset();
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "paths_exist") return (args.paths as string[]).map((p) => p in files);
    if (cmd === "projfs_stamp") return (args.path as string) in files ? `${files[args.path as string]}-17` : null;
    if (cmd === "projfs_relink_folder") return (args.oldPaths as string[]).map((old) => ({ old, new: relinked[old] ?? null }));
    return null;
  });
}
const calls = (cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd);

beforeEach(() => disk({}));

describe("moveHeads", () => {
  it.each([
    ["D:\\Work\\Film\\clips\\a.mov", "E:\\Film\\clips\\a.mov", { from: "D:\\Work", to: "E:", posix: false }],
    ["/mnt/old/Film/a.mov", "/media/x/Film/a.mov", { from: "/mnt/old", to: "/media/x", posix: true }],
    // Under a "/" root names compare exactly: "film" is not "Film".
    ["/mnt/old/Film/a.mov", "/media/film/a.mov", { from: "/mnt/old/Film", to: "/media/film", posix: true }],
    ["D:\\Work\\FILM\\a.mov", "E:\\film\\a.mov", { from: "D:\\Work", to: "E:", posix: false }],
    ["/a/x.mov", "/b/y.mov", null],
    ["/x.mov", "/x.mov", null],
  ])("%s → %s", (from, to, want) => {
    expect(moveHeads(from, to)).toEqual(want);
  });
});

describe("relinkPlan", () => {
  it("finds the other clips of a project moved to another disk with one existence check", async () => {
    disk({ "E:\\Film\\clips\\b.mov": 1, "E:\\Film\\sound\\c.wav": 1 });
    const row = { id: "a", extPath: "D:\\Work\\Film\\clips\\a.mov" };
    const others = [
      { id: "b", extPath: "D:\\Work\\Film\\clips\\b.mov" },
      { id: "c", extPath: "D:\\Work\\Film\\sound\\c.wav" },
      { id: "d", extPath: "D:\\Other\\d.mov" },
    ];
    const plan = await relinkPlan(row, "E:\\Film\\clips\\a.mov", others);
    expect(plan).toEqual({ patch: { b: "E:\\Film\\clips\\b.mov", c: "E:\\Film\\sound\\c.wav" }, found: 2, total: 3 });
    expect(calls("paths_exist")).toHaveLength(1);
    expect(calls("projfs_relink_folder")).toEqual([
      ["projfs_relink_folder", { oldPaths: ["D:\\Other\\d.mov"], newDir: "E:\\Film\\clips" }],
    ]);
  });

  it("takes what the folder search finds for rows outside the old tree", async () => {
    disk({}, { "/old/x/d.mov": "/new/deep/d.mov" });
    const plan = await relinkPlan({ id: "a", extPath: "/old/x/a.mov" }, "/new/a.mov", [{ id: "d", extPath: "/old/x/d.mov" }]);
    expect(plan).toEqual({ patch: { d: "/new/deep/d.mov" }, found: 1, total: 1 });
  });
});

describe("missingMedia", () => {
  it("counts marked rows without asking and checks the rest at once", async () => {
    disk({ "/a": 1 });
    const rows: Rec[] = [
      { id: "g", extPath: "/a", gone: true },
      { id: "m", copyErr: "missing" },
      { id: "here", extPath: "/a" },
      { id: "away", extPath: "/b" },
      { id: "lib", ownerId: "o", name: "n" },
    ];
    expect([...(await missingMedia(rows))].sort()).toEqual(["away", "g", "m"]);
    expect(calls("paths_exist")).toEqual([["paths_exist", { paths: ["/a", "/b"] }]]);
  });

  it("a failed check adds nothing", async () => {
    invoke.mockRejectedValue("io");
    expect([...(await missingMedia([{ id: "x", extPath: "/b" }]))]).toEqual([]);
  });
});

describe("checkReplacement", () => {
  it.each([
    [{ name: "Clip.MOV", size: 10 }, "/n/clip.mov", 10, { ok: false, name: false, size: true }],
    [{ name: "clip.mov", size: 10 }, "/n/clip.mov", 11, { ok: false, name: true, size: false }],
    [{ extPath: "D:\\x\\Clip.MOV" }, "E:\\clip.mov", 99, { ok: true, name: true, size: true }],
    [{ name: "clip.mov", size: 10 }, "/n/clip.mov", 10, { ok: true, name: true, size: true }],
  ])("%j with %s", async (row, path, size, want) => {
    disk({ [path]: size });
    expect(await checkReplacement(row, path)).toEqual(want);
  });
});

describe("locateFile", () => {
  function host(picked: string | null, answer: boolean) {
    const media: Rec[] = [
      { id: "a", name: "a.mov", size: 5, extPath: "/old/Film/a.mov", gone: true },
      { id: "b", name: "b.mov", extPath: "/old/Film/b.mov", copyErr: "missing", copyTo: "/w" },
    ];
    const log = { confirm: [] as string[], commit: [] as [Rec[], string][], notes: [] as string[], recopy: [] as string[][] };
    return {
      log,
      media,
      h: {
        pickFile: vi.fn(async () => picked),
        confirm: async (m: string) => (log.confirm.push(m), answer),
        media: () => media,
        commit: async (m: Rec[], label: string) => void log.commit.push([m, label]),
        recopy: (ids: string[]) => void log.recopy.push(ids),
        notify: (m: string) => void log.notes.push(m),
      },
    };
  }

  it("a file of another name asks with both names; declining changes nothing", async () => {
    disk({ "/new/Film/z.mov": 5 });
    const { h, log } = host("/new/Film/z.mov", false);
    expect(await locateFile(h, h.media()[0]!, [])).toBe(false);
    expect(log.confirm).toEqual(["Имя другое: «z.mov» вместо «a.mov». Точно этот файл?"]);
    expect(log.commit).toEqual([]);
  });

  it("places the chosen row and the other missing ones under one undo step", async () => {
    disk({ "/new/Film/a.mov": 5, "/new/Film/b.mov": 7 });
    const { h, log } = host("/new/Film/a.mov", false);
    expect(await locateFile(h, h.media()[0]!, h.media())).toBe(true);
    expect(h.pickFile).toHaveBeenCalledWith("Где теперь «a.mov»?", [
      { name: "MOV", extensions: ["mov", "MOV"] },
      { name: "Все файлы", extensions: ["*"] },
    ]);
    const [rows, label] = log.commit[0]!;
    expect(label).toBe("указать файлы (2)");
    expect(rows).toEqual([
      { id: "a", name: "a.mov", size: 5, extPath: "/new/Film/a.mov" },
      { id: "b", name: "b.mov", extPath: "/new/Film/b.mov", copyTo: "/w" },
    ]);
    expect(log.recopy).toEqual([["b"]]);
    expect(log.notes).toEqual(["Файл на месте. Найдено ещё 1 из 1 пропавших."]);
  });

  it("a dismissed dialog ends it", async () => {
    const { h, log } = host(null, true);
    expect(await locateFile(h, h.media()[0]!, [])).toBe(false);
    expect(log.commit).toEqual([]);
  });
});
