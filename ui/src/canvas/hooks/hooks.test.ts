import { afterEach, describe, expect, it, vi } from "vitest";
import { assistantContext } from "../../assistant";
import type { FontFamily } from "../../core/native/desktop";
import type { CanvasItem } from "../model/types";
import { pictureRef, readAddress } from "./address";
import { boardHooks, genCompose, genPlace, genSavePic, SIZE_WAIT_MS, type HookBoard, type HookDeps } from "./hooks";
import { openHooks, publishedHooks } from "./publish";

const PNG = "data:image/png;base64,iVBORw0KGgo=";

class Board implements HookBoard {
  projectId: string | null = "proj";
  commits = 0;
  selected: string[] = [];
  said: string[] = [];
  private ids = 0;
  constructor(public list: CanvasItem[] = []) {}
  items = () => this.list;
  commit = (items: CanvasItem[]) => {
    this.commits++;
    this.list = items;
    return true;
  };
  select = (ids: string[]) => void (this.selected = ids);
  newId = () => `n${++this.ids}`;
  centre = () => ({ x: 0, y: 0 });
  textColour = () => "#ffffff";
  say = (text: string) => void this.said.push(text);
}

const FONTS: FontFamily[] = [
  { name: "Golos Text", variants: [{ label: "Bold", css: "GolosBold", weight: 700, italic: false }, { label: "Regular", css: "Golos", weight: 400, italic: false }] },
];

type Deps = HookDeps & { saved: string[]; fetched: string[]; kept: string[]; models: string[] };

function deps(over: Partial<HookDeps> = {}): Deps {
  const d: Deps = {
    saved: [],
    fetched: [],
    kept: [],
    models: [],
    saveData: async (url: string): Promise<string> => (d.saved.push(url), `local-media://s${d.saved.length}.png`),
    fetchImage: async (url: string) => (d.fetched.push(url), { data: "iVBO", mime: "image/png" }),
    naturalSize: async () => ({ w: 400, h: 300 }),
    keep: async (ref: string, _project: string, model: string): Promise<string> => (d.kept.push(ref), d.models.push(model), "library://m1"),
    fonts: async () => FONTS,
    wait: () => new Promise<void>(() => undefined),
    ...over,
  };
  return d;
}

describe("picture addresses from the assistant", () => {
  it.each([
    ["local-media://a/b.png", "managed"],
    ["library://m7", "managed"],
    [PNG, "data"],
    ["data:image/jpeg;base64,/9j/4AAQ", "data"],
    ["data:image/webp;base64,UklGR", "data"],
    ["https://example.com/cat.png", "web"],
    ["http://93.184.216.34/cat.png", "web"],
  ])("%s is taken as %s", (src, kind) => {
    expect(readAddress(src)?.kind).toBe(kind);
  });

  it.each([
    "javascript:alert(1)",
    "file:///etc/passwd",
    "/home/user/secret.png",
    "http://127.0.0.1:8080/x.png",
    "http://192.168.1.10/x.png",
    "https://localhost/x.png",
    "http://[::1]/x.png",
    "data:image/svg+xml;base64,PHN2Zz4=",
    "data:text/html;base64,PGgxPg==",
    "data:image/png,<svg onload=alert(1)>",
    "",
  ])("%s is refused", (src) => {
    expect(readAddress(src)).toBeNull();
  });

  it("stores a fetched picture only when the server calls it a raster picture", async () => {
    const web = readAddress("https://example.com/a.png")!;
    await expect(pictureRef(web, deps())).resolves.toBe("local-media://s1.png");
    await expect(pictureRef(web, deps({ fetchImage: async () => ({ data: "PGh0bWw+", mime: "text/html" }) }))).rejects.toThrow("web:not_image");
  });
});

describe("genPlace", () => {
  it("refuses an address outside the rule and adds nothing", async () => {
    const board = new Board([{ id: "a", type: "rect", x: 0, y: 0, w: 10, h: 10 }]);
    const d = deps();
    expect(await genPlace(board, d, "javascript:alert(1)")).toBe(false);
    expect([board.commits, d.saved, d.fetched]).toEqual([0, [], []]);
  });

  it("stores a data address and puts it centred, 1024 square when its size never comes", async () => {
    vi.useFakeTimers();
    try {
      const board = new Board();
      const d = deps({ naturalSize: () => new Promise(() => undefined), wait: (ms) => new Promise((done) => setTimeout(done, ms)) });
      const placed = genPlace(board, d, PNG);
      await vi.advanceTimersByTimeAsync(SIZE_WAIT_MS);
      expect(await placed).toBe(true);
      expect(board.list).toEqual([{ id: "n1", type: "img", x: -512, y: -512, w: 1024, h: 1024, src: "local-media://s1.png", flip: 1, rot: 0, ai: true }]);
      expect(board.selected).toEqual(["n1"]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("genCompose", () => {
  it("answers nothing to put without a usable address", async () => {
    const board = new Board();
    for (const src of [undefined, " ", "javascript:alert(1)", "file:///tmp/x.png"]) {
      expect(await genCompose(board, deps(), { src })).toEqual({ ok: false, error: "нечего класть: картинка не названа" });
    }
    expect(board.commits).toBe(0);
  });

  it("makes frame, picture and caption in one step, selects the frame and says what it did", async () => {
    const board = new Board([{ id: "old", type: "rect", x: 900, y: 900, w: 10, h: 10 }]);
    const out = await genCompose(board, deps(), { src: PNG, w: 600, h: 1200, text: "Афиша", place: "bottom", font: "golos", props: { color: "розовый", bogus: 1 } });
    expect(out).toEqual({
      ok: true,
      count: 3,
      said: ["во фрейме по размеру картинки", "надпись «Афиша» снизу по центру", "шрифт Golos Text", "Задано: color", "Не вышло: bogus — такого свойства у слоёв нет"],
    });
    expect(board.commits).toBe(1);
    const [old, frame, pic, text] = board.list;
    expect(old!.id).toBe("old");
    expect(frame).toMatchObject({ type: "frame", name: "Кадр", x: -300, y: -600, w: 600, h: 1200, flip: 1, rot: 0, parentId: null });
    expect(pic).toMatchObject({ type: "img", name: "Картинка", x: -300, y: -600, w: 600, h: 1200, src: "local-media://s1.png", parentId: frame!.id });
    // Size 100, margin 48, box 140 high at the bottom.
    expect(text).toMatchObject({ type: "text", text: "Афиша", size: 100, x: -252, y: 412, w: 504, h: 140, align: "center", valign: "top", parentId: frame!.id });
    expect(text).toMatchObject({ color: "#FF69B4", font: "Golos Text", fontCss: "Golos", weight: 400, italic: false });
    expect(text!.rich).toBeUndefined();
    expect(board.selected).toEqual([frame!.id]);
    expect(board.said).toEqual(["Положил на холст"]);
  });

  it.each([
    ["frame false with a caption", { frame: false, text: "x" }, ["img", "text"]],
    ["no caption", {}, ["img"]],
    ["frame asked", { frame: true }, ["frame", "img"]],
  ])("%s gives %j", async (_, spec, types) => {
    const board = new Board();
    await genCompose(board, deps(), { src: PNG, w: 100, h: 100, ...spec });
    expect(board.list.map((i) => i.type)).toEqual(types);
  });

  it("steps the placement past the visible items it would cover, and puts the items behind with back", async () => {
    const board = new Board([
      { id: "a", type: "rect", x: -50, y: -50, w: 100, h: 100 },
      { id: "b", type: "rect", x: 30, y: 30, w: 100, h: 100 },
      { id: "hidden", type: "rect", x: 100, y: 100, w: 300, h: 300, hidden: true },
    ]);
    await genCompose(board, deps(), { src: PNG, w: 100, h: 100, back: true });
    // Up to (110, 110) the box still covers a or b; at (150, 150) only the hidden one.
    expect(board.list.map((i) => [i.id, i.x, i.y])).toEqual([["n1", 150, 150], ["a", -50, -50], ["b", 30, 30], ["hidden", 100, 100]]);
  });

  it("stops stepping after 24 moves", async () => {
    const board = new Board([{ id: "big", type: "rect", x: -5000, y: -5000, w: 10000, h: 10000 }]);
    await genCompose(board, deps(), { src: PNG, w: 100, h: 100 });
    expect(board.list.at(-1)).toMatchObject({ x: -50 + 24 * 40, y: -50 + 24 * 40 });
  });

  it("waits 1500 ms for the picture's size, then takes 1024 square", async () => {
    vi.useFakeTimers();
    try {
      let loaded: ((s: { w: number; h: number }) => void) | null = null;
      const d = deps({ naturalSize: () => new Promise((done) => (loaded = done)), wait: (ms) => new Promise((done) => setTimeout(done, ms)) });
      const board = new Board();
      let settled = false;
      const out = genCompose(board, d, { src: PNG }).then((r) => ((settled = true), r));
      await vi.advanceTimersByTimeAsync(SIZE_WAIT_MS - 1);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await out;
      expect(board.list[0]).toMatchObject({ w: 1024, h: 1024 });

      const quick = new Board();
      const second = genCompose(quick, d, { src: PNG });
      await vi.advanceTimersByTimeAsync(10);
      loaded!({ w: 640, h: 480 });
      await second;
      expect(quick.list[0]).toMatchObject({ w: 640, h: 480 });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("genSavePic", () => {
  it.each([
    ["a library picture as it is", "library://m3", "library://m3", []],
    ["a stored picture kept in the project", "local-media://x.png", "library://m1", ["local-media://x.png"]],
    ["a data address stored, then kept", PNG, "library://m1", ["local-media://s1.png"]],
  ])("answers %s", async (_, src, ref, kept) => {
    const d = deps();
    expect(await genSavePic(new Board(), d, src)).toBe(ref);
    expect(d.kept).toEqual(kept);
  });

  it("answers null with the reason when it cannot keep the picture", async () => {
    const refused = new Board();
    expect(await genSavePic(refused, deps(), "javascript:alert(1)")).toBeNull();
    const homeless = new Board();
    homeless.projectId = null;
    expect(await genSavePic(homeless, deps(), "local-media://x.png")).toBeNull();
    expect([...refused.said, ...homeless.said]).toEqual([
      "Не удалось сохранить картинку: нечего класть: картинка не названа",
      "Не удалось сохранить картинку: Положить некуда: у этого документа нет проекта, а медиатека принадлежит проекту.",
    ]);
  });

  it("files the picture under the model that made it, else as the assistant's own", async () => {
    const d = deps();
    await genSavePic(new Board(), d, "local-media://x.png", { model: "FLUX.2 Pro" });
    await genSavePic(new Board(), d, "local-media://y.png");
    expect(d.models).toEqual(["FLUX.2 Pro", "assistant"]);
  });

  it("asked quietly, leaves saying why it could not keep the picture to its caller", async () => {
    const homeless = new Board();
    homeless.projectId = null;
    const full = new Board();
    const failing = deps({ keep: () => Promise.reject(new Error("диск полон")) });
    expect(await genSavePic(homeless, deps(), PNG, { quiet: true })).toBeNull();
    expect(await genSavePic(full, failing, PNG, { quiet: true })).toBeNull();
    expect(await boardHooks(homeless, deps(), "Доска", false).genSavePic!(PNG, { quiet: true })).toBeNull();
    expect([...homeless.said, ...full.said]).toEqual([]);
  });
});

describe("publishing the hooks", () => {
  const closers: (() => void)[] = [];
  afterEach(() => closers.splice(0).forEach((c) => c()));
  const open = (name: string, readOnly = false) => {
    const close = openHooks(boardHooks(new Board(), deps(), name, readOnly));
    closers.push(close);
    return close;
  };

  it("keeps the other board's hooks when one of two closes, and takes them all out when both have", () => {
    const closeA = open("A");
    const closeB = open("B");
    expect(assistantContext().canvasName).toBe("B");
    closeB();
    expect(assistantContext().canvasName).toBe("A");
    expect(typeof assistantContext().compose).toBe("function");
    expect(publishedHooks()?.canvasName).toBe("A");
    closeA();
    const ctx = assistantContext();
    expect(["canvasName", "genCompose", "genPlace", "genSavePic", "compose"].filter((k) => k in ctx)).toEqual([]);
  });

  it("publishes null hooks for a read-only board", () => {
    open("Только чтение", true);
    const ctx = assistantContext();
    expect([ctx.canvasName, ctx.genCompose, ctx.genPlace, ctx.genSavePic, ctx.compose]).toEqual(["Только чтение", null, null, null, null]);
  });

  it("hands the tool the composition's phrases as its answer", async () => {
    const hooks = boardHooks(new Board(), deps(), null, false);
    expect(await hooks.compose!({ src: PNG, w: 10, h: 10, frame: true })).toEqual({ ok: true, what: ["во фрейме по размеру картинки"] });
    expect(await hooks.compose!({ src: "javascript:alert(1)" })).toEqual({ ok: false, error: "нечего класть: картинка не названа" });
  });
});
