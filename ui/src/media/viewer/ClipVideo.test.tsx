// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";
import type { MediaSource, TimelineClip } from "../../montage/types";
import type { ProxyState } from "../player/proxyStates";

const played: { media: HTMLMediaElement; path: string }[] = [];
const released: string[] = [];
let states = new Map<string, ProxyState>();
const listeners = new Set<() => void>();

vi.mock("../player/mediaPlayer", () => ({
  playInto: async (media: HTMLMediaElement, path: string) => {
    played.push({ media, path });
    return () => released.push(path);
  },
}));
vi.mock("../../core/media/mediaApi", () => ({ mediaPathOf: async (id: string) => `/lib/${id}.mp4` }));
vi.mock("../player/proxyStates", () => ({
  proxyState: (id: string) => states.get(id),
  onProxyState: (l: () => void) => (listeners.add(l), () => listeners.delete(l)),
}));

const touched: string[] = [];
vi.mock("../../core/native/viewCache", () => ({ viewCacheApi: { touch: async (path: string) => (touched.push(path), true) } }));

const { ClipVideo } = await import("./ClipVideo");
const { ChunkFrame } = await import("./ChunkFrame");
const { proxiesBadge, videoSourcesOf } = await import("./SourceBadges");
const { LegacyFrame } = await import("./LegacyFrame");
const { FrameSound } = await import("./FrameSound");
const { publishTime } = await import("./timeStore");
const { startingPictures } = await import("./preroll");

const view = mountRoot();
const clip = { id: "c1", trackId: "v1", sourceId: "s1", at: 0, in: 0, out: 5 } as TimelineClip;
const source = (over: Partial<MediaSource> = {}) => ({ id: "s1", kind: "media", mediaId: "m1", name: "a.mp4", fps: 25, proxy: null, ...over }) as MediaSource;
const setCopy = (st: ProxyState | null) => {
  states = new Map(st ? [["m1", st]] : []);
  for (const l of [...listeners]) l();
};
const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

beforeEach(() => {
  played.length = 0;
  released.length = 0;
  states = new Map();
});

describe("clip element", () => {
  it("loads nothing while the viewing copy is built, then the ready file into a fresh element", async () => {
    setCopy({ status: "building", ratio: 0.4, error: null, encoder: null });
    view.render(<ClipVideo clip={clip} source={source()} time={0} playing={false} rate={1} proxies />);
    await settle();
    expect(played).toEqual([]);
    expect(view.host.querySelector("[data-view-copy='building']")).not.toBeNull();
    act(() => setCopy({ status: "ready", ratio: 1, error: null, encoder: null }));
    await settle();
    expect(played.map((p) => p.path)).toEqual(["/lib/m1.mp4"]);
    expect(played[0]!.media).toBe(view.host.querySelector("video"));
  });

  it("re-pointing to the proxy releases the old file and loads the new one into a new element", async () => {
    view.render(<ClipVideo clip={clip} source={source()} time={0} playing={false} rate={1} proxies />);
    await settle();
    const first = view.host.querySelector("video");
    view.render(<ClipVideo clip={clip} source={source({ proxy: "/p/a-proxy.mp4" })} time={0} playing={false} rate={1} proxies />);
    await settle();
    expect(released).toEqual(["/lib/m1.mp4"]);
    expect(played.map((p) => p.path)).toEqual(["/lib/m1.mp4", "/p/a-proxy.mp4"]);
    expect(view.host.querySelector("video")).not.toBe(first);
    expect(played[1]!.media).toBe(view.host.querySelector("video"));
  });

  const stuckSeek = (v: HTMLVideoElement): void => {
    Object.defineProperty(v, "seeking", { value: true });
    v.dispatchEvent(new Event("seeking"));
  };
  it.each<[string, (v: HTMLVideoElement) => void, number]>([
    ["an error", (v) => void v.dispatchEvent(new Event("error")), 5000],
    ["a load that never finishes", () => undefined, 25000],
    ["a seek that never ends", stuckSeek, 15000],
  ])("%s is tried again in a fresh element, twice, then counts as unsupported", async (_n, fail, ms) => {
    vi.useFakeTimers();
    try {
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "m7" })} time={0} playing={false} rate={1} proxies />);
      for (let i = 0; i < 3; i += 1) {
        await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
        act(() => fail(view.host.querySelector("video")!));
        await act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
      }
      expect(played.map((p) => p.path)).toEqual(["/lib/m7.mp4", "/lib/m7.mp4", "/lib/m7.mp4"]);
      expect(new Set(played.map((p) => p.media)).size).toBe(3);
      expect(view.host.querySelector("video")!.dataset.playFail).toBe("E_NOTSUPPORTED");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a seek that hangs is asked again once past a slow seek's time, a hair off, and the element it then ends in is kept", async () => {
    vi.useFakeTimers();
    try {
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "m9" })} time={0} playing={false} rate={1} proxies />);
      await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
      const v = view.host.querySelector("video")!;
      let at = 2;
      const asked: number[] = [];
      // The player's stalled seek ends only when it is asked again.
      Object.defineProperty(v, "seeking", { value: true, configurable: true });
      Object.defineProperty(v, "currentTime", {
        configurable: true,
        get: () => at,
        set: (x: number) => {
          asked.push(x);
          at = x;
          v.dispatchEvent(new Event("seeking"));
          Object.defineProperty(v, "seeking", { value: false, configurable: true });
          v.dispatchEvent(new Event("seeked"));
        },
      });
      act(() => void v.dispatchEvent(new Event("seeking")));
      // A slow seek is left to end: asked again, it would start over.
      await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
      expect(asked).toEqual([]);
      await act(async () => void (await vi.advanceTimersByTimeAsync(17000)));
      expect(asked).toHaveLength(1);
      expect(Math.abs(asked[0]! - 2)).toBeLessThan(0.01);
      expect(played).toHaveLength(1);
      expect(view.host.querySelector("video")).toBe(v);
    } finally {
      vi.useRealTimers();
    }
  });

  it("an element that loaded and then fails is replaced without using up the load tries", async () => {
    vi.useFakeTimers();
    try {
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "m8" })} time={0} playing={false} rate={1} proxies />);
      for (let i = 0; i < 4; i += 1) {
        await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
        const v = view.host.querySelector("video")!;
        act(() => void (v.dispatchEvent(new Event("loadeddata")), v.dispatchEvent(new Event("error"))));
        await act(async () => void (await vi.advanceTimersByTimeAsync(1500)));
      }
      expect(new Set(played.map((p) => p.media)).size).toBe(5);
      expect(view.host.querySelector("video")!.dataset.playFail).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  describe("the copy of the element's picture over it, for when the player's layer cannot be trusted", () => {
    const frames: ((now: number, meta: { mediaTime: number }) => void)[] = [];
    const drawn: { at: number; w: number; h: number }[] = [];
    /** The player has let go of its picture: a draw from the element draws nothing. */
    let empty = false;
    const proto = HTMLVideoElement.prototype as unknown as Record<string, unknown>;
    beforeEach(() => {
      frames.length = 0;
      drawn.length = 0;
      proto.requestVideoFrameCallback = function (cb: (typeof frames)[number]) {
        return frames.push(cb);
      };
      proto.cancelVideoFrameCallback = () => undefined;
      empty = false;
      vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
        () =>
          ({
            drawImage: (src: CanvasImageSource, _x: number, _y: number, w: number, h: number) => src instanceof HTMLVideoElement && drawn.push({ at: src.currentTime, w, h }),
            clearRect: () => undefined,
            getImageData: () => ({ data: [9, 9, 9, empty ? 0 : 255] }),
          }) as never,
      );
      vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
        Object.defineProperty(this, "paused", { value: false, configurable: true });
        this.dispatchEvent(new Event("play"));
        return Promise.resolve();
      });
    });
    afterEach(() => {
      view.render(<></>);
      delete proto.requestVideoFrameCallback;
      delete proto.cancelVideoFrameCallback;
      vi.restoreAllMocks();
    });
    const present = () => act(() => frames.splice(0).forEach((cb) => cb(0, { mediaTime: view.host.querySelector("video")?.currentTime ?? 0 })));
    const hasFrame = (v: HTMLVideoElement, w = 1920, h = 1080) => {
      for (const [k, x] of [["readyState", 4], ["videoWidth", w], ["videoHeight", h]] as const) Object.defineProperty(v, k, { value: x, configurable: true });
    };
    const parts = () => ({ v: view.host.querySelector("video")!, copy: view.host.querySelector<HTMLCanvasElement>("canvas[data-still-over='c1']")! });
    /** A paused element of its own file that has a picture. */
    const pausedWithFrame = async (mediaId: string) => {
      view.render(<ClipVideo clip={clip} source={source({ mediaId })} time={0} playing={false} rate={1} proxies />);
      await settle();
      const p = parts();
      hasFrame(p.v);
      return p;
    };

    it("covers a paused element with each frame it presents, and a playing one until it has presented two new frames, then lies under it", async () => {
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still1" })} time={0} playing={false} rate={1} proxies />);
      await settle();
      const { v, copy } = parts();
      expect([copy.nextElementSibling, copy.hidden]).toEqual([v, true]);
      // Nothing to copy yet: the element (or the poster under it) shows.
      present();
      expect([drawn, copy.hidden]).toEqual([[], true]);
      hasFrame(v, 3840, 2160);
      present();
      expect([drawn, copy.hidden, copy.width, copy.height]).toEqual([[{ at: 0, w: 1920, h: 1080 }], false, 1920, 1080]);
      v.currentTime = 0.5;
      act(() => publishTime(0.5));
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still1" })} time={0} playing rate={1} proxies />);
      await settle();
      expect(v.paused).toBe(false);
      const where = () => (copy.hidden ? "off" : copy.dataset.under !== undefined ? "under" : "over");
      present();
      expect(where()).toBe("over");
      present();
      // A fresh copy under the element: seen through only while the element's own picture is not on the screen.
      expect([where(), drawn.length]).toEqual(["under", 2]);
      // Paused again: the copy of the paused frame is over it once more.
      Object.defineProperty(v, "paused", { value: true, configurable: true });
      present();
      expect(where()).toBe("over");
    });

    it("an empty draw (the player let go of its picture) neither shows the copy nor replaces the one it holds", async () => {
      const { v, copy } = await pausedWithFrame("still4");
      empty = true;
      present();
      expect(copy.hidden).toBe(true);
      empty = false;
      present();
      expect(copy.hidden).toBe(false);
      const before = drawn.length;
      empty = true;
      present();
      // Drawn apart and found empty: the canvas keeps the earlier copy of this frame, still shown.
      expect([drawn.length, copy.hidden]).toEqual([before + 1, false]);
      // Sought on and found empty: a copy of another frame is not shown.
      v.currentTime = 1;
      present();
      expect(copy.hidden).toBe(true);
    });

    it("copies a paused element's picture again a little after its seek ends, unless another seek is on its way", async () => {
      vi.useFakeTimers();
      try {
        view.render(<ClipVideo clip={clip} source={source({ mediaId: "still3" })} time={0} playing={false} rate={1} proxies />);
        await act(async () => void (await vi.advanceTimersByTimeAsync(10)));
        const { v } = parts();
        hasFrame(v);
        act(() => void v.dispatchEvent(new Event("seeked")));
        expect(drawn).toHaveLength(1);
        await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
        expect(drawn).toHaveLength(3);
        await act(async () => void (await vi.advanceTimersByTimeAsync(2000)));
        expect(drawn).toHaveLength(4);
        // On the way through a queue of seeks: no copy now, none later.
        v.dataset.pendingSeek = "3";
        act(() => void v.dispatchEvent(new Event("seeked")));
        await act(async () => void (await vi.advanceTimersByTimeAsync(3000)));
        expect(drawn).toHaveLength(4);
      } finally {
        vi.useRealTimers();
      }
    });

    it("a playing element that had no copy while paused gets one, and a correcting seek waits while none can be drawn", async () => {
      const { v, copy } = await pausedWithFrame("still5");
      // The player let go of its picture while paused: no copy then.
      empty = true;
      present();
      v.currentTime = 0.1;
      act(() => publishTime(0.1));
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still5" })} time={0} playing rate={1} proxies />);
      await settle();
      present();
      present();
      expect(copy.hidden).toBe(true);
      // Running 1.9 s ahead: the seek is held, since nothing would show while it runs.
      v.currentTime = 2;
      act(() => publishTime(0.12));
      expect(v.currentTime).toBe(2);
      // Once a frame can be drawn the copy is made and lies under the element; the seek then goes.
      empty = false;
      present();
      present();
      expect([copy.hidden, copy.dataset.under]).toEqual([false, ""]);
      act(() => publishTime(0.14));
      expect(v.currentTime).toBeCloseTo(0.14, 6);
    });

    it("while playing, copies the picture just before a correcting seek takes it away and keeps it over the element until new frames come", async () => {
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still2" })} time={0} playing={false} rate={1} proxies />);
      await settle();
      const { v, copy } = parts();
      const where = () => (copy.hidden ? "off" : copy.dataset.under !== undefined ? "under" : "over");
      hasFrame(v);
      v.currentTime = 2;
      act(() => publishTime(1));
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still2" })} time={0} playing rate={1} proxies />);
      await settle();
      // The player may paint a seeking element black: the copy covers it.
      expect([v.currentTime, drawn, where()]).toEqual([1, [{ at: 2, w: 1920, h: 1080 }], "over"]);
      Object.defineProperty(v, "seeking", { value: true, configurable: true });
      present();
      expect(where()).toBe("over");
      Object.defineProperty(v, "seeking", { value: false, configurable: true });
      present();
      expect(where()).toBe("over");
      present();
      expect(where()).toBe("under");
    });

    it("an element asked to play counts as starting until it presents a frame, or stops", async () => {
      const { v } = await pausedWithFrame("still6");
      expect(startingPictures()).toBe(0);
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still6" })} time={0} playing rate={1} proxies />);
      await settle();
      expect([v.paused, startingPictures()]).toEqual([false, 1]);
      present();
      expect(startingPictures()).toBe(0);
      // Another taken away before its first frame: it does not keep a play's start waiting.
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still7" })} time={0} playing rate={1} proxies />);
      await settle();
      expect(startingPictures()).toBe(1);
      view.render(<></>);
      expect(startingPictures()).toBe(0);
      // One the pool serves has no file to play: it is not asked to, and no start waits for it.
      const { setClaimed, clearClaims } = await import("../decode/claims");
      act(() => setClaimed(clip.id, true));
      view.render(<ClipVideo clip={clip} source={source({ mediaId: "still8" })} time={0} playing rate={1} proxies />);
      await settle();
      expect([parts().v.paused, startingPictures()]).toEqual([true, 0]);
      act(() => clearClaims());
    });
  });

  describe("while playing, the element plays the clip's rate and drifts are sought", () => {
    // Element time, clip speed and transport rate; what the element does.
    it.each<[string, number, number, number, { paused: boolean; time: number; rate: number }]>([
      ["a small drift is not bent by the rate", 1.1, 1, 1, { paused: false, time: 1.1, rate: 1 }],
      ["a drift past the hard bound seeks", 2, 1, 1, { paused: false, time: 1, rate: 1 }],
      ["the shuttle's 2× plays at 2, its drift past twice the hard bound sought", 2.2, 1, 2, { paused: false, time: 1, rate: 2 }],
      ["a half-speed clip plays at 0.5, a small drift left alone", 0.45, 0.5, 1, { paused: false, time: 0.45, rate: 0.5 }],
    ])("%s", async (_n, at, speed, rate, want) => {
      const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
        Object.defineProperty(this, "paused", { value: false, configurable: true });
        return Promise.resolve();
      });
      vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
        Object.defineProperty(this, "paused", { value: true, configurable: true });
      });
      const c = { ...clip, speed };
      view.render(<ClipVideo clip={c} source={source({ mediaId: `r${at}${rate}` })} time={0} playing={false} rate={rate} proxies />);
      await settle();
      const v = view.host.querySelector("video")!;
      Object.defineProperty(v, "readyState", { value: 4 });
      v.currentTime = at;
      act(() => publishTime(1));
      view.render(<ClipVideo clip={c} source={source({ mediaId: `r${at}${rate}` })} time={0} playing rate={rate} proxies />);
      await settle();
      expect({ paused: v.paused, time: v.currentTime, rate: v.playbackRate }).toEqual(want);
      play.mockRestore();
    });
  });

  it("a fresh paused element is sought to the clip time once its file has opened, not before", async () => {
    view.render(<ClipVideo clip={clip} source={source({ mediaId: "fresh" })} time={2} playing={false} rate={1} proxies />);
    await settle();
    const v = view.host.querySelector("video")!;
    expect(v.currentTime).toBe(0);
    act(() => void v.dispatchEvent(new Event("loadeddata")));
    expect(v.currentTime).toBe(2);
  });

  it("a paused element is not sought on its metadata alone, and once it has had data a later dip of its state keeps the seeks", async () => {
    const at = (time: number) => <ClipVideo clip={clip} source={source({ mediaId: "meta" })} time={time} playing={false} rate={1} proxies />;
    view.render(at(2));
    await settle();
    const v = view.host.querySelector("video")!;
    let ready = 1;
    Object.defineProperty(v, "readyState", { get: () => ready, configurable: true });
    view.render(at(3));
    await settle();
    expect(v.currentTime).toBe(0);
    ready = 2;
    act(() => void v.dispatchEvent(new Event("loadeddata")));
    expect(v.currentTime).toBe(3);
    ready = 0;
    view.render(at(4));
    await settle();
    expect(v.currentTime).toBe(4);
  });

  it("a change that keeps the file keeps the element", async () => {
    view.render(<ClipVideo clip={clip} source={source()} time={0} playing={false} rate={1} proxies />);
    await settle();
    view.render(<ClipVideo clip={{ ...clip, x: 10 }} source={source({ name: "b.mp4" })} time={1} playing={false} rate={1} proxies />);
    await settle();
    expect(played).toHaveLength(1);
  });
});

describe("proxies badge", () => {
  const comp = { clips: [clip, { ...clip, id: "c2", sourceId: "s2" }, { ...clip, id: "c3", sourceId: "s3" }] };
  const project = (proxy: string | null) => ({ sources: [source({ proxy }), source({ id: "s2", proxy: null }), source({ id: "s3", kind: "still" }), source({ id: "s9" })] });
  it.each([
    ["no proxy anywhere", null, true, "оригиналы · прокси нет"],
    ["proxies on", "/p.mp4", true, "прокси · 1"],
    ["proxies off", "/p.mp4", false, "оригиналы"],
  ] as const)("%s", (_n, proxy, on, label) => {
    const used = videoSourcesOf(comp as never, project(proxy) as never);
    expect(used.map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(proxiesBadge(used, on).label).toBe(label);
  });
});

describe("warm clips", () => {
  beforeEach(() => void vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined));
  const comp = {
    id: "k",
    w: 640,
    h: 360,
    fps: 25,
    tracks: [{ id: "v1", kind: "video" }],
    transitions: [],
    adjust: [],
    markers: [],
    clips: [
      { id: "c1", trackId: "v1", sourceId: "s1", at: 0, in: 0, out: 1.2 },
      { id: "c2", trackId: "v1", sourceId: "s1", at: 1.2, in: 0, out: 2 },
      { id: "c3", trackId: "v1", sourceId: "s1", at: 3.2, in: 0, out: 2 },
    ],
  };
  const project = { timelines: [comp], sources: [source()] };
  it.each([
    ["playing, the next clip within 0.5 s warms unseen", true, ["c2"]],
    ["paused, it warms too, so a play started here has its element loaded", false, ["c2"]],
  ] as const)("%s", async (_n, playing, want) => {
    view.render(<LegacyFrame comp={comp as never} project={project as never} time={1} playing={playing} rate={1} proxies q={1} />);
    await settle();
    const warm = [...view.host.querySelectorAll<HTMLElement>("[data-warm]")];
    expect(warm.map((e) => e.dataset.layer)).toEqual(want);
    // See-through, not hidden: the web view keeps a see-through video's picture composited, ready to come on.
    for (const e of warm) expect([e.style.opacity, e.style.visibility, e.style.pointerEvents]).toEqual(["0", "", "none"]);
    expect(view.host.querySelector("[data-layer='c1']:not([data-warm])")).not.toBeNull();
  });
});

describe("a warm clip coming on", () => {
  beforeEach(() => void vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined));
  const comp = {
    id: "k", w: 640, h: 360, fps: 25, tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }, { id: "v3", kind: "video" }], transitions: [], adjust: [], markers: [],
    clips: [
      { id: "low", trackId: "v1", sourceId: "s1", at: 0, in: 0, out: 5 },
      { id: "mid", trackId: "v2", sourceId: "s1", at: 0, in: 0, out: 6 },
      { id: "top", trackId: "v3", sourceId: "s1", at: 2.32, in: 0, out: 2 },
      { id: "next", trackId: "v1", sourceId: "s1", at: 5, in: 0, out: 2 },
    ],
  };
  const project = { timelines: [comp], sources: [source()] };

  // A warm element that is made anew when its clip comes on has to load its file again (the clip is missing
  // meanwhile), and a video element moved in the page shows nothing until it draws again.
  it.each([
    ["on the top track", 2.0, 2.4, "top", ["low", "mid", "top"]],
    ["after the clip before it on its track", 4.7, 5.1, "next", ["next", "mid"]],
  ] as const)("%s: it waits unseen where it is drawn, and shows in the same element, nothing moved", async (_n, before, after, id, order) => {
    const frame = (t: number) => <LegacyFrame comp={comp as never} project={project as never} time={t} playing rate={1} proxies q={1} />;
    view.render(frame(before));
    await settle();
    const root = view.host.querySelector(".qn-viewer__layers")!;
    const warm = root.querySelector(`[data-layer='${id}'][data-warm] video`);
    expect(warm).not.toBeNull();
    const layer = warm!.closest<HTMLElement>("[data-layer]")!;
    const kept = layer.style.willChange;
    const removed: Node[] = [];
    const note = (records: MutationRecord[]) => records.forEach((r) => removed.push(...r.removedNodes));
    const watch = new MutationObserver(note);
    watch.observe(root, { childList: true });
    view.render(frame(after));
    await settle();
    note(watch.takeRecords());
    watch.disconnect();
    expect(root.querySelector(`[data-layer='${id}']:not([data-warm]) video`)).toBe(warm);
    // Coming on changes its opacity only: the layer stays composited as it was while it waited.
    expect([layer.style.opacity, layer.style.visibility, layer.style.willChange]).toEqual(["1", "", kept]);
    expect(kept).toBe("opacity");
    expect(removed.filter((n) => root.contains(n)).map((n) => (n as HTMLElement).dataset.layer)).toEqual([]);
    expect([...root.querySelectorAll<HTMLElement>(":scope > [data-layer]:not([data-warm])")].map((e) => e.dataset.layer)).toEqual(order);
  });

  it("a clip starting more than a second ahead already waits warm, a file taking that long to load on a loaded machine", async () => {
    view.render(<LegacyFrame comp={comp as never} project={project as never} time={0.9} playing rate={1} proxies q={1} />);
    await settle();
    expect([...view.host.querySelectorAll<HTMLElement>("[data-warm]")].map((e) => e.dataset.layer)).toEqual(["top"]);
  });
});

describe("track matte from a video", () => {
  const comp = {
    id: "k", w: 640, h: 360, fps: 25, tracks: [{ id: "v1", kind: "video" }, { id: "v2", kind: "video" }], transitions: [], adjust: [], markers: [],
    clips: [
      { id: "m", trackId: "v2", sourceId: "s1", at: 0, in: 0, out: 5 },
      { id: "a", trackId: "v1", sourceId: "s1", at: 0, in: 0, out: 5, trkMat: { from: "clip", type: "luma", srcId: "m" } },
    ],
  };

  it("keeps the matte's video mounted and hidden, and the GPU path cuts by it once it has a frame", async () => {
    const { frameDescAt } = await import("../../montage/effects/frameDesc");
    const { handleHash } = await import("../engine/handleHash");
    const { compileFrame } = await import("../plan/compile");
    const { montageEnv, Uploads } = await import("../plan/montageEnv");
    const { elementsIn } = await import("../plan/planMontage");
    view.render(<LegacyFrame comp={comp as never} project={{ timelines: [comp], sources: [source({ hasVideo: true, w: 640, h: 360 })] } as never} time={1} playing={false} rate={1} proxies q={1} />);
    await settle();
    const matte = view.host.querySelector<HTMLElement>("[data-layer='m']")!;
    expect([matte.dataset.matteSrc, matte.style.visibility]).toEqual(["", "hidden"]);
    expect(view.host.querySelector<HTMLElement>("[data-layer='a']")!.style.visibility).toBe("");
    const video = matte.querySelector("video")!;
    const elements = elementsIn(view.host);
    expect([elements("tm:m"), elements("m")]).toEqual([video, null]);
    const own = elements("a")!;
    for (const [k, v] of [["readyState", 2], ["videoWidth", 640], ["videoHeight", 360]] as const) Object.defineProperty(own, k, { value: v });

    const link = { engineState: () => "ready", engineEpoch: () => 1, enginePressure: () => 0, engineFxCaps: () => null, engineDraw: () => ({ ok: true as const, ms: 1 }), engineSource: (): [number, number] => [640, 360], engineSourceHas: () => false, engineKeep: () => {}, engineSourceDrop: () => {} };
    const up = new Uploads(link);
    const full = { ...comp, sources: [source({ hasVideo: true, w: 640, h: 360 })] } as never;
    const frame = () => {
      up.begin();
      const made = montageEnv(link, up, { comp: full, comps: [], t: 1, playing: false, quality: 1, exportSwitch: false, split: false, route: () => "gpu", elements });
      return { r: compileFrame(frameDescAt(full, 1, { refs: true }), made.env), again: made.again() };
    };
    // No frame yet: the matted layer waits for it.
    const waiting = frame();
    expect([waiting.r.reason, waiting.again]).toEqual(["a: track-matte no-source: matte", true]);
    for (const [k, v] of [["readyState", 2], ["videoWidth", 640], ["videoHeight", 360]] as const) Object.defineProperty(video, k, { value: v });
    const drawn = frame();
    expect([drawn.r.reason, drawn.again]).toEqual(["", false]);
    expect([...up.used].sort()).toEqual([handleHash("v:a"), handleHash("v:tm:m")].sort());
    // A matte still seeking is used as it stands and asks for another frame.
    Object.defineProperty(video, "seeking", { value: true });
    const seeking = frame();
    expect([seeking.r.reason, seeking.again]).toEqual(["", true]);
  });
});

describe("live budget", () => {
  // 20 clips on 20 tracks at once; the ones on even tracks have sound.
  const tracks = Array.from({ length: 20 }, (_, i) => ({ id: `v${i}`, kind: "video" }));
  const comp = {
    id: "k",
    w: 640,
    h: 360,
    fps: 25,
    tracks,
    transitions: [],
    adjust: [],
    markers: [],
    clips: tracks.map((t, i) => ({ id: `c${i}`, trackId: t.id, sourceId: i % 2 ? "mute" : "s1", at: 0, in: 0, out: 4 })),
  };
  const project = { timelines: [comp], sources: [source(), source({ id: "mute", hasAudio: false })] };
  it("gives 16 of 20 clips live elements and the 4 lowest in priority a poster box, a selected clip kept live", async () => {
    view.render(<LegacyFrame comp={comp as never} project={project as never} time={1} playing={false} rate={1} proxies q={1} mediaMax={16} selection={["c1"]} />);
    await settle();
    const over = [...view.host.querySelectorAll("[data-over-budget]")].map((e) => e.closest<HTMLElement>("[data-layer]")!.dataset.layer);
    expect(view.host.querySelectorAll("video").length).toBe(16);
    // The silent ones lowest in paint order go first; the selected silent c1 stays.
    expect(over).toEqual(["c3", "c5", "c7", "c9"]);
  });
  // Eight 4K clips: as their own files they weigh 32 frames of 1080p; their 720-line proxies weigh 8.
  it.each([
    ["their own files keep the top 4 live", false, "/px/uhd.mp4", 4],
    ["no proxy to play keeps the top 4 live", true, null, 4],
    ["their proxies keep all 8 live", true, "/px/uhd.mp4", 8],
  ])("eight 4K clips: %s", async (_n, proxies, proxy, live) => {
    const uhd = { ...comp, clips: comp.clips.slice(0, 8).map((c) => ({ ...c, sourceId: "uhd" })) };
    const sources = [source({ id: "uhd", w: 3840, h: 2160, proxy })];
    view.render(<LegacyFrame comp={uhd as never} project={{ timelines: [uhd], sources } as never} time={1} playing={false} rate={1} proxies={proxies} q={1} mediaMax={16} />);
    await settle();
    expect(view.host.querySelectorAll("video").length).toBe(live);
    expect(view.host.querySelectorAll("[data-over-budget]").length).toBe(8 - live);
  });
  // A clip blending frames plays two elements of its file, so it weighs twice its frames.
  it.each([
    ["four 4K clips keep two live", 4, 3840, 2160, 2],
    ["nine 1080p clips keep eight live", 9, 1920, 1080, 8],
  ])("clips blending frames: %s", async (_n, count, w, h, live) => {
    const blended = { ...comp, clips: comp.clips.slice(0, count).map((c) => ({ ...c, sourceId: "bl", speed: 0.5, fblend: true })) };
    const sources = [source({ id: "bl", mediaId: `m-bl${w}`, w, h })];
    view.render(<LegacyFrame comp={blended as never} project={{ timelines: [blended], sources } as never} time={1} playing={false} rate={1} proxies={false} q={1} mediaMax={16} />);
    await settle();
    expect(view.host.querySelectorAll("[data-over-budget]").length).toBe(count - live);
    expect(view.host.querySelectorAll("video").length).toBe(2 * live);
  });
  it("weighs a file by the frames its element decoded when its record says less", async () => {
    const uhd = { ...comp, clips: comp.clips.slice(0, 8).map((c) => ({ ...c, sourceId: "big" })) };
    const sources = [source({ id: "big", mediaId: "m-big", w: 1920, h: 1080 })];
    view.render(<LegacyFrame comp={uhd as never} project={{ timelines: [uhd], sources } as never} time={1} playing={false} rate={1} proxies={false} q={1} mediaMax={16} />);
    await settle();
    const videos = [...view.host.querySelectorAll("video")];
    expect(videos.length).toBe(8);
    const first = videos[0]!;
    for (const [k, v] of [["videoWidth", 3840], ["videoHeight", 2160]] as const) Object.defineProperty(first, k, { value: v });
    act(() => void first.dispatchEvent(new Event("loadeddata")));
    await settle();
    expect(view.host.querySelectorAll("video").length).toBe(4);
    expect(view.host.querySelectorAll("[data-over-budget]").length).toBe(4);
  });
});

describe("view-cache chunk", () => {
  it("plays the chunk's file at the time less the chunk's start and touches it once", async () => {
    const comp = { id: "k", w: 640, h: 360, fps: 25 } as never;
    const chunk = { index: 2, a: 4, path: "/cache/k/2.mp4" };
    view.render(<ChunkFrame chunk={chunk} comp={comp} time={5.2} playing={false} rate={1} />);
    await settle();
    view.render(<ChunkFrame chunk={chunk} comp={comp} time={5.4} playing={false} rate={1} />);
    await settle();
    expect(played.map((p) => p.path)).toEqual(["/cache/k/2.mp4"]);
    expect(touched).toEqual(["/cache/k/2.mp4"]);
    const v = view.host.querySelector<HTMLVideoElement>("[data-chunk='2'] video")!;
    v.dispatchEvent(new Event("loadeddata"));
    expect(v.currentTime).toBeCloseTo(1.4, 6);
  });
});

describe("frame blending", () => {
  const comp = (over: object = {}, clip: object = {}) => ({
    id: "k", w: 640, h: 360, fps: 25, tracks: [{ id: "v1", kind: "video" }], transitions: [], adjust: [], markers: [],
    clips: [{ id: "c1", trackId: "v1", sourceId: "s1", at: 0, in: 0, out: 4, speed: 0.5, fblend: true, ...clip }],
    ...over,
  });
  it.each([
    ["at half speed a second element one frame ahead mixes in by the frame's fraction", {}, {}, ["c1", "c1:next"], "0.25"],
    ["not with the composition's blending off", { fblendOff: true }, {}, ["c1"], null],
    ["not at full speed", {}, { speed: 1 }, ["c1"], null],
  ])("%s", async (_n, over, clip, ids, mix) => {
    const c = comp(over, clip);
    view.render(<LegacyFrame comp={c as never} project={{ timelines: [c], sources: [source()] } as never} time={0.02} playing={false} rate={1} proxies q={1} />);
    await settle();
    const videos = [...view.host.querySelectorAll<HTMLVideoElement>("video")];
    expect(videos.map((v) => v.dataset.clipVideo)).toEqual(ids);
    expect(videos[1]?.style.opacity ?? null).toBe(mix);
  });
});

const { normalizeKeys } = await import("../../montage/params/keyframes");
describe("motion blur", () => {
  const moving = normalizeKeys([{ t: 0, v: 0, ki: "lin" }, { t: 1, v: 250, ki: "lin" }] as never)!;
  const comp = (clips: object[], mblur = true) => ({
    id: "k", w: 640, h: 360, fps: 25, mblur, shutterAngle: 180, shutterPhase: -90, tracks: [{ id: "v1", kind: "video" }], transitions: [], adjust: [], markers: [], clips,
  });
  const title = { id: "t1", trackId: "v1", at: 0, in: 0, out: 1, mblur: true, kf: { x: moving }, gen: { type: "solid", color: "#ff0000" } };
  const video = { id: "c1", trackId: "v1", sourceId: "s1", at: 0, in: 0, out: 1, mblur: true, kf: { x: moving } };
  const layers = async (c: ReturnType<typeof comp>) => {
    view.render(<LegacyFrame comp={c as never} project={{ timelines: [c], sources: [source()] } as never} time={0.5} playing={false} rate={1} proxies q={1} />);
    await settle();
    return [...view.host.querySelectorAll<HTMLElement>("[data-layer]")];
  };
  it("draws a moving generator as subframe copies added up at 1/count, each placed at its own time", async () => {
    const copies = await layers(comp([title]));
    expect(view.host.querySelector<HTMLElement>("[data-mblur]")!.dataset.mblur).toBe(String(copies.length));
    expect(copies.length).toBeGreaterThan(1);
    expect(copies.map((e) => e.style.mixBlendMode)).toEqual(["", ...copies.slice(1).map(() => "plus-lighter")]);
    for (const e of copies) expect(Number(e.style.opacity)).toBeCloseTo(1 / copies.length, 6);
    // Half a frame of shutter behind the frame time (phase −90°, angle 180°): 250 px/s over 1/50 s.
    const lefts = copies.map((e) => parseFloat(e.style.left));
    expect(new Set(lefts).size).toBe(copies.length);
    expect(Math.max(...lefts) - Math.min(...lefts)).toBeGreaterThan(3);
    expect(Math.max(...lefts) - Math.min(...lefts)).toBeLessThan(250 / 50);
  });
  it.each([
    ["the composition's blur off", [title], false],
    ["a media clip (one element, drawn at the frame time)", [video], true],
  ] as const)("one drawing with %s", async (_n, clips, on) => {
    const drawn = await layers(comp([...clips], on));
    expect(drawn).toHaveLength(1);
    expect(view.host.querySelector("[data-mblur]")).toBeNull();
  });
});

describe("sound on the element path", () => {
  beforeEach(() => void vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined));

  it("a clip the pool serves loads nothing into its muted video element", async () => {
    const { setClaimed, clearClaims } = await import("../decode/claims");
    act(() => setClaimed(clip.id, true));
    view.render(<ClipVideo clip={clip} source={source()} time={0} playing={false} rate={1} proxies={false} />);
    await settle();
    expect(played).toEqual([]);
    expect(view.host.querySelector("video")!.muted).toBe(true);
    act(() => clearClaims());
  });

  it("gives every sounding clip at the shown time a hidden audio element, the video clips' pictures staying muted; the engine's own clips none", async () => {
    const comp = {
      id: "k",
      w: 640,
      h: 360,
      fps: 25,
      tracks: [
        { id: "v1", kind: "video", gain: 1 },
        { id: "a1", kind: "audio", gain: 1 },
      ],
      transitions: [],
      adjust: [],
      markers: [],
      clips: [
        { id: "vc", trackId: "v1", sourceId: "s1", at: 0, in: 0, out: 4 },
        { id: "ac", trackId: "a1", sourceId: "s2", at: 0, in: 0, out: 4 },
        { id: "later", trackId: "a1", sourceId: "s2", at: 6, in: 0, out: 4 },
      ],
    };
    const project = { timelines: [comp], sources: [source({ hasAudio: true }), source({ id: "s2", mediaId: "m2", hasAudio: true, hasVideo: false })] };
    // As the viewer lays them: the drawn layers, and the sound beside them.
    const frame = (owns: (c: TimelineClip) => boolean) => (
      <>
        <LegacyFrame comp={comp as never} project={project as never} time={1} playing={false} rate={1} proxies={false} q={1} />
        <FrameSound comp={comp as never} project={project as never} time={1} playing={false} rate={1} audio={null} view={{ owns, muted: () => false, exportOn: false }} />
      </>
    );
    view.render(frame(() => false));
    await settle();
    const audios = [...view.host.querySelectorAll<HTMLAudioElement>("audio[data-clip-audio]")];
    expect(audios.map((a) => a.dataset.clipAudio)).toEqual(["vc", "ac"]);
    expect(audios.map((a) => [a.muted, a.dataset.sound])).toEqual([
      [false, "direct"],
      [false, "direct"],
    ]);
    expect(view.host.querySelector<HTMLVideoElement>("video[data-clip-video='vc']")!.muted).toBe(true);
    expect(played.map((p) => p.path).sort()).toEqual(["/lib/m1.mp4", "/lib/m1.mp4", "/lib/m2.mp4"]);
    view.render(frame((c) => c.id === "vc"));
    await settle();
    expect([...view.host.querySelectorAll<HTMLAudioElement>("audio[data-clip-audio]")].map((a) => a.dataset.clipAudio)).toEqual(["ac"]);
  });

  it("sounds the clips of a nested composition under their own ids, beside a cached chunk as beside the layers", async () => {
    const inner = {
      id: "inner",
      w: 640,
      h: 360,
      fps: 25,
      tracks: [{ id: "ia", kind: "audio", gain: 1 }],
      transitions: [],
      adjust: [],
      markers: [],
      clips: [{ id: "ic", trackId: "ia", sourceId: "s2", at: 2, in: 0, out: 4 }],
    };
    const outer = { ...inner, id: "outer", tracks: [{ id: "v1", kind: "video", gain: 1 }], clips: [{ id: "nest", trackId: "v1", sourceId: "sc", at: 10, in: 1, out: 6 }] };
    const project = {
      timelines: [outer, inner],
      sources: [{ id: "sc", kind: "comp", compId: "inner", name: "inner", fps: 25, hasAudio: true }, source({ id: "s2", mediaId: "m2", hasAudio: true, hasVideo: false })],
    };
    // At 12 the nested composition is at 3: its clip, placed at 2, is 1 s in.
    view.render(
      <>
        <ChunkFrame chunk={{ index: 0, a: 10, path: "/cache/c0.mp4" }} comp={outer as never} time={12} playing={false} rate={1} />
        <FrameSound comp={outer as never} project={project as never} time={12} playing={false} rate={1} audio={null} view={{ owns: () => true, muted: () => false, exportOn: false }} />
      </>,
    );
    await settle();
    const audio = view.host.querySelector<HTMLAudioElement>("audio[data-clip-audio]")!;
    expect(audio.dataset.clipAudio).toBe("nest>ic");
    expect([audio.muted, audio.dataset.sound, audio.currentTime]).toEqual([false, "direct", 1]);
    expect(played.map((p) => p.path)).toContain("/lib/m2.mp4");
  });
});
