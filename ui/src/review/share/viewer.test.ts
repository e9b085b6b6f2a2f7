// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parseShareHtml } from "./html";
import { shareHtmlOf } from "./shareIo";
import { viewerParts } from "./viewerParts";

type Obj = Record<string, unknown>;

const png = "data:image/png;base64,iVBORw0KGgo=";
function stillPayload(over: Obj = {}): Obj {
  return {
    kind: "review",
    mode: "static",
    title: "Афиша",
    fileName: "Афиша",
    reviewer: "Ольга",
    exportedAt: "2026-01-05T10:00:00.000Z",
    frames: [
      {
        id: "s1",
        versions: [
          {
            id: "v1", n: 1, name: "Версия 1", kind: "image", w: 800, h: 600, image: png,
            shapes: [{ id: "sh1", kind: "arrow", t: 0, color: "#FF4D4D", w: 3, pts: [[0.1, 0.1], [0.3, 0.3]] }],
            comments: [
              { id: "c1", n: 1, t: 0, shapeId: "sh1", text: 'шрифт <a href="javascript:alert(1)">мелкий</a><script>window.pwned=1</script><img src=x onerror="window.pwned=2">', author: "Ольга", status: "open", replies: [] },
              { id: "c2", n: 2, t: 0, shapeId: null, text: "поля", author: "Ольга", status: "open", replies: [] },
            ],
          },
        ],
      },
    ],
    media: {},
    ...over,
  };
}

let saved: string[] = [];
function open(payload: Obj): HTMLElement {
  const built = shareHtmlOf(payload, viewerParts());
  if (!("html" in built)) throw new Error(built.error);
  const page = new DOMParser().parseFromString(built.html, "text/html");
  document.head.innerHTML = page.head.innerHTML;
  document.body.innerHTML = page.body.innerHTML;
  const script = [...document.querySelectorAll("script")].find((s) => !s.id)!.textContent!;
  new Function(script)();
  return document.querySelector("[data-qn-share-viewer]") as HTMLElement;
}
const buttonNamed = (root: ParentNode, text: string) => [...root.querySelectorAll("button")].find((b) => b.textContent === text)!;

beforeEach(() => {
  saved = [];
  vi.stubGlobal("requestAnimationFrame", () => 0);
  URL.createObjectURL = vi.fn((b: Blob) => {
    if (b.type === "text/html") {
      const reader = new FileReader();
      reader.onload = () => saved.push(reader.result as string);
      reader.readAsText(b);
    }
    return "blob:x";
  });
  HTMLAnchorElement.prototype.click = vi.fn();
  vi.useFakeTimers({ toFake: ["setInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

async function saveNow(root: HTMLElement): Promise<Obj> {
  (root.querySelector("[data-qn-save]") as HTMLElement).click();
  await vi.waitFor(() => expect(saved.length).toBe(1));
  return parseShareHtml(saved[0]!)!;
}

describe("viewer inside the share file", () => {
  it("shows the review, the note text only through the allow-list, and no walkthrough without a voice", () => {
    const root = open(stillPayload({ record: { dur: 10, cursor: [0, 0.5, 0.5, 0] } }));
    expect(root.getAttribute("data-ready")).toBe("1");
    expect(root.querySelector(".qn-sub")!.textContent).toContain("Разбор: Ольга · 2026-01-05 · 2 правки");
    const card = root.querySelector('[data-note="c1"]')!;
    expect(card.querySelector(".qn-note-text")!.innerHTML).toBe("шрифт мелкий");
    expect((window as unknown as Obj).pwned).toBeUndefined();
    expect(root.querySelector("[data-shape=sh1] path")).not.toBeNull();
    expect(root.querySelector("[data-qn-walk]")).toBeNull();
    // Picked, its arrow stands in a box 9.5 px out (8 and half the line), the other drawings fade.
    (card.querySelector(".qn-note-text") as HTMLElement).click();
    const b = root.querySelector(".qn-sel-box")!;
    expect(["x", "y", "width", "height"].map((k) => Number(b.getAttribute(k)))).toEqual([70.5, 50.5, 179, 139]);
  });

  it("adds a numbered mark in reply mode and saves it in a page that opens as a share file", async () => {
    const root = open(stillPayload());
    buttonNamed(root, "Ответить правками").click();
    (root.querySelector("[data-tool=pin]") as HTMLElement).click();
    root.querySelector(".qn-box")!.dispatchEvent(new MouseEvent("pointerdown", { clientX: 0, clientY: 0, bubbles: true }));
    const input = root.querySelector(".qn-float") as HTMLInputElement;
    input.value = "тут <b>пусто</b>";
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    const back = await saveNow(root);
    expect(back.qnShare).toBe(1);
    const v = (back.frames as Array<{ versions: Array<{ comments: Obj[]; shapes: Obj[] }> }>)[0]!.versions[0]!;
    const mark = v.comments.find((c) => c.from === "extern")!;
    expect(mark).toMatchObject({ n: 3, status: "open", author: "Студент", text: "тут &lt;b&gt;пусто&lt;/b&gt;" });
    expect(v.shapes.find((s) => s.id === mark.shapeId)).toMatchObject({ kind: "pin", from: "extern" });
    expect(new DOMParser().parseFromString(saved[0]!, "text/html").querySelector("[data-qn-share-viewer]")).toBeNull();
    expect(saved[0]).toMatch(/^<!doctype html>/);
  });

  it("adds nothing for an empty mark text", async () => {
    const root = open(stillPayload());
    buttonNamed(root, "Ответить правками").click();
    (root.querySelector("[data-tool=pin]") as HTMLElement).click();
    root.querySelector(".qn-box")!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    (root.querySelector(".qn-float") as HTMLElement).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    expect(root.querySelectorAll("[data-note]").length).toBe(2);
  });

  it("groups a note marked done and saved as already fixed when the file opens again", async () => {
    let root = open(stillPayload());
    (root.querySelector('[data-note="c2"] [data-qn-done]') as HTMLElement).click();
    buttonNamed(root, "Ответить правками").click();
    const back = await saveNow(root);
    root = open(back);
    expect(root.querySelector(".qn-fixed summary")!.textContent).toBe("Уже исправлено (1)");
    expect(root.querySelector("h2")!.textContent).toBe("Правки 1");
  });

  it.each([
    [60.4, false],
    [60.6, true],
  ])("warns about a picked video of %s s for a 60 s review: %s", (dur, warned) => {
    const video = { id: "v1", n: 1, kind: "video", w: 640, h: 360, dur: 60, image: null, file: { name: "cut.mp4", dur: 60 }, shapes: [], comments: [] };
    const root = open(stillPayload({ mode: "video", frames: [{ id: "s1", versions: [video] }] }));
    expect(root.querySelector(".qn-pick h2")!.textContent).toBe("Выберите ролик");
    const input = root.querySelector(".qn-pick-input") as HTMLInputElement;
    Object.defineProperty(input, "files", { value: [new File(["x"], "cut.mp4")] });
    input.dispatchEvent(new Event("change"));
    const el = root.querySelector("video")!;
    Object.defineProperty(el, "duration", { value: dur });
    el.dispatchEvent(new Event("loadedmetadata"));
    expect(root.querySelector(".qn-warn") !== null).toBe(warned);
  });
  it("lays the author's after frame over the picture for the picked note; the effects switch and the backslash take it off and on", () => {
    const payload = stillPayload();
    const v = (payload.frames as Array<{ versions: Array<{ comments: Obj[] }> }>)[0]!.versions[0]!;
    v.comments[1]!.look = true;
    payload.media = { __look_b_c2: png + "#b", __look_a_c2: png + "#a" };
    const root = open(payload);
    expect(root.querySelector(".qn-hint-box")!.textContent).toContain("Выберите правку справа или нажмите на метку на шкале");
    const over = () => root.querySelector(".qn-look-over") as HTMLImageElement;
    expect(over().hidden).toBe(true);
    const text = root.querySelector('[data-note="c2"] .qn-note-text') as HTMLElement;
    text.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
    text.click();
    expect((root.querySelector(".qn-hint-box") as HTMLElement).hidden).toBe(true);
    // The picked note has no drawing of its own: no box; the arrow's note has one around its arrow.
    expect(root.querySelector(".qn-sel-box")).toBeNull();
    expect([over().hidden, over().getAttribute("src")]).toEqual([false, png + "#a"]);
    expect(root.querySelectorAll('[data-note="c2"] .qn-look img').length).toBe(2);
    buttonNamed(root, "Выкл").click();
    expect([over().hidden, root.querySelector("[data-qn-look]")!.getAttribute("data-qn-look")]).toEqual([true, "off"]);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "\\" }));
    expect(over().hidden).toBe(false);
    // Full screen offers the pair itself: the arrows and Space choose, Esc leaves.
    buttonNamed(root, "⛶ На весь экран").click();
    const fs = () => root.querySelector("[data-qn-fs-look]")?.getAttribute("data-qn-fs-look");
    const key = (k: string) => document.dispatchEvent(new KeyboardEvent("keydown", { key: k }));
    expect(fs()).toBe("frame");
    key("ArrowLeft");
    expect([fs(), over().getAttribute("src")]).toEqual(["before", png + "#b"]);
    key(" ");
    expect([fs(), over().getAttribute("src")]).toEqual(["after", png + "#a"]);
    key("Escape");
    expect([root.classList.contains("qn-full"), fs()]).toEqual([false, undefined]);
  });

  it("puts the notes of a video on the time line with their tips, and the arrows step through the open ones", () => {
    const video = {
      id: "v1", n: 1, kind: "video", w: 640, h: 360, dur: 40, image: null, file: { name: "cut.mp4", dur: 40 }, embedded: true,
      shapes: [{ id: "a1", kind: "arrow", t: 10, color: "#FF4D4D", w: 3, pts: [[0.1, 0.1], [0.3, 0.3]] }],
      comments: [
        { id: "n1", n: 1, t: 10, shapeId: "a1", text: "", status: "open", replies: [] },
        { id: "n2", n: 2, t: 20, shapeId: null, text: "done already", status: "done", replies: [] },
        { id: "n3", n: 3, t: 30, shapeId: null, text: "я".repeat(70), status: "open", replies: [] },
      ],
    };
    const root = open(stillPayload({ mode: "video", frames: [{ id: "s1", versions: [video] }], media: { __video_v1: "data:video/mp4;base64,AAAA" } }));
    const marks = [...root.querySelectorAll<HTMLElement>("[data-qn-mark]")];
    expect(marks.map((m) => [m.getAttribute("data-qn-mark"), m.style.left])).toEqual([["n1", "25%"], ["n2", "50%"], ["n3", "75%"]]);
    const line = root.querySelector("[data-qn-line]") as HTMLElement;
    line.getBoundingClientRect = () => ({ left: 0, width: 400, top: 0, height: 22, right: 400, bottom: 22, x: 0, y: 0, toJSON: () => null });
    const tipAt = (x: number) => (line.dispatchEvent(new MouseEvent("pointermove", { clientX: x })), root.querySelector(".qn-line-tip")!.textContent);
    expect([tipAt(105), tipAt(302), tipAt(40)]).toEqual(["1. Стрелка · 0:10", `3. ${"я".repeat(57)}… · 0:30`, "0:04"]);
    // The arrows skip the note already done.
    const key = (k: string) => document.dispatchEvent(new KeyboardEvent("keydown", { key: k }));
    key("ArrowRight");
    expect(root.querySelector(".qn-sel")!.getAttribute("data-note")).toBe("n1");
    key("ArrowRight");
    expect(root.querySelector(".qn-sel")!.getAttribute("data-note")).toBe("n3");
    key("ArrowLeft");
    expect(root.querySelector(".qn-sel")!.getAttribute("data-note")).toBe("n1");
  });

  it("writes a caption in reply mode, and an own drawing picked with the select tool goes with Delete", async () => {
    const root = open(stillPayload());
    buttonNamed(root, "Ответить правками").click();
    const box = () => root.querySelector(".qn-box") as HTMLElement;
    box().getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON: () => null });
    (root.querySelector("[data-tool=text]") as HTMLElement).click();
    box().dispatchEvent(new MouseEvent("pointerdown", { clientX: 50, clientY: 50, bubbles: true }));
    const input = root.querySelector(".qn-float") as HTMLInputElement;
    expect(input.placeholder).toBe("Текст надписи");
    input.value = "светлее";
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    const caption = [...root.querySelectorAll("[data-shape] text")].find((n) => n.textContent === "светлее");
    expect(caption).toBeDefined();
    box().getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON: () => null });
    (root.querySelector("[data-tool=cursor]") as HTMLElement).click();
    // The reviewer's own arrow is not the recipient's to take.
    box().dispatchEvent(new MouseEvent("pointerdown", { clientX: 20, clientY: 20, bubbles: true }));
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete" }));
    expect(root.querySelector("[data-shape=sh1]")).not.toBeNull();
    box().dispatchEvent(new MouseEvent("pointerdown", { clientX: 50, clientY: 50, bubbles: true }));
    expect(root.querySelector("[data-own-sel] text")!.textContent).toBe("светлее");
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete" }));
    expect([...root.querySelectorAll("[data-shape] text")].some((n) => n.textContent === "светлее")).toBe(false);
    const back = await saveNow(root);
    const v = (back.frames as Array<{ versions: Array<{ shapes: Obj[] }> }>)[0]!.versions[0]!;
    expect(v.shapes.map((x) => x.id)).toEqual(["sh1"]);
  });
  it("blurs a soft brush by its own filter and keeps a drawing's blend", () => {
    const payload = stillPayload();
    const v = (payload.frames as Array<{ versions: Array<{ shapes: Obj[] }> }>)[0]!.versions[0]!;
    v.shapes.push({ id: "b1", kind: "brush", t: 0, color: "#FFFFFF", w: 8, hard: 0, blend: "multiply", pts: [[0.2, 0.2], [0.4, 0.4]] });
    const root = open(payload);
    const g = root.querySelector("[data-shape=b1]")!;
    expect(g.getAttribute("filter")).toBe("url(#qnb400)");
    expect(root.querySelector("#qnb400 feGaussianBlur")).not.toBeNull();
    expect(g.getAttribute("style")).toBe("mix-blend-mode:multiply");
  });
  it("zooms a picture about the pointer within 1 and 12, and a double click brings it back to 1 without going full screen", () => {
    const root = open(stillPayload());
    const box = root.querySelector(".qn-box") as HTMLElement;
    box.getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON: () => null });
    const notch = (dy: number) => box.dispatchEvent(new WheelEvent("wheel", { deltaY: dy, clientX: 50, clientY: 50, cancelable: true }));
    notch(-1);
    expect([box.getAttribute("data-qn-zoom"), box.style.transform]).toEqual(["1.150", "translate(-7.5px,-7.5px) scale(1.15)"]);
    for (let i = 0; i < 30; i++) notch(-1);
    expect(box.getAttribute("data-qn-zoom")).toBe("12.000");
    box.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect([box.getAttribute("data-qn-zoom"), box.style.transform, root.classList.contains("qn-full")]).toEqual(["1.000", "", false]);
    notch(1);
    expect(box.getAttribute("data-qn-zoom")).toBe("1.000");
  });
  it("gives a picture's card the walkthrough time, and the card sets the voice there", () => {
    const payload = stillPayload({ record: { dur: 100 }, media: { __record: "data:audio/mp4;base64,AAAA" } });
    (payload.frames as Array<{ versions: Array<{ comments: Obj[] }> }>)[0]!.versions[0]!.comments[0]!.recT = 65;
    const root = open(payload);
    const time = root.querySelector('[data-note="c1"] .qn-card-rec') as HTMLElement;
    expect([time.textContent, time.title]).toEqual(["1:05", "Открыть работу и поставить запись на этот момент"]);
    expect(root.querySelector('[data-note="c2"] .qn-card-rec')).toBeNull();
    time.click();
    expect((document.querySelector("audio.qn-voice") as HTMLAudioElement).currentTime).toBe(65);
  });

  it.each([
    ["two taps close together", [[0, 40, 40], [250, 60, 55]], true],
    ["two taps too far apart in time", [[0, 40, 40], [350, 40, 40]], false],
    ["two taps too far apart on the frame", [[0, 40, 40], [100, 80, 40]], false],
  ])("on a touch screen %s bring a zoomed picture back: %s", (_, taps, reset) => {
    vi.useFakeTimers({ toFake: ["setInterval", "Date"] });
    const root = open(stillPayload());
    const box = root.querySelector(".qn-box") as HTMLElement;
    box.getBoundingClientRect = () => ({ left: 0, width: 100, top: 0, height: 100, right: 100, bottom: 100, x: 0, y: 0, toJSON: () => null });
    box.dispatchEvent(new WheelEvent("wheel", { deltaY: -1, clientX: 50, clientY: 50, cancelable: true }));
    const start = Date.now();
    for (const [t, x, y] of taps as [number, number, number][]) {
      vi.setSystemTime(start + t);
      const up = new MouseEvent("pointerup", { clientX: x, clientY: y, bubbles: true });
      Object.defineProperty(up, "pointerType", { value: "touch" });
      box.dispatchEvent(up);
    }
    expect(box.getAttribute("data-qn-zoom")).toBe(reset ? "1.000" : "1.150");
    // The browser's own double click right after the taps is not a second one.
    box.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect(root.classList.contains("qn-full")).toBe(false);
  });

  it.each([
    ["a WebM voice of no known length is sought far once and brought back", "data:audio/webm;base64,AAAA", Infinity, true],
    ["a WebM voice of known length is left alone", "data:audio/webm;base64,AAAA", 12, false],
    ["an MP4 voice is left alone", "data:audio/mp4;base64,AAAA", Infinity, false],
  ])("%s", (_, voiceData, length, sought) => {
    open(stillPayload({ record: { dur: 10 }, media: { __record: voiceData } }));
    const voice = document.querySelector("audio.qn-voice") as HTMLAudioElement;
    Object.defineProperty(voice, "duration", { get: () => length, configurable: true });
    voice.dispatchEvent(new Event("loadedmetadata"));
    expect(voice.currentTime).toBe(sought ? 1e101 : 0);
    Object.defineProperty(voice, "duration", { get: () => 9.5, configurable: true });
    voice.dispatchEvent(new Event("seeked"));
    expect(voice.currentTime).toBe(0);
  });

  it("shows the works of a still session as an overview and lists their notes by work", () => {
    const work = (id: string, notes: Obj[]) => ({ id, n: Number(id.slice(1)), kind: "image", w: 800, h: 600, image: png, shapes: [], comments: notes });
    const note = (id: string, status: string) => ({ id, n: 1, t: 0, shapeId: null, text: id, status, replies: [] });
    const root = open(stillPayload({ frames: [{ id: "s1", versions: [work("w1", [note("a", "open")]), work("w2", [note("b", "done"), note("c", "open"), note("d", "open")])] }] }));
    const chipsText = () => root.querySelector(".qn-chips")!.textContent;
    expect(chipsText()).toContain("Работа 1Работа 22 из 2");
    (root.querySelector("[data-qn-grid]") as HTMLElement).click();
    const tiles = [...root.querySelectorAll("[data-qn-work]")];
    expect(tiles.map((t) => t.textContent)).toEqual(["Работа 1 · 1 правка", "Работа 2 · 3 правки"]);
    (tiles[0] as HTMLElement).click();
    expect([chipsText()!.includes("1 из 2"), root.querySelector("[data-qn-work]"), root.querySelector(".qn-box") !== null]).toEqual([true, null, true]);
    expect([...root.querySelectorAll("[data-qn-work-head]")].map((h) => h.textContent)).toEqual(["Работа 1 · внесено 0 из 1", "Работа 2 · внесено 1 из 3"]);
    expect(root.querySelector("h2")!.textContent).toBe("Правки 3");
    (root.querySelector('[data-qn-work-head="w2"]') as HTMLElement).click();
    expect(chipsText()).toContain("2 из 2");
  });
});
