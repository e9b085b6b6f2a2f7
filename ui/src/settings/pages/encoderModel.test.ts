import { describe, expect, it, vi } from "vitest";
import type { FfmpegOffer, FfmpegStatus } from "../../core/native/media";
import { candidatesOf, offerShown, originLabel, runHwTest, statusDetail, type HwResult } from "./encoderModel";

const status = (over: Partial<FfmpegStatus> = {}): FfmpegStatus => ({
  available: true, ffmpeg: "/usr/bin/ffmpeg", ffprobe: "/usr/bin/ffprobe", version: "5.1.8", origin: "path",
  encoders: ["hevc_nvenc", "h264_vaapi", "h264_nvenc", "av1_qsv"], sw: [], error: null, ...over,
});

describe("origin labels and the status line", () => {
  it.each([
    ["settings", "указан вручную"],
    ["download", "скачан приложением"],
    ["path", "найден в системе"],
    ["custom", "custom"],
  ])("%s reads %j", (origin, label) => {
    expect(originLabel(origin)).toBe(label);
  });

  it("joins version, origin and path, and names a missing version", () => {
    expect(statusDetail(status())).toBe("5.1.8 · найден в системе · /usr/bin/ffmpeg");
    expect(statusDetail(status({ version: null, origin: "custom" as FfmpegStatus["origin"] }))).toBe("версия не определилась · custom · /usr/bin/ffmpeg");
    expect(statusDetail(status({ version: "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers", ffmpeg: "ffmpeg" }))).toBe("5.1.9-0+deb12u1 · найден в системе · ffmpeg");
  });
});

describe("the hardware-encoder test", () => {
  const stored: HwResult = { app: "0.9.296", ffmpeg: "5.1.8", asked: ["h264_nvenc", "hevc_nvenc", "av1_qsv"], ok: ["h264_nvenc"], at: "t" };

  it("tries the listed candidates in the list's order, not ffmpeg's", () => {
    expect(candidatesOf(status().encoders)).toEqual(["h264_nvenc", "hevc_nvenc", "av1_qsv"]);
  });

  it.each([
    ["the same program, ffmpeg and candidates", {}, 0],
    ["another program version", { app: "0.9.295" }, 3],
    ["another ffmpeg version", { ffmpeg: "6.0" }, 3],
    ["the candidates in another order", { asked: ["hevc_nvenc", "h264_nvenc", "av1_qsv"] }, 3],
  ])("a stored result of %s: %i encodes", async (_, change, encodes) => {
    const test = vi.fn(async (name: string) => name === "av1_qsv");
    const result = await runHwTest({ status: status(), app: "0.9.296", stored: { ...stored, ...change }, force: false, test });
    expect(test).toHaveBeenCalledTimes(encodes);
    if (encodes > 0) expect(result?.ok).toEqual(["av1_qsv"]);
  });

  it("forced, tests again; a failing test counts as not working", async () => {
    const test = vi.fn(async (name: string) => (name === "hevc_nvenc" ? Promise.reject(new Error("boom")) : true));
    const result = await runHwTest({ status: status(), app: "0.9.296", stored, force: true, test, now: () => new Date(0) });
    expect(result).toEqual({ app: "0.9.296", ffmpeg: "5.1.8", asked: ["h264_nvenc", "hevc_nvenc", "av1_qsv"], ok: ["h264_nvenc", "av1_qsv"], at: "1970-01-01T00:00:00.000Z" });
  });

  it("without ffmpeg or candidates the result is empty", async () => {
    const test = vi.fn(async () => true);
    const none = await runHwTest({ status: status({ encoders: ["h264_vaapi"] }), app: "1", stored: null, force: false, test });
    expect(none?.asked).toEqual([]);
    expect(none?.ok).toEqual([]);
    expect(test).not.toHaveBeenCalled();
  });

  it("runs one test at a time: a second request waits for the first and gets its result", async () => {
    let release: (v: boolean) => void = () => undefined;
    const test = vi.fn(() => new Promise<boolean>((r) => (release = r)));
    const first = runHwTest({ status: status({ encoders: ["h264_nvenc"] }), app: "1", stored: null, force: true, test });
    const second = runHwTest({ status: status({ encoders: ["h264_nvenc"] }), app: "1", stored: null, force: true, test });
    await Promise.resolve();
    release(true);
    expect(await second).toBe(await first);
    expect(test).toHaveBeenCalledTimes(1);
  });
});

describe("the newer build's offer", () => {
  const offer = (version: string, update = true): FfmpegOffer => ({ have: true, can_download: true, version, bytes: 1, have_version: "7.0", update });
  it.each([
    ["7.1", "", true],
    ["7.1", "7.1", false],
    ["7.2", "7.1", true],
    ["7.1", undefined, true],
  ])("%s offered with %j postponed shows: %s", (version, skip, shown) => {
    expect(offerShown(offer(version), skip)).toBe(shown);
  });
  it("is not shown without an update", () => {
    expect(offerShown(offer("7.1", false), "")).toBe(false);
    expect(offerShown(null, "")).toBe(false);
  });
});
