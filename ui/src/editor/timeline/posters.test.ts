import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({ poster: vi.fn<(path: string) => Promise<string>>(), rows: [] as Record<string, unknown>[] }));
vi.mock("../../core/native", async (real) => {
  const mod = await real<typeof import("../../core/native")>();
  return { ...mod, mediaApi: { ...mod.mediaApi, poster: native.poster } };
});
vi.mock("../../core/media/mediaApi", async (real) => ({
  ...(await real<typeof import("../../core/media/mediaApi")>()),
  mediaPathOf: async (id: string) => `/lib/${id}.mp4`,
}));
vi.mock("../../core/media/refs", async (real) => ({
  ...(await real<typeof import("../../core/media/refs")>()),
  resolveLocalMedia: async (ref: string) => `asset://${ref}`,
}));
vi.mock("../../core/store/appStore", () => ({ appStore: { getState: () => ({ data: { media: native.rows } }) } }));

import { normalizeSource } from "../../montage";
import { posterOf, resetPostersForTests } from "./posters";
import { RETRY_MS } from "./thumbs";

const src = (mediaId: string) => normalizeSource({ id: `s-${mediaId}`, kind: "still", mediaId, name: "a.png", w: 800, h: 600 });
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  native.poster.mockReset();
  native.rows = [];
});
afterEach(() => (resetPostersForTests(), vi.useRealTimers()));

describe("clip posters", () => {
  it("takes the media row's own poster without asking the encoder tool", async () => {
    native.rows = [{ id: "m1", thumb: "local:m1p.jpg" }];
    expect(posterOf(src("m1"))).toBeNull();
    await settle();
    expect(posterOf(src("m1"))).toBe("asset://local:m1p.jpg");
    expect(native.poster).not.toHaveBeenCalled();
  });

  it("asks for a poster of the file once and resolves its name in the media folder", async () => {
    native.poster.mockResolvedValue("abcp.jpg");
    posterOf(src("m2"));
    posterOf(src("m2"));
    await settle();
    expect(native.poster.mock.calls).toEqual([["/lib/m2.mp4"]]);
    expect(posterOf(src("m2"))).toMatch(/^asset:\/\/.*abcp\.jpg$/);
    expect(native.poster).toHaveBeenCalledTimes(1);
  });

  it("tries a failed poster again after the pause, at most twice", async () => {
    native.poster.mockRejectedValue(new Error("не удалось снять кадр"));
    const tries = () => native.poster.mock.calls.length;
    posterOf(src("m3"));
    await settle();
    posterOf(src("m3"));
    expect(tries()).toBe(1);
    for (const want of [2, 3, 3]) {
      vi.setSystemTime(Date.now() + RETRY_MS);
      posterOf(src("m3"));
      await settle();
      expect(tries()).toBe(want);
    }
    expect(posterOf(src("m3"))).toBeNull();
  });

  it("has no poster for a source without a media row", () => {
    expect(posterOf(normalizeSource({ id: "c", kind: "comp", compId: "k", name: "K" }))).toBeNull();
    expect(native.poster).not.toHaveBeenCalled();
  });
});
