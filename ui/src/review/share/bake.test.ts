// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { normalizeSession } from "../model/session";
import { bakeGroup, bakeSize, emptyPicture, makeBakeLook } from "./bake";
import { reviewPayload } from "./payload";

describe("baked look frames", () => {
  it.each([
    [1920, 1080, 960, 540],
    [1080, 1920, 540, 960],
    [641, 481, 640, 480],
    [3, 1, 2, 2],
    [1000, 1000, 960, 960],
  ])("%i×%i is baked at %i×%i", (w, h, bw, bh) => {
    expect(bakeSize(w, h)).toEqual({ w: bw, h: bh });
  });

  it.each([
    ["all black", [0, 0, 0, 255, 0, 0, 0, 255], true],
    ["one lit pixel", [0, 0, 0, 255, 40, 0, 0, 255], false],
    ["uniform grey", [90, 90, 90, 255, 90, 90, 90, 255], false],
  ])("a picture that is %s counts as empty: %s", (_, px, empty) => {
    expect(emptyPicture(new Uint8ClampedArray(px as number[]))).toBe(empty);
  });

  it("switches every effect of the note on in its own group", () => {
    const g = bakeGroup({ id: "c1", fx: [{ type: "blur", on: false, radius: 4 }, { type: "hue", shift: 20 }] });
    expect(g.id).toBe("rev-bake-c1");
    expect(g.effects.map((e) => e.on)).toEqual([true, true]);
    expect(g.effects[0]).toMatchObject({ type: "blur", radius: 4 });
  });

  it("leaves the note without a pair when its frame never loads", async () => {
    const s = normalizeSession({
      id: "s1",
      name: "Обложка",
      versions: [{ id: "v1", n: 1, kind: "image", src: "/tmp/none.png", comments: [{ id: "c1", n: 1, t: 0, text: "теплее", fx: [{ type: "hue", shift: 20 }] }] }],
    })!;
    const bake = makeBakeLook({ pictureUrl: async (src) => `file://${src}`, feedVideo: async () => () => undefined }, 30);
    await expect(bake(s.versions[0]!.comments[0]!, s.versions[0]!)).rejects.toThrow("review:frame");
    const p = await reviewPayload({ session: s, bakeLook: bake, inline: false }, { urlOf: async (x) => x });
    const note = (p.frames as { versions: { comments: Record<string, unknown>[] }[] }[])[0]!.versions[0]!.comments[0]!;
    expect(note.look).toBeUndefined();
    expect(Object.keys(p.media as object).some((k) => k.startsWith("__look_"))).toBe(false);
  });

  it("seeks a video only once its first frame is decoded, then a frame away and back", async () => {
    const s = normalizeSession({
      id: "s1",
      versions: [{ id: "v1", n: 1, kind: "video", src: "/tmp/clip.mp4", comments: [{ id: "c1", n: 1, t: 3, text: "", fx: [{ type: "hue", hue: 90 }] }] }],
    })!;
    const sought: number[] = [];
    const feedVideo = async (el: HTMLVideoElement) => {
      let at = 0;
      Object.defineProperty(el, "duration", { value: 12 });
      Object.defineProperty(el, "currentTime", {
        get: () => at,
        set: (v: number) => (sought.push(v), (at = v), queueMicrotask(() => el.dispatchEvent(new Event("seeked")))),
      });
      queueMicrotask(() => {
        el.dispatchEvent(new Event("loadedmetadata"));
        expect(sought).toEqual([]);
        el.dispatchEvent(new Event("loadeddata"));
      });
      return () => undefined;
    };
    // jsdom draws nothing: the frame loads and the bake answers no pair.
    await expect(makeBakeLook({ pictureUrl: async (x) => x, feedVideo }, 1000)(s.versions[0]!.comments[0]!, s.versions[0]!)).resolves.toBeNull();
    expect(sought).toEqual([3, 3 + 1 / 25, 3]);
    expect(document.querySelector("video")).toBeNull();
  });

  it("gives a video frame up in bounded time and stops a feed that lands after it", async () => {
    const s = normalizeSession({
      id: "s1",
      versions: [{ id: "v1", n: 1, kind: "video", src: "/tmp/none.mp4", comments: [{ id: "c1", n: 1, t: 1, text: "", fx: [{ type: "hue", hue: 90 }] }] }],
    })!;
    let landed: () => void = () => undefined;
    const stopped = vi.fn();
    const feedVideo = () => new Promise<() => void>((done) => (landed = () => done(stopped)));
    const bake = makeBakeLook({ pictureUrl: async (x) => x, feedVideo }, 30);
    await expect(bake(s.versions[0]!.comments[0]!, s.versions[0]!)).rejects.toThrow("review:frame");
    expect(document.querySelector("video")).toBeNull();
    landed();
    await vi.waitFor(() => expect(stopped).toHaveBeenCalledOnce());
  });
});
