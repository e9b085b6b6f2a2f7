// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
let progress: ((e: { payload: unknown }) => void) | null = null;
vi.mock("./bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async (name: string, fn: (e: { payload: unknown }) => void) => {
    if (name === "models:progress") progress = fn;
    return () => undefined;
  },
}));

const { DOWNLOADS_EVENT, downloadOf, downloadSize, installFfmpeg, isDownloading, resetDownloadsForTests, runDownload } = await import("./downloads");
const { reloadFfmpegStatus } = await import("./native/media");

const found = { available: true, ffmpeg: "/x/ffmpeg", ffprobe: "/x/ffprobe", version: "7.1", origin: "download", encoders: [], sw: [], error: null };
const missing = { ...found, available: false, ffmpeg: null, ffprobe: null, version: null, origin: null };

function nativeSide(fetch: () => Promise<unknown>, statusAfter: unknown) {
  invoke.mockImplementation(async (cmd: string) => {
    if (cmd === "ffmpeg_fetch") return fetch();
    if (cmd === "ffmpeg_status") return statusAfter;
    return null;
  });
}

beforeEach(() => {
  resetDownloadsForTests();
  invoke.mockReset();
  progress = null;
});
afterEach(() => vi.restoreAllMocks());

describe("the ffmpeg download", () => {
  it("follows progress, asks the status again and ends with the installed notification", async () => {
    let finish: (v: string) => void = () => undefined;
    nativeSide(() => new Promise((r) => (finish = r)), found);
    const notify = vi.fn();
    const events: unknown[] = [];
    window.addEventListener(DOWNLOADS_EVENT, (e) => events.push((e as CustomEvent).detail), { once: false });
    const run = installFfmpeg(notify);
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("ffmpeg_fetch"));
    progress!({ payload: { model: "ffmpeg", asset: "ffmpeg.zip", ratio: 0.42, done: 0, total: 1, error: null } });
    progress!({ payload: { model: "llama", ratio: 0.9 } });
    expect(downloadOf("ffmpeg")).toMatchObject({ file: "ffmpeg.zip", ratio: 0.42, finished: false });
    expect(isDownloading("ffmpeg")).toBe(true);
    expect(installFfmpeg(notify)).toBe(run);
    finish("/x/ffmpeg");
    expect(await run).toBe(true);
    expect(downloadOf("ffmpeg")).toMatchObject({ finished: true, error: null, ratio: 1 });
    expect(invoke.mock.calls.filter(([c]) => c === "ffmpeg_fetch")).toHaveLength(1);
    expect(invoke).toHaveBeenCalledWith("ffmpeg_status");
    expect(notify).toHaveBeenCalledWith("tool-ffmpeg", "Готово", "FFmpeg — установлен.");
    expect(events.length).toBeGreaterThanOrEqual(3);
  });

  it.each([
    ["a failed fetch", () => Promise.reject("ffmpeg:disk"), found, "На диске не хватило места. Освободите его и попробуйте снова."],
    ["a fetch that leaves no tool", async () => "/x/ffmpeg", missing, "В скачанном архиве не оказалось нужных файлов. Скачайте программу сами по кнопкам рядом."],
  ])("%s ends failed with its text", async (_, fetch, after, text) => {
    nativeSide(fetch, after);
    const notify = vi.fn();
    expect(await installFfmpeg(notify)).toBe(false);
    expect(downloadOf("ffmpeg")).toMatchObject({ finished: true, error: text });
    expect(notify).toHaveBeenCalledWith("tool-ffmpeg", "Не установилось", `FFmpeg: ${text}`);
    await reloadFfmpegStatus();
  });

  it("without a notifier shows no notification", async () => {
    nativeSide(async () => "/x/ffmpeg", found);
    expect(await installFfmpeg(null)).toBe(true);
  });
});

describe("runDownload", () => {
  it("a progress event with an error ends the entry before the work returns", async () => {
    let finish: (() => void) | null = null;
    const run = runDownload({ id: "m", label: "M", notify: null, errorText: (e) => `текст ${String(e)}`, work: () => new Promise<void>((r) => (finish = r)) });
    await vi.waitFor(() => expect(finish).not.toBeNull());
    progress!({ payload: { model: "m", error: "dl:cut" } });
    // Shown at once in words, not as the code.
    expect(downloadOf("m")).toMatchObject({ finished: true, error: expect.stringMatching(/^Сервер оборвал загрузку/) });
    finish!();
    expect(await run).toBe(false);
    expect(downloadOf("m")?.error).toBe("текст dl:cut");
  });
});

describe("downloadSize", () => {
  it.each([
    [0, "—"],
    [512, "512 Б"],
    [1536, "1.5 КБ"],
    [150 * 1024 * 1024, "150 МБ"],
    [80 * 1024 * 1024, "80.0 МБ"],
    [3.25 * 1024 ** 3, "3.3 ГБ"],
  ])("%i bytes read %j", (bytes, text) => {
    expect(downloadSize(bytes)).toBe(text);
  });
});
