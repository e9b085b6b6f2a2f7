import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../core/bridge", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

const caps = await import("./paidCaps");

const catalogue = {
  image_timeout_sec: { default: 90, "img-x": 120, "img-z": 0 },
  images: { "img-x": { text_only: true } },
  chat: { "claude-opus": { prompt_cache: true, context_limit_tokens: 180_000, reason: "нет" }, "gpt-tavon": { unavailable: true, context_limit_tokens: -1 } },
  audio: { music: { "song-1": { unavailable: true } }, "voice-1": { kind: "own" } },
  video: {
    veo: { durations: [4, 0, "8", 8], duration_min: 4, duration_max: 0, resolutions: ["720p", ""], aspects: ["16:9"], frames: { first: true }, frames_roles_honored: ["first", 3], audio: true, image_max_side: 4096 },
  },
};

let stored: unknown = null;
const saves: unknown[] = [];

beforeEach(() => {
  caps.resetCaps();
  invoke.mockReset();
  stored = null;
  saves.length = 0;
  caps.wireCapsStore({ read: () => stored, save: (c) => { stored = c; saves.push(c); } });
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

describe("the capability catalogue", () => {
  it("is asked once, kept, saved when it changed and logged", async () => {
    invoke.mockResolvedValue(catalogue);
    const both = await Promise.all([caps.capabilities(), caps.capabilities()]);
    expect(both).toEqual([catalogue, catalogue]);
    await caps.capabilities();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect([saves.length, caps.capsStale()]).toEqual([1, false]);
    expect(console.info).toHaveBeenCalledWith("[caps] image timeout: default=90 img-x=120 img-z=0");
    await caps.capabilities({ force: true });
    expect([invoke.mock.calls.length, saves.length]).toEqual([2, 1]);
  });

  it("falls back to the stored copy, marked stale, and asks again next time", async () => {
    stored = { chat: { m: { text_only: true } } };
    const told = vi.fn();
    const stop = caps.onCaps(told);
    invoke.mockRejectedValueOnce({ code: 503, message: "нет" });
    expect(await caps.capabilities()).toEqual(stored);
    expect([caps.capsStale(), caps.chatCaps("m").textOnly, told.mock.calls.length]).toEqual([true, true, 1]);
    invoke.mockResolvedValueOnce(catalogue);
    expect(await caps.capabilities()).toEqual(catalogue);
    expect([caps.capsStale(), told.mock.calls.length, stored]).toEqual([false, 2, catalogue]);
    stop();
  });

  it("reads a model's entries", async () => {
    invoke.mockResolvedValue(catalogue);
    await caps.capabilities();
    expect(caps.chatCaps("claude-opus")).toEqual({ textOnly: false, unavailable: false, reason: "нет", promptCache: true, contextLimit: 180_000 });
    expect(caps.chatCaps("gpt-tavon")).toMatchObject({ unavailable: true, contextLimit: 0 });
    expect(caps.chatCaps("none")).toEqual({ textOnly: false, unavailable: false, reason: "", promptCache: false, contextLimit: 0 });
    expect([caps.capsOf("img-x"), caps.capsOf("song-1"), caps.capsOf("voice-1"), caps.capsOf("none")]).toEqual([{ text_only: true }, { unavailable: true }, { kind: "own" }, null]);
    expect([caps.imageTimeout("img-x"), caps.imageTimeout("img-z"), caps.imageTimeout("other")]).toEqual([120, 90, 90]);
    expect(caps.videoCaps("veo")).toEqual({
      durations: [4, 8],
      durationMin: 4,
      resolutions: ["720p"],
      aspects: ["16:9"],
      frames: { first: true, last: false },
      framesForceDuration: false,
      framesRolesHonored: ["first"],
      audio: true,
      imageMaxSide: 4096,
    });
    expect(caps.videoCaps("kling")).toBeNull();
  });
});
