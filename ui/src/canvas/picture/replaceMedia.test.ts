// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetUiPrefsForTests } from "../../core/settings/ui";
import { createBoardState } from "../model/docState";
import type { CanvasItem } from "../model/types";
import { BoardEditor } from "../board/editor";
import { fitsKind, replaceMedia, soundToMontage, type ReplaceDeps } from "./replaceMedia";
import { PLAYER_BAR } from "./placeMedia";

const items: CanvasItem[] = [
  { id: "vid", type: "localvideo", x: 100, y: 100, w: 320, h: 214, src: "local-media://old.mp4", name: "old.mp4" },
  { id: "snd", type: "audio", x: 0, y: 0, w: 300, h: 86, src: "local-media://old.wav", name: "old.wav" },
  { id: "lib", type: "audio", x: 0, y: 0, w: 300, h: 86, src: "library://m1", name: "m1.wav" },
  { id: "pdf", type: "doc", x: 0, y: 0, w: 260, h: 64, src: "local-media://a.pdf", name: "a.pdf" },
];

function setup(readOnly = false) {
  const warned: string[] = [];
  const board = createBoardState({ pageId: "p", content: JSON.stringify({ v: 2, items }), save: () => undefined, warn: () => undefined, store: null, log: () => undefined });
  const ed = new BoardEditor({ board, viewKey: `replace:${Math.random()}`, log: () => undefined, warn: (t) => warned.push(t), readOnly });
  const item = (id: string) => ed.doc().items.find((i) => i.id === id)!;
  return { ed, board, item, warned };
}

const deps = (path: string | null, extra: Partial<ReplaceDeps> = {}): ReplaceDeps => ({
  pick: vi.fn(async () => path),
  store: vi.fn(async (p: string) => `local-media://stored/${p.split("/").pop()}`),
  videoSize: vi.fn(async () => ({ w: 1920, h: 1080 })),
  ...extra,
});

describe("replacing an item's media", () => {
  beforeEach(() => resetUiPrefsForTests());

  it.each([
    ["video", "clip.MOV", true],
    ["video", "song.mp3", false],
    ["audio", "song.flac", true],
    ["audio", "clip.mp4", false],
    ["document", "notes.pdf", true],
    ["document", "photo.png", false],
    ["document", "README", true],
  ] as const)("a %s takes %s: %s", (kind, name, ok) => {
    expect(fitsKind(kind, name)).toBe(ok);
  });

  it("a video takes the new file, its name and aspect, kept centred, as one undo step", async () => {
    const { ed, board, item } = setup();
    const d = deps("/home/u/new clip.mp4");
    await replaceMedia(ed, "vid", d);
    expect(d.pick).toHaveBeenCalledWith("video");
    const h = Math.round((320 * 1080) / 1920) + PLAYER_BAR;
    expect(item("vid")).toMatchObject({ src: "local-media://stored/new clip.mp4", name: "new clip.mp4", x: 100, w: 320, h });
    expect(item("vid").y! + h / 2).toBeCloseTo(100 + 214 / 2, 0);
    board.undo();
    expect(item("vid")).toMatchObject({ src: "local-media://old.mp4", h: 214, y: 100 });
  });

  it("a sound keeps its box", async () => {
    const { ed, item } = setup();
    await replaceMedia(ed, "snd", deps("/x/take2.wav"));
    expect(item("snd")).toMatchObject({ src: "local-media://stored/take2.wav", name: "take2.wav", w: 300, h: 86 });
  });

  it.each([
    ["a cancelled dialog", null, [] as string[]],
    ["a file of another kind", "/x/photo.jpg", ["«photo.jpg» — файл другого вида, заменить им нельзя"]],
  ])("%s changes nothing", async (_name, path, warnings) => {
    const { ed, item, warned } = setup();
    const d = deps(path);
    await replaceMedia(ed, "snd", d);
    expect(item("snd").src).toBe("local-media://old.wav");
    expect(d.store).not.toHaveBeenCalled();
    expect(warned).toEqual(warnings);
  });

  it("a failed store says so and leaves the item", async () => {
    const { ed, item, warned } = setup();
    await replaceMedia(ed, "pdf", deps("/x/b.pdf", { store: async () => Promise.reject(new Error("disk full")) }));
    expect(item("pdf").src).toBe("local-media://a.pdf");
    expect(warned.join()).toContain("disk full");
  });

  it("a read-only board asks nothing", async () => {
    const { ed } = setup(true);
    const d = deps("/x/b.pdf");
    await replaceMedia(ed, "pdf", d);
    expect(d.pick).not.toHaveBeenCalled();
  });
});

describe("a sound handed to the editor", () => {
  it("goes into the project library by its stored file's path", async () => {
    const { ed, warned } = setup();
    const toLibrary = vi.fn(async () => "m9");
    ed.imports = { projectId: "p1", path: toLibrary };
    const refs = await import("../../core/media/refs");
    const spy = vi.spyOn(refs, "getMediaPath").mockResolvedValue("/media/old.wav");
    await soundToMontage(ed, "snd");
    expect(toLibrary).toHaveBeenCalledWith("/media/old.wav");
    expect(warned).toEqual(["Звук добавлен в медиатеку проекта — он есть в Монтаже"]);
    spy.mockRestore();
  });

  it.each([
    ["already in the library", "lib", async () => "x", "Этот звук уже в медиатеке проекта — Монтаж его видит"],
    ["refused by the library", "snd", async () => Promise.reject(new Error("no project")), "Не удалось добавить звук в проект: no project"],
  ])("says when it is %s", async (_name, id, path, text) => {
    const { ed, warned } = setup();
    ed.imports = { projectId: "p1", path };
    const refs = await import("../../core/media/refs");
    const spy = vi.spyOn(refs, "getMediaPath").mockResolvedValue("/media/old.wav");
    await soundToMontage(ed, id);
    expect(warned).toEqual([text]);
    spy.mockRestore();
  });
});
