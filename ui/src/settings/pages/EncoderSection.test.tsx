// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { KestrixDocument, Rec } from "../../core/model/types";
import { mountRoot } from "../../testing/mountRoot";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a), listen: async () => () => undefined }));
vi.mock("../../core/app", () => ({ appVersion: async () => "0.9.296" }));

const { EncoderSection } = await import("./EncoderSection");
const { FigmaSection } = await import("./FigmaSection");
const { reloadFfmpegStatus } = await import("../../core/native/media");

const found = { available: true, ffmpeg: "/opt/ff/ffmpeg", ffprobe: "/opt/ff/ffprobe", version: "5.1.8", origin: "custom", encoders: [], sw: [], error: null };
const offer = { have: true, can_download: true, version: "7.1", bytes: 80 * 1024 * 1024, have_version: "5.1.8", update: true };

function nativeSide(answers: Record<string, () => unknown>) {
  invoke.mockImplementation(async (cmd: string) => (cmd in answers ? answers[cmd]!() : null));
}

beforeEach(() => invoke.mockReset());
const view = mountRoot();
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);

async function show(settings: Rec) {
  const onData = vi.fn();
  await reloadFfmpegStatus();
  await view.renderAsync(<EncoderSection settings={settings} onChange={vi.fn()} onData={onData} />);
  await act(async () => undefined);
  // The document after every change the section handed over.
  return (settings: Rec): Rec => {
    let doc = { settings } as unknown as KestrixDocument;
    for (const [fn] of onData.mock.calls) doc = (fn as (d: KestrixDocument) => KestrixDocument)(doc);
    return doc.settings as Rec;
  };
}

describe("the encoder section", () => {
  it("shows the found tool with an unknown origin as it came, the offer and the sized download", async () => {
    nativeSide({ ffmpeg_status: () => found, ffmpeg_offer: () => offer });
    await show({});
    expect($("[data-ff-status]")?.dataset.ffStatus).toBe("ok");
    expect($("[data-ff-detail]")?.textContent).toBe("5.1.8 · custom · /opt/ff/ffmpeg");
    expect($("[data-ff-hw-line]")?.textContent).toBe("ни один не отработал — экспорт идёт программным кодировщиком");
    expect($("[data-ff-offer]")?.textContent).toContain("Обновление весит 80.0 МБ");
    expect($("[data-ff-download]")?.textContent).toBe("Скачать · 80.0 МБ");
  });

  it("«Потом» stores the offered version, and «Забыть указанный файл» sends null", async () => {
    nativeSide({ ffmpeg_status: () => found, ffmpeg_offer: () => offer });
    const applied = await show({ ffmpegPath: "/opt/ff/ffmpeg" });
    act(() => $("[data-ff-later]")!.click());
    await act(async () => $("[data-ff-forget]")!.click());
    expect(applied({ ffmpegPath: "/opt/ff/ffmpeg" })).toEqual({ ffmpegPath: null, ffmpegSkip: "7.1", hwEncoders: expect.anything() });
    expect(invoke).toHaveBeenCalledWith("ffmpeg_set_path", { path: null });
  });

  it("a postponed version hides the offer; a missing tool opens the steps", async () => {
    nativeSide({ ffmpeg_status: () => Promise.reject("boom"), ffmpeg_offer: () => offer });
    await show({ ffmpegSkip: "7.1" });
    expect($("[data-ff-offer]")).toBeNull();
    expect($("[data-ff-status]")?.dataset.ffStatus).toBe("missing");
    expect((view.host.querySelector("details.qs-disclosure:last-of-type") as HTMLDetailsElement).open).toBe(true);
  });
});

describe("the Figma page", () => {
  it.each([
    ["a folder", () => "/opt/qn/figma-plugin", "[data-figma-dir]"],
    ["no folder", () => Promise.reject("absent"), "[data-figma-absent]"],
  ])("with %s shows it", async (_, answer, sel) => {
    nativeSide({ figma_plugin_dir: answer, "plugin:opener|open_path": () => Promise.reject("нет доступа") });
    await view.renderAsync(<FigmaSection />);
    await act(async () => undefined);
    expect($(sel)).not.toBeNull();
  });

  it("a folder that does not open says so", async () => {
    nativeSide({ figma_plugin_dir: () => "/opt/qn/figma-plugin", "plugin:opener|open_path": () => Promise.reject("нет доступа") });
    await view.renderAsync(<FigmaSection />);
    await act(async () => undefined);
    await act(async () => $("[data-figma-open]")!.click());
    expect($("[data-figma-error]")?.textContent).toBe("Папку открыть не удалось: нет доступа");
  });
});
