// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { CanvasItem } from "../model/types";

const feeds = vi.hoisted(() => ({ calls: [] as { media: HTMLMediaElement; path: string; released: boolean }[] }));
vi.mock("../../media/player/mediaPlayer", () => ({
  playInto: vi.fn(async (media: HTMLMediaElement, path: string) => {
    const call = { media, path, released: false };
    feeds.calls.push(call);
    media.setAttribute("src", `blob:${path}`);
    return () => {
      call.released = true;
    };
  }),
}));
vi.mock("../../core/media/refs", async (real) => ({
  ...(await real<typeof import("../../core/media/refs")>()),
  getMediaPath: vi.fn(async (ref: string) => {
    if (ref.includes("gone")) throw new Error("ENOENT: no such file");
    return `/media/${ref.slice("local-media://".length)}`;
  }),
}));

const { LocalVideoCard, controlsScale } = await import("./LocalVideoCard");

const view = mountRoot();
const card = (more: Partial<CanvasItem> = {}): CanvasItem => ({ id: "v", type: "localvideo", x: 0, y: 0, w: 840, h: 214, src: "local-media://a.mp4", name: "a.mp4", ...more });
const show = (item: CanvasItem) => act(async () => view.render(<LocalVideoCard item={item} />));
const video = () => view.host.querySelector("video");

beforeEach(() => {
  feeds.calls.length = 0;
  // The element's own reload is the web view's; here it only has to be called.
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
});

describe("local video card", () => {
  it("feeds the item's file into a video with controls, once, loading only the first frame", async () => {
    await show(card());
    expect(feeds.calls.map((c) => [c.path, c.media === video()])).toEqual([["/media/a.mp4", true]]);
    expect(video()!.controls).toBe(true);
    expect(video()!.preload).toBe("metadata");
    expect(view.host.querySelector("[data-video-state]")!.getAttribute("data-video-state")).toBe("fed");
  });

  it("stops the feed and drops the source when the src changes and when unmounted", async () => {
    await show(card());
    const first = feeds.calls[0]!;
    await show(card({ src: "local-media://b.mp4" }));
    expect(first.released).toBe(true);
    expect(feeds.calls.map((c) => c.path)).toEqual(["/media/a.mp4", "/media/b.mp4"]);
    const second = feeds.calls[1]!;
    const el = video()!;
    expect(el.getAttribute("src")).toBe("blob:/media/b.mp4");
    act(() => view.root.unmount());
    expect(second.released).toBe(true);
    expect(el.hasAttribute("src")).toBe(false);
  });

  it("shows a short Russian sentence, not the raw error, when the file cannot be read", async () => {
    await show(card({ src: "local-media://gone.mp4" }));
    expect(video()).toBeNull();
    const shown = view.host.querySelector(".cv-card__error")!.textContent!;
    expect(shown).toMatch(/[а-яё]/i);
    expect(shown).not.toMatch(/ENOENT/);
    // Pointing the card at a readable file plays again.
    await show(card({ src: "local-media://c.mp4" }));
    expect(video()).not.toBeNull();
    expect(feeds.calls.map((c) => c.path)).toEqual(["/media/c.mp4"]);
  });

  it.each([
    [320, 1],
    [420, 1],
    [840, 2],
    [2000, 4],
    [undefined, 1],
  ])("scales the controls of a card %s wide by %s", async (w, scale) => {
    expect(controlsScale(w)).toBe(scale);
    const item = card();
    if (w === undefined) delete item.w;
    else item.w = w;
    await show(item);
    const zoom = view.host.querySelector<HTMLElement>("[data-controls-scale]")!;
    expect(Number(zoom.dataset.controlsScale)).toBe(scale);
    // The zoomed box is divided back, so the picture fills the 180 high area.
    expect(parseFloat(zoom.style.height) * scale).toBeCloseTo(180);
  });
});
