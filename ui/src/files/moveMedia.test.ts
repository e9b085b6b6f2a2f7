// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, Rec } from "../core/model/types";

// The work of task "t" is project "p1", whose folder is /root/Ролик; a stored attachment lies right in it.
const moves: { src: string; dir: string }[] = [];
const renames: { path: string; name: string }[] = [];
// The files on disk besides the picture: the side files the stamp finds.
let onDisk = new Set<string>();
let moveAnswer: (src: string, dir: string) => string = (src, dir) => `${dir}/${src.slice(src.lastIndexOf("/") + 1)}`;
const invoke = vi.fn(async (cmd: string, args: Record<string, string>) => {
  if (cmd === "ensure_folder" || cmd === "get_folder_path") return "/root/Ролик";
  if (cmd === "projfs_stamp") return onDisk.has(args.path!) ? "120-1700000000000" : null;
  if (cmd === "projfs_rename") {
    renames.push({ path: args.path!, name: args.name! });
    return `${args.path!.slice(0, args.path!.lastIndexOf("/"))}/${args.name}`;
  }
  if (cmd === "projfs_move_file") {
    moves.push({ src: args.src!, dir: args.dir! });
    return moveAnswer(args.src!, args.dir!);
  }
  return null;
});
vi.mock("../core/bridge", () => ({ invoke: (cmd: string, args: Record<string, string>) => invoke(cmd, args), listen: async () => () => undefined }));

const { moveMediaInto } = await import("./moveMedia");
const { libraryEntry } = await import("../core/media/refs");

const task: Rec = { id: "t", projectId: "p1" };
const PICTURES = ["Исходники", "Картинки"] as const;

function storeOf(media: Rec[]) {
  const box = { doc: { ...defaultDocument(), projects: [{ id: "p1", name: "Ролик", parentId: null }], tasks: [task], media } as KestrixDocument };
  return { box, store: { doc: () => box.doc, save: (change: (d: KestrixDocument) => KestrixDocument) => void (box.doc = change(box.doc)) } };
}

beforeEach(() => {
  moves.length = 0;
  renames.length = 0;
  invoke.mockClear();
  onDisk = new Set();
  moveAnswer = (src, dir) => `${dir}/${src.slice(src.lastIndexOf("/") + 1)}`;
});

describe("moving a library item's file into a folder of the work", () => {
  it.each([
    ["a stored attachment, found in its owner's folder", { ownerId: "p1", name: "gen-1.png" }, "/root/Ролик/gen-1.png"],
    ["a copy already under the work's folder", { extPath: "/root/Ролик/Генерации/gen-1.png" }, "/root/Ролик/Генерации/gen-1.png"],
  ])("moves %s and the row follows it", async (_name, fields, src) => {
    const { box, store } = storeOf([{ id: "m1", projectId: "p1", ...fields }]);
    const answer = await moveMediaInto(task, "m1", PICTURES, { store });
    expect(moves).toEqual([{ src, dir: "/root/Ролик/Исходники/Картинки" }]);
    expect(answer).toEqual({ path: "/root/Ролик/Исходники/Картинки/gen-1.png", moved: true });
    expect(box.doc.media[0]).toMatchObject({ ...fields, extPath: "/root/Ролик/Исходники/Картинки/gen-1.png" });
    // The board's reference resolves to the new place at once.
    expect(libraryEntry("m1")?.extPath).toBe("/root/Ролик/Исходники/Картинки/gen-1.png");
  });

  it.each([
    ["an outside file the row only links to", { extPath: "/home/me/Фото/кадр.png" }],
    ["a link file in the work", { extPath: "/root/Ролик/Исходники/Картинки/кадр.png.qnlink" }],
  ])("leaves %s where it is", async (_name, fields) => {
    const { box, store } = storeOf([{ id: "m1", projectId: "p1", ...fields }]);
    expect(await moveMediaInto(task, "m1", PICTURES, { store })).toEqual({ path: fields.extPath, moved: false });
    expect(moves).toEqual([]);
    expect(box.doc.media[0]).toEqual({ id: "m1", projectId: "p1", ...fields });
  });

  it("keeps the row as it is when the file is in that folder already", async () => {
    const src = "/root/Ролик/Исходники/Картинки/a.png";
    moveAnswer = (s) => s;
    const { box, store } = storeOf([{ id: "m1", projectId: "p1", extPath: src }]);
    const before = box.doc;
    expect(await moveMediaInto(task, "m1", PICTURES, { store })).toEqual({ path: src, moved: false });
    expect(box.doc).toBe(before);
  });

  it.each([
    ["an unknown item", [], task, "no-row"],
    ["an item gone from its file", [{ id: "m1", projectId: "p1", ownerId: "p1", name: "a.png", gone: true }], task, "no-row"],
    ["a board owner without a work folder", [{ id: "m1", projectId: "p1", ownerId: "p1", name: "a.png" }], { id: "n" }, "no-root"],
  ])("answers why nothing moved for %s", async (_name, media, owner, error) => {
    const { store } = storeOf(media as Rec[]);
    expect(await moveMediaInto(owner, "m1", PICTURES, { store })).toEqual({ error });
    expect(moves).toEqual([]);
  });

  it("answers the native refusal as a value and leaves the row on its file", async () => {
    moveAnswer = (src) => {
      throw new Error(`${src} — файла нет`);
    };
    const { box, store } = storeOf([{ id: "m1", projectId: "p1", ownerId: "p1", name: "gen-1.png" }]);
    expect(await moveMediaInto(task, "m1", PICTURES, { store })).toEqual({ error: "/root/Ролик/gen-1.png — файла нет" });
    expect(box.doc.media[0]!.extPath).toBeUndefined();
  });

  describe("a generated picture's side file", () => {
    const GEN = { prompt: "лес", model: "flux", price: 0, at: "2026-12-20T10:00:00Z" };
    const SRC = "/root/Ролик/Генерации/gen-1.png";
    const DIR = "/root/Ролик/Исходники/Картинки";

    it.each([
      ["goes with its picture", { gen: GEN }, [SRC + ".json"], (s: string, d: string) => `${d}/${s.slice(s.lastIndexOf("/") + 1)}`, [], true],
      [
        "takes the free name the picture got there",
        { gen: GEN },
        [SRC + ".json"],
        (s: string, d: string) => (s.endsWith(".json") ? `${d}/gen-1.png.json` : `${d}/gen-1 (2).png`),
        [{ path: `${DIR}/gen-1.png.json`, name: "gen-1 (2).png.json" }],
        true,
      ],
      ["is not looked for beside a picture the program did not make", {}, [SRC + ".json"], undefined, [], false],
      ["is left alone when none was written", { gen: GEN }, [], undefined, [], false],
    ])("%s", async (_name, fields, disk, answer, renamed, sideMoved) => {
      onDisk = new Set(disk);
      if (answer) moveAnswer = answer;
      const { box, store } = storeOf([{ id: "m1", projectId: "p1", extPath: SRC, ...fields }]);
      const result = await moveMediaInto(task, "m1", PICTURES, { store });
      expect(result).toMatchObject({ moved: true });
      expect(box.doc.media[0]!.extPath).toBe((result as { path: string }).path);
      const side = sideMoved ? [{ src: SRC + ".json", dir: DIR }] : [];
      expect(moves).toEqual([{ src: SRC, dir: DIR }, ...side]);
      expect(renames).toEqual(renamed);
      // A user's own file of that name is never even asked about.
      expect(invoke.mock.calls.some(([cmd]) => cmd === "projfs_stamp")).toBe("gen" in fields);
    });

    it("that cannot follow leaves the picture's move done and its row on the new place", async () => {
      onDisk = new Set([SRC + ".json"]);
      moveAnswer = (s, d) => {
        if (s.endsWith(".json")) throw new Error(`${s} — файла нет`);
        return `${d}/gen-1.png`;
      };
      const { box, store } = storeOf([{ id: "m1", projectId: "p1", extPath: SRC, gen: GEN }]);
      expect(await moveMediaInto(task, "m1", PICTURES, { store })).toEqual({ path: `${DIR}/gen-1.png`, moved: true });
      expect(box.doc.media[0]!.extPath).toBe(`${DIR}/gen-1.png`);
    });
  });
});
