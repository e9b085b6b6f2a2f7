// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

const { ffmpegStatus, onFfmpegStatus, setFfmpegPath, reloadFfmpegStatus } = await import("./media");

const found = (origin: string) => ({
  available: true,
  ffmpeg: "ffmpeg",
  ffprobe: "ffprobe",
  version: "ffmpeg version 5.1",
  origin,
  encoders: [],
  sw: ["gif"],
  error: null,
});

beforeEach(() => {
  invoke.mockReset();
});

describe("the encoder status", () => {
  it("is asked once for every caller, and again after the path is set", async () => {
    invoke.mockImplementation(async (cmd: string) => (cmd === "ffmpeg_status" ? found("path") : null));
    const seen: string[] = [];
    const stop = onFfmpegStatus((s) => seen.push(s.origin ?? "none"));
    await reloadFfmpegStatus();
    const [a, b] = await Promise.all([ffmpegStatus(), ffmpegStatus()]);
    expect(a).toBe(b);
    expect(invoke.mock.calls.filter(([cmd]) => cmd === "ffmpeg_status")).toHaveLength(1);

    invoke.mockImplementation(async (cmd: string) => (cmd === "ffmpeg_status" ? found("settings") : null));
    const after = await setFfmpegPath("/opt/ff/ffmpeg");
    expect(invoke).toHaveBeenCalledWith("ffmpeg_set_path", { path: "/opt/ff/ffmpeg" });
    expect(after.origin).toBe("settings");
    expect(await ffmpegStatus()).toBe(after);
    expect(seen).toEqual(["path", "settings"]);
    stop();
  });

  it("reads as unavailable when the command fails", async () => {
    invoke.mockImplementation(async () => {
      throw "Command ffmpeg_status not found";
    });
    const status = await reloadFfmpegStatus();
    expect(status).toMatchObject({ available: false, encoders: [], sw: [], error: null });
  });
});
