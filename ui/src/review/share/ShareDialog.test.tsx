// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";

type Listener = (s: { available: boolean }) => void;
const ff = vi.hoisted(() => ({ available: false, listeners: new Set<(s: { available: boolean }) => void>() }));
vi.mock("../../core/native/media", () => ({
  ffmpegStatus: async () => ({ available: ff.available }),
  onFfmpegStatus: (l: Listener) => (ff.listeners.add(l), () => ff.listeners.delete(l)),
  ffmpegApi: { offer: async () => ({ can_download: true, bytes: 80 * 1048576 }) },
}));
const install = vi.hoisted(() => vi.fn(async () => true));
vi.mock("../../core/downloads", () => ({
  downloadOf: () => null,
  onDownloads: () => () => undefined,
  isDownloading: () => false,
  installFfmpeg: install,
  ffmpegDownloadLabel: (_e: unknown, _r: boolean, bytes: number) => `Скачать ${bytes}`,
}));
const copied = vi.hoisted(() => [] as string[]);
vi.mock("./shareMedia", () => ({
  sourceUrl: async (s: string) => `file://${s}`,
  dropVoiceTemp: async () => 1,
  voiceToMp4: async () => ({ url: "file:///v.mp4", mime: "audio/mp4", name: "share-voice-1.mp4", ms: 1, bytes: 1 }),
  videoCopy: async (src: string) => (copied.push(src), { url: "file:///c.mp4", name: "share-video-1.mp4", bytes: 5 * 1048576, over: false, mime: "video/mp4" }),
}));

import { mountRoot } from "../../testing/mountRoot";
import { normalizeSession } from "../model/session";
import { ShareDialog } from "./ShareDialog";

const view = mountRoot();
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const q = (css: string) => document.querySelector(css);
const session = normalizeSession({ id: "s1", name: "Ролик", versions: [{ id: "v1", n: 1, kind: "video", src: "/m/a.mp4", dur: 30 }] })!;
const lines = () => q("[data-fb-share-lines]")?.textContent ?? "";
const go = () => q("[data-fb-share-go]") as HTMLButtonElement;

describe("share dialog", () => {
  it("without the encoder tool offers its download or a build without it, and prepares the video once it is installed", async () => {
    ff.available = false;
    view.render(<ShareDialog session={session} onClose={() => undefined} />);
    await settle();
    expect(document.body.textContent).toContain("Чтобы вложить ролик и чтобы голос играл на Mac и iPhone, нужен FFmpeg.");
    expect(go().disabled).toBe(true);
    const download = q("[data-fb-share-ff] button") as HTMLButtonElement;
    expect(download.textContent).toBe(`Скачать ${80 * 1048576}`);
    act(() => download.click());
    expect(install).toHaveBeenCalledTimes(1);

    // The install lands: the dialog hears the status and copies the video.
    ff.available = true;
    act(() => ff.listeners.forEach((l) => l({ available: true })));
    await settle();
    await settle();
    expect(copied).toEqual(["/m/a.mp4"]);
    expect(lines()).toContain("Видео вложено (5 МБ)");
    expect(go().disabled).toBe(false);
    expect(q("[data-fb-share-ff]")).toBeNull();
  });

  it("builds without the tool when asked: the video is left for the recipient to pick", async () => {
    ff.available = false;
    view.render(<ShareDialog session={session} onClose={() => undefined} />);
    await settle();
    const without = [...document.querySelectorAll("button")].find((b) => b.textContent === "Собрать без FFmpeg")!;
    act(() => without.click());
    expect(lines()).toContain("без FFmpeg ролик не вложить — студент выберет его у себя");
    expect(go().disabled).toBe(false);
  });
});
