// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Rec } from "../core/model/types";
import { mountRoot } from "../testing/mountRoot";
import { unitDoc } from "./testDisk";

const invoke = vi.fn();
const logAction = vi.fn();
vi.mock("../core/actionlog", () => ({ logAction: (...a: unknown[]) => logAction(...a) }));
vi.mock("../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: async () => "raw",
  listen: async () => () => undefined,
  postPageMessage: () => undefined,
}));
const videoStill = vi.fn(async (): Promise<Blob | null> => new Blob(["jpeg"], { type: "image/jpeg" }));
vi.mock("./videoFrames", () => ({ videoStill: (...a: unknown[]) => (videoStill as (...x: unknown[]) => unknown)(...a) }));

const { FilePreview } = await import("./FilePreview");
const { MediaTile } = await import("./MediaTile");
const { FilesTab } = await import("./FilesTab");
const { resetConversions } = await import("./pictureConvert");

let objectUrls = 0;
const fetched: string[] = [];
beforeEach(() => {
  invoke.mockReset();
  invoke.mockImplementation(async (cmd: string, args: Rec) => {
    if (cmd === "get_folder_path") return args.objectId === "p1" ? "/store/p1" : null;
    if (cmd === "ffmpeg_make_proxy") return { path: "/proxies/scan.mp4", cached: false, info: {}, encoder: "libx264" };
    if (cmd === "get_media_path") return `/media/${String(args.relpath)}`;
    return null;
  });
  resetConversions();
  objectUrls = 0;
  fetched.length = 0;
  vi.stubGlobal("fetch", async (url: string) => {
    fetched.push(url);
    return new Response(new Blob(["bytes"]));
  });
  URL.createObjectURL = () => `blob:test/${++objectUrls}`;
  URL.revokeObjectURL = () => undefined;
});
afterEach(() => vi.unstubAllGlobals());

const ASSET = (p: string) => `asset://localhost/${encodeURIComponent(p)}`;

describe("FilePreview", () => {
  const view = mountRoot();
  const show = async (row: Rec, onClose = () => undefined) => {
    await act(async () => view.render(<FilePreview row={row} onClose={onClose} />));
    await act(() => vi.waitFor(() => expect(view.host.querySelector(".qn-file-preview")!.getAttribute("data-state")).not.toBe("loading")));
    return view.host.querySelector(".qn-file-preview")!;
  };

  it.each([
    ["a picture from its path", { id: "m", name: "logo.png", extPath: "/in/logo.png" }, "image", ASSET("/in/logo.png")],
    ["a library picture from its owner's folder", { id: "m", name: "logo.jpg", ownerId: "p1" }, "image", ASSET("/store/p1/logo.jpg")],
    ["a small video read whole, from its preview copy", { id: "m", name: "a.mov", extPath: "/in/a.mov", size: 10, proxy: "/px/a.mp4" }, "video", "blob:test/1"],
    ["a big sound from its path", { id: "m", name: "a.wav", extPath: "/in/a.wav", size: 1e9 }, "audio", ASSET("/in/a.wav")],
  ])("shows %s", async (_what, row, kind, src) => {
    const box = await show(row);
    expect(box.getAttribute("data-state")).toBe(kind);
    const el = box.querySelector<HTMLMediaElement | HTMLImageElement>(kind === "image" ? "img" : kind)!;
    expect(el.getAttribute("src")).toBe(src);
    if (kind === "video") {
      expect(el.hasAttribute("controls")).toBe(true);
      expect(fetched).toEqual([ASSET("/px/a.mp4")]);
    }
    expect(invoke).toHaveBeenCalledWith("allow_asset_path", { path: (row as Rec).extPath ?? "/store/p1/logo.jpg" });
  });

  it("says what it cannot show and what is not on the disk, and closes with Escape", async () => {
    const onClose = vi.fn();
    const other = await show({ id: "m", name: "brief.pdf", extPath: "/in/brief.pdf" }, onClose);
    expect(other.textContent).toContain("Этот тип файла нельзя показать внутри приложения.");
    expect(other.textContent).toContain("Откройте его в системе — файл лежит в папке проекта.");
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(onClose).toHaveBeenCalledTimes(1);
    const gone = await show({ id: "m2", name: "x.png", ownerId: "lost" });
    expect(gone.textContent).toContain("Файл не найден на диске — возможно, папку переместили вручную.");
    expect(gone.textContent).toContain("Открыть в системе");
    expect(gone.textContent).toContain("В проводнике");
  });

  it("converts a picture the view cannot draw once, through a playable copy and its frame", async () => {
    const row = { id: "m", name: "scan.TIFF", extPath: "/in/scan.TIFF" };
    const box = await show(row);
    expect(box.querySelector("img")!.getAttribute("src")).toMatch(/^blob:test\//);
    expect(invoke.mock.calls.find(([c]) => c === "ffmpeg_make_proxy")![1]).toMatchObject({ path: "/in/scan.TIFF", view: true });
    expect(videoStill).toHaveBeenCalledWith(expect.stringMatching(/^blob:/), 4096, 0.8, expect.any(Number));
    await show({ ...row });
    expect(invoke.mock.calls.filter(([c]) => c === "ffmpeg_make_proxy")).toHaveLength(1);
  });
});

describe("MediaTile", () => {
  const view = mountRoot();

  it("shows the tile picture; a failing picture is retried with r=1 after 1.5 s and logged once", async () => {
    vi.useFakeTimers();
    try {
      await act(async () => view.render(<MediaTile row={{ id: "m", name: "a.mp4", thumb: "local-media://t.jpg" }} />));
      const img = () => view.host.querySelector("img")!;
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
      expect(img().getAttribute("src")).toBe(ASSET("/media/t.jpg"));
      act(() => void img().dispatchEvent(new Event("error")));
      await act(async () => void (await vi.advanceTimersByTimeAsync(1500)));
      expect(img().getAttribute("src")).toBe(`${ASSET("/media/t.jpg")}?r=1`);
      act(() => void img().dispatchEvent(new Event("error")));
      expect(logAction).toHaveBeenCalledTimes(1);
      expect(logAction.mock.calls[0]!.slice(1, 4)).toEqual(["warn", "media.show_fail", { stage: "E_LOAD", lib: true }]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the files tab's rows", () => {
  const view = mountRoot();

  it("preview from a click on the name and from the row menu", async () => {
    const { store } = unitDoc();
    store.save((d) => ({
      ...d,
      projects: [{ id: "p1", name: "Клиент" }],
      tasks: [{ id: "t1", title: "Бриф", projectId: "p1" }],
      media: [{ id: "m1", projectId: "p1", ownerId: "p1", homeId: "t1", name: "brief.pdf", extPath: "/in/brief.pdf", size: 9 }],
    }));
    const value = JSON.stringify([{ id: "e1", kind: "ref", mediaId: "m1" }]);
    await act(async () => view.render(<FilesTab value={value} onSave={() => undefined} objectId="t1" store={store} />));
    const button = (label: string) => [...view.host.querySelectorAll("button")].find((b) => b.textContent === label)!;
    act(() => button("brief.pdf").click());
    expect(view.host.querySelector(".qn-file-preview")).not.toBeNull();
    act(() => view.host.querySelector<HTMLButtonElement>(".qn-file-preview [aria-label='Закрыть']")!.click());
    expect(view.host.querySelector(".qn-file-preview")).toBeNull();
    // The row menu opens on a right click at the pointer.
    act(() => void view.host.querySelector(".qn-files-tab__refrow")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 50 })));
    expect(view.host.querySelector<HTMLElement>("[data-row-menu]")!.style.left).toBe("40px");
    expect([...view.host.querySelectorAll("[role=menuitem]")].map((b) => b.textContent)).toEqual([
      "Предпросмотр",
      "Открыть в системе",
      "Показать в проводнике",
    ]);
    act(() => button("Предпросмотр").click());
    expect(view.host.querySelector(".qn-file-preview")).not.toBeNull();
    expect(view.host.querySelector("[role=menu]")).toBeNull();
  });
});
