import { describe, expect, it } from "vitest";
import { changeRelists, explorerLines, explorerPlaces, foldersBetween, nextFolderName, placeFor, previewRow, shownEntries, type Listing } from "./explorer";
import { keyUnder, pathKey } from "./pathKey";
import type { ProjfsEntry } from "../core/native/projfs";

describe("pathKey", () => {
  it.each([
    ["C:\\Work\\\\Проект\\", "c:\\work\\проект"],
    ["C:/Work//Проект/", "c:\\work\\проект"],
    ["\\\\server\\Share", "\\server\\share"],
    ["/home/u//Work/", "/home/u/Work"],
    ["/", "/"],
    ["//", "/"],
  ])("%s → %s", (path, key) => expect(pathKey(path)).toBe(key));

  it("keeps case and the other separator apart only under a POSIX root", () => {
    expect(pathKey("/Work") === pathKey("/work")).toBe(false);
    expect(pathKey("D:\\Work") === pathKey("d:/WORK")).toBe(true);
    expect(keyUnder(pathKey("/a/bc"), pathKey("/a/b"))).toBe(false);
    expect(keyUnder(pathKey("/a/b/c"), pathKey("/a/b"))).toBe(true);
    expect(keyUnder(pathKey("/a"), "/")).toBe(true);
  });
});

describe("explorer listing", () => {
  it("names the next new folder past taken names, ignoring case", () => {
    expect(nextFolderName("Новая папка", ["Новая папка", "новая папка 2"])).toBe("Новая папка 3");
    expect(nextFolderName("Новая папка", ["файл.txt"])).toBe("Новая папка");
  });

  it("hides dot-names and puts folders first in the locale's order", () => {
    const e = (name: string, dir: boolean) => ({ path: `/p/${name}`, name, dir, link: false, target: null, size: 0, missing: false });
    const shown = shownEntries([e("b.txt", false), e(".qn", true), e("Звук", true), e("a 10.png", false), e("a 9.png", false), e("Аудио", true)]);
    expect(shown.map((x) => x.name)).toEqual(["Аудио", "Звук", "a 9.png", "a 10.png", "b.txt"]);
  });

  it.each([
    ["project", null, true],
    ["project", [], true],
    ["project", ["/home/u/Проект/Холст/a.png"], true],
    ["project", ["/home/u/Проект"], true],
    ["project", ["/home/u/Проект 2/a.png", "/tmp/x"], false],
    ["project", ["/home/u/проект/a.png"], false],
    ["desktop", null, false],
  ] as const)("a change in place %s with %j re-lists: %s", (place, payload, relists) => {
    expect(changeRelists(place, "/home/u/Проект", payload as readonly string[] | null)).toBe(relists);
  });

  it("offers the known places in order and reveals through the longest prefix", () => {
    const places = explorerPlaces("/home/u/Docs/Проект", { storage: "/home/u/store", desktop: null, downloads: "/home/u/Загрузки", home: "/home/u", drives: ["/", "/media/u/USB"] });
    expect(places.map((p) => p.id)).toEqual(["project", "storage", "downloads", "drive:/", "drive:/media/u/USB"]);
    expect(placeFor(places, "/home/u/Docs/Проект/Холст/a.png")?.id).toBe("project");
    expect(placeFor(places, "/home/u/Docs/x.png")?.id).toBe("drive:/");
    expect(foldersBetween("/home/u/Docs/Проект", "/home/u/Docs/Проект/Монтаж/Звук/a.wav")).toEqual([
      "/home/u/Docs/Проект/Монтаж",
      "/home/u/Docs/Проект/Монтаж/Звук",
    ]);
    expect(foldersBetween("/", "/tmp/a")).toEqual(["/tmp"]);
  });
});

describe("previewRow", () => {
  const media = [
    { id: "m1", homeId: "u", name: "a.mp4", extPath: "/w/P/a.mp4", proxy: "/w/P/.proxy/a.mp4" },
    { id: "m2", homeId: "v", name: "b.mp4", extPath: "/w/P/b.mp4" },
  ];
  it.each([
    ["/w/P//a.mp4", { id: "m1" }],
    ["/w/P/b.mp4", { id: "", name: "b.mp4", extPath: "/w/P/b.mp4" }],
    ["/w/P/A.mp4", { id: "", name: "A.mp4" }],
  ])("%s", (path, want) => expect(previewRow(path, media, "u")).toMatchObject(want));
});

describe("explorerLines", () => {
  const entry = (path: string, dir = false): ProjfsEntry => ({ path, name: path.split("/").pop()!, dir, link: false, target: null, size: 0, missing: false });
  const shape = (lines: ReturnType<typeof explorerLines>) => lines.map((l) => ("entry" in l ? `${l.depth}:${l.entry.name}` : `${l.depth}:!${l.unreadable}`));

  it("puts an opened folder's listing under its row, a closed or unlisted one's nowhere, and an unreadable one as a note", () => {
    const listings = new Map<string, Listing>([
      ["/p", [entry("/p/a", true), entry("/p/b", true), entry("/p/c", true), entry("/p/z.txt")]],
      ["/p/a", [entry("/p/a/deep", true), entry("/p/a/1.png")]],
      ["/p/a/deep", [entry("/p/a/deep/2.png")]],
      ["/p/b", [entry("/p/b/hidden.png")]],
      ["/p/c", "error"],
    ]);
    const open = new Set(["/p/a", "/p/a/deep", "/p/c"]);
    expect(shape(explorerLines(listings, open, "/p"))).toEqual(["0:a", "1:deep", "2:2.png", "1:1.png", "0:b", "0:c", "1:!/p/c", "0:z.txt"]);
  });
});
