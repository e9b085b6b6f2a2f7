import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({ stripFrames: vi.fn<(path: string, times: number[], height: number) => Promise<string[]>>(), path: vi.fn<(id: string) => Promise<string>>() }));
vi.mock("../../core/native", async (real) => {
  const mod = await real<typeof import("../../core/native")>();
  return { ...mod, mediaApi: { ...mod.mediaApi, stripFrames: native.stripFrames } };
});
vi.mock("../../core/media/mediaApi", async (real) => ({ ...(await real<typeof import("../../core/media/mediaApi")>()), mediaPathOf: native.path }));
vi.mock("../../core/media/assetUrl", () => ({ assetUrl: (p: string) => `asset://${p}` }));

import { normalizeSource } from "../../montage";
import { onThumbs, resetThumbsForTests, RETRIES, RETRY_MS, thumbAt } from "./thumbs";

const src = normalizeSource({ id: "s1", kind: "media", mediaId: "m1", name: "a.mp4", w: 640, h: 360, duration: 6 });
// A zero-delay timer set while timers run is due a millisecond later.
const settle = async () => {
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(1);
};

beforeEach(() => {
  vi.useFakeTimers();
  native.stripFrames.mockReset();
  native.path.mockReset();
});
afterEach(() => (resetThumbsForTests(), vi.useRealTimers()));

/** A strip as the clip draws it: it asks for its tiles on every redraw. */
function strip(times: number[]) {
  let shown: (string | null)[] = [];
  const draw = () => (shown = times.map((t) => thumbAt(src, t)));
  const stop = onThumbs(draw);
  draw();
  return { shown: () => shown, stop };
}

describe("strip tiles after a failed first asking", () => {
  it.each([
    ["the library not read yet", () => native.path.mockRejectedValueOnce(new Error("media m1 is not in the library"))],
    ["the encoder tool failing once", () => native.stripFrames.mockRejectedValueOnce(new Error("busy"))],
  ])("show by themselves once the retry is due: %s", async (_, failFirst) => {
    native.path.mockResolvedValue("/lib/m1.mp4");
    native.stripFrames.mockImplementation(async (_p, times) => times.map((t) => `/cache/${t}.jpg`));
    failFirst();
    const s = strip([0.5, 1.5]);
    await settle();
    expect(s.shown()).toEqual([null, null]);
    // Nothing else draws the strip: no scroll, no scrub.
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    await settle();
    expect(s.shown()).toEqual(["asset:///cache/0.5.jpg", "asset:///cache/1.5.jpg"]);
    s.stop();
  });

  it("stops asking once the retries are spent", async () => {
    native.path.mockResolvedValue("/lib/m1.mp4");
    native.stripFrames.mockRejectedValue(new Error("broken file"));
    const s = strip([0.5]);
    for (let i = 0; i <= RETRIES + 2; i++) {
      await settle();
      await vi.advanceTimersByTimeAsync(RETRY_MS);
    }
    await settle();
    expect(native.stripFrames).toHaveBeenCalledTimes(RETRIES + 1);
    expect(vi.getTimerCount()).toBe(0);
    s.stop();
  });
});
