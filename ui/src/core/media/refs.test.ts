// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
const invokeBinary = vi.fn();
vi.mock("../bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: (...a: unknown[]) => invokeBinary(...a),
}));
vi.mock("./preload", () => ({ preloadImage: async (url: string) => url, forgetImage: () => undefined }));

const refs = await import("./refs");

const FOLDERS: Record<string, string> = { own1: "/root/Проект" };

function fakeNative(): void {
  invoke.mockImplementation(async (cmd: string, args: Record<string, unknown> = {}) => {
    switch (cmd) {
      case "allow_asset_path":
        return null;
      case "get_folder_path":
        return FOLDERS[args.objectId as string] ?? null;
      case "projfs_stamp":
        return "1200-1700000000000";
      case "get_media_path":
        return `/root/.qn/media/${args.relpath as string}`;
      case "save_media":
        return `abc.${args.ext as string}`;
      case "upload_begin":
        return "u1";
      case "upload_finish_media":
        return `big.${args.ext as string}`;
      default:
        return null;
    }
  });
  invokeBinary.mockResolvedValue("raw");
}

beforeEach(() => {
  refs.resetMediaRefs();
  invoke.mockReset();
  invokeBinary.mockReset();
  fakeNative();
});
afterEach(() => vi.useRealTimers());

describe("reference forms", () => {
  it.each([
    ["library://abc", "abc", true, false],
    ["library://", "", true, false],
    ["local-media://a/b.png", null, false, true],
    ["https://x/library://abc", null, false, false],
    ["", null, false, false],
    [42, null, false, false],
  ])("%s", (ref, id, library, local) => {
    expect(refs.mediaIdFromRef(ref)).toBe(id);
    expect(refs.isLibraryRef(ref)).toBe(library);
    expect(refs.isLocalMediaRef(ref)).toBe(local);
    expect(refs.isManagedRef(ref)).toBe(library || local);
  });

  it.each([
    ["asset://localhost/x", "m1", "12-3", "asset://localhost/x?v=m1.12-3"],
    ["asset://localhost/x", "m1", "", "asset://localhost/x?v=m1"],
    ["asset://localhost/x", "", "", "asset://localhost/x"],
    ["asset://localhost/x", "a b", "1", "asset://localhost/x?v=a%20b.1"],
  ])("versionedUrl(%s, %s, %s)", (url, id, stamp, want) => {
    expect(refs.versionedUrl(url, id, stamp)).toBe(want);
  });
});

describe("resolving library references", () => {
  it("waits for the first index and resolves as soon as it comes", async () => {
    vi.useFakeTimers();
    let url: string | undefined;
    void refs.resolveLibraryRef("library://m1").then((u) => (url = u));
    await vi.advanceTimersByTimeAsync(3000);
    expect(url).toBeUndefined();
    refs.setLibraryIndex([{ id: "m1", ownerId: "own1", name: "кадр.png", size: 1200 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(url).toBe(`asset://localhost/${encodeURIComponent("/root/Проект/кадр.png")}?v=m1.1200-1700000000000`);
  });

  it("fails an id still unknown after the wait", async () => {
    vi.useFakeTimers();
    const done = refs.libraryFilePath("nope");
    const check = expect(done).rejects.toThrow("unknown media id");
    await vi.advanceTimersByTimeAsync(refs.INDEX_WAIT_MS);
    await check;
  });

  it("resolves one reference once for parallel callers and caches the answer", async () => {
    refs.setLibraryIndex([{ id: "m1", extPath: "/films/a.mov" }]);
    const [a, b] = await Promise.all([refs.resolveLibraryRef("library://m1"), refs.resolveLibraryRef("library://m1")]);
    expect(a).toBe(b);
    expect(refs.cachedRef("library://m1")).toBe(a);
    expect(invoke.mock.calls.filter(([c]) => c === "projfs_stamp")).toHaveLength(1);
    expect(invoke).toHaveBeenCalledWith("allow_asset_path", { path: "/films/a.mov" });
  });

  it("a changed or removed row drops its reference and calls its listeners; an equal one does not", async () => {
    refs.setLibraryIndex([{ id: "m1", extPath: "/films/a.mov", size: 5 }, { id: "m2", extPath: "/b" }]);
    await refs.resolveLibraryRef("library://m1");
    await refs.resolveLibraryRef("library://m2");
    const seen: string[] = [];
    refs.onRefChange("library://m1", () => seen.push("m1"));
    refs.onRefChange("library://m2", () => seen.push("m2"));
    refs.setLibraryIndex([{ id: "m1", extPath: "/films/a.mov", size: 5, gone: false }]);
    expect(seen).toEqual(["m2"]);
    expect(refs.cachedRef("library://m1")).toBeDefined();
    refs.noteLibraryRow({ id: "m1", extPath: "/films/a.mov", size: 6 });
    expect(seen).toEqual(["m2", "m1"]);
    expect(refs.cachedRef("library://m1")).toBeUndefined();
  });

  it("a row without a folder or without a name fails with the dictionary's text", async () => {
    await expect(refs.libraryPathForRow({ id: "x", ownerId: "own1" })).rejects.toThrow("не хватает данных о файле");
    await expect(refs.libraryPathForRow({ id: "x", ownerId: "gone", name: "a" })).rejects.toThrow("папка объекта не найдена");
  });

  it("getMediaPath refuses other texts", async () => {
    await expect(refs.getMediaPath("/tmp/a.png")).rejects.toThrow("not a local-media ref");
    expect(await refs.getMediaPath("local-media://p.png")).toBe("/root/.qn/media/p.png");
  });

  it("a preview of a row with a proxy is the proxy's URL", async () => {
    refs.setLibraryIndex([{ id: "m1", extPath: "/films/a.mov", proxy: "/root/.qn/proxies/a.mp4" }]);
    expect(await refs.resolvePreview("library://m1")).toBe(`asset://localhost/${encodeURIComponent("/root/.qn/proxies/a.mp4")}`);
    expect(refs.cachedPreview("library://m1")).toContain("proxies");
  });
});

describe("refreshing", () => {
  it("answers false on a fourth refresh within a minute and keeps the URL", async () => {
    await refs.resolveLocalMedia("local-media://p.png");
    const ref = "local-media://p.png";
    const t0 = 1_000_000;
    expect([refs.refreshRef(ref, t0), refs.refreshRef(ref, t0 + 1000), refs.refreshRef(ref, t0 + 2000)]).toEqual([true, true, true]);
    const url = await refs.resolveLocalMedia(ref);
    expect(refs.refreshRef(ref, t0 + 59_000)).toBe(false);
    expect(refs.cachedRef(ref)).toBe(url);
    expect(refs.refreshRef(ref, t0 + 60_001)).toBe(true);
    expect(refs.cachedRef(ref)).toBeUndefined();
  });
});

describe("storing pictures", () => {
  it.each([
    ["data:image/png;base64,AAAA", "png"],
    ["data:;base64,AAAA", "jpeg"],
    ["data:image/;base64,AAAA", "jpg"],
  ])("%s keeps the extension %s", async (url, ext) => {
    expect(await refs.saveMediaFromDataUrl(url)).toBe(`local-media://abc.${ext}`);
    expect(invoke).toHaveBeenCalledWith("save_media", { base64Data: "AAAA", ext });
  });

  it.each([
    ["data:image/svg+xml;base64,AAAA", "svg"],
    ["data:image/jpeg;base64,AAAA", "jpg"],
    ["data:;base64,AAAA", "jpg"],
    ["data:image/png;base64,AAAA", "png"],
  ])("an imported picture %s is stored as .%s", async (url, ext) => {
    expect(await refs.savePictureFromDataUrl(url)).toBe(`local-media://abc.${ext}`);
    expect(invoke).toHaveBeenCalledWith("save_media", { base64Data: "AAAA", ext });
  });

  it("stores 20 MiB through the upload channel and 10 MiB through a data URL", async () => {
    const big = new File([new Uint8Array(20 * 1024 * 1024)], "Клип.MP4", { type: "video/mp4" });
    expect(await refs.saveMediaFromFile(big)).toBe("local-media://big.mp4");
    expect(invokeBinary.mock.calls.filter(([c]) => c === "upload_chunk").length).toBeGreaterThan(1);
    expect(invoke.mock.calls.some(([c]) => c === "save_media")).toBe(false);

    invokeBinary.mockClear();
    const small = new File([new Uint8Array(10 * 1024 * 1024)], "кадр", { type: "image/webp" });
    expect(await refs.saveMediaFromFile(small)).toBe("local-media://abc.webp");
    expect(invokeBinary.mock.calls.filter(([c]) => c === "upload_chunk")).toHaveLength(0);
    const saved = invoke.mock.calls.find(([c]) => c === "save_media")![1] as { base64Data: string };
    expect(saved.base64Data.length).toBe(Math.ceil((10 * 1024 * 1024) / 3) * 4);
  }, 30_000); // 30 MiB of real bytes: seconds on a loaded 2-core machine

  it("a path is stored by the native side", async () => {
    invoke.mockImplementation(async (cmd: string) => (cmd === "save_media_from_path" ? "h.jpg" : null));
    expect(await refs.saveMediaFromPath("/tmp/a.jpg")).toBe("local-media://h.jpg");
  });
});
