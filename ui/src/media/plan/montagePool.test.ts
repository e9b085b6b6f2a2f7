import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { clearClaims, isClaimed } from "../decode/claims";
import { assetUrl } from "../../core/media/assetUrl";
import type { WcAnswer, WcRequest } from "../decode/wcPool";

const pool = vi.hoisted(() => ({
  answer: null as WcAnswer,
  asked: [] as WcRequest[],
  ticks: 0,
  released: 0,
  configured: true,
  held: [] as number[],
}));

vi.mock("../decode/wcPool", () => ({
  wcAvailable: () => true,
  wcConfigured: () => pool.configured,
  wcConfigure: () => void (pool.configured = true),
  wcTick: () => void pool.ticks++,
  wcHeld: () => pool.held,
  wcRelease: () => void pool.released++,
  wcLayer: (r: WcRequest) => (pool.asked.push(r), pool.answer),
  onWcEvent: () => () => undefined,
}));
vi.mock("../../core/media/mediaApi", () => ({ mediaPathOf: async (id: string) => (id === "none" ? "" : `/media/${id}.mp4`) }));

const { poolFrame, poolServes, poolTime, _poolReset } = await import("./montagePool");

const video = (over: Partial<MediaSource> = {}): MediaSource => ({ id: "s", binId: null, kind: "media", mediaId: "m1", compId: null, seq: null, name: "a", duration: 10, w: 1920, h: 1080, fps: 25, hasAudio: false, hasVideo: true, proxy: null, peaks: null, aproxy: null, ...over });
const clipOf = (over: Partial<TimelineClip> = {}): TimelineClip => ({ id: "c1", at: 2, in: 1, out: 6, sourceId: "s", ...over }) as TimelineClip;
const frame = (over: Partial<Exclude<WcAnswer, null>> = {}): WcAnswer => ({ handle: 77, w: 1920, h: 1080, exact: true, final: true, p: 3, route: "original", onProxy: false, proxy: null, ...over }) as WcAnswer;

/** Serves once so the path is looked up, then again once it is known. */
async function served(clip = clipOf(), source = video()) {
  poolFrame(true, false, 3, false)!.serve(clip, source, 3);
  await Promise.resolve();
  await Promise.resolve();
  const f = poolFrame(true, false, 3, false)!;
  return { f, got: f.serve(clip, source, 3) };
}

beforeEach(() => {
  Object.assign(pool, { answer: null, asked: [], ticks: 0, released: 0, configured: true, held: [] });
  _poolReset();
  clearClaims();
});
afterEach(() => clearClaims());

describe("which layers the decoder pool serves", () => {
  it.each([
    ["a media clip with video", {}, {}, true],
    ["a still", {}, { still: true }, false],
    ["an image sequence", {}, { kind: "seq" as const }, false],
    ["sound only", {}, { hasVideo: false }, false],
    ["a slowed clip blended between frames", { fblend: true, speed: 0.5 }, {}, false],
    ["a blended clip at full speed", { fblend: true, speed: 1 }, {}, true],
    ["a reversed clip with its up-to-date reversed copy", { reverse: true, revProxy: { path: "/r.mp4", in: 1, out: 6 } }, {}, false],
    ["a reversed clip whose copy is of another stretch", { reverse: true, revProxy: { path: "/r.mp4", in: 0, out: 6 } }, {}, true],
  ])("%s: %s", (_name, c, s, serves) => {
    expect(poolServes(clipOf(c as Partial<TimelineClip>), video(s as Partial<MediaSource>), false)).toBe(serves);
  });

  it("serves a blended slow clip when the composition turns blending off", () => {
    expect(poolServes(clipOf({ fblend: true, speed: 0.5 } as Partial<TimelineClip>), video(), true)).toBe(true);
  });

  it.each([
    [{}, 3, 2],
    [{ freeze: true }, 3, 1],
    [{ speed: 2 }, 3, 3],
  ])("clip %j at %d decodes source time %d", (c, t, want) => {
    expect(poolTime(clipOf(c as Partial<TimelineClip>), t)).toBeCloseTo(want, 9);
  });
});

describe("a drawn frame's pool", () => {
  it("waits for the file's path, then asks for the clip's source time in the frame's mode and claims a served frame", async () => {
    const first = poolFrame(true, false, 3, false)!;
    expect(first.serve(clipOf(), video(), 3)).toBe("wait");
    expect(first.pending()).toBe(true);
    pool.answer = frame();
    pool.held = [5];
    await Promise.resolve();
    await Promise.resolve();
    const f = poolFrame(true, false, 3, false)!;
    expect(f.serve(clipOf(), video(), 3)).toEqual({ handle: 77, w: 1920, h: 1080 });
    expect(pool.asked.at(-1)).toMatchObject({ layer: "c1", url: assetUrl("/media/m1.mp4"), path: "/media/m1.mp4", t: 2 });
    expect(isClaimed("c1")).toBe(true);
    expect(f.pending()).toBe(false);
    expect(f.keep().sort()).toEqual([5, 77]);
    expect(pool.ticks).toBe(2);
  });

  it.each([
    ["a substitute frame", frame({ final: false }), { handle: 77, w: 1920, h: 1080 }, true, true],
    ["a legacy answer", { legacy: true, why: "pool-full", proxy: null, route: "original" } as WcAnswer, "element", false, false],
    ["nothing yet, before any claim", null, "element", false, true],
  ])("%s", async (_name, answer, want, claimed, pending) => {
    pool.answer = answer;
    const { f, got } = await served();
    expect(got).toEqual(want);
    expect(isClaimed("c1")).toBe(claimed);
    expect(f.pending()).toBe(pending);
  });

  it("a claimed clip whose next frame is not decoded yet waits instead of taking the stopped element", async () => {
    pool.answer = frame();
    await served();
    pool.answer = null;
    expect(poolFrame(true, false, 3, false)!.serve(clipOf(), video(), 3)).toBe("wait");
    expect(isClaimed("c1")).toBe(true);
  });

  it("a legacy answer gives the clip back to its element", async () => {
    pool.answer = frame();
    await served();
    pool.answer = { legacy: true, why: "proxy-building:size", proxy: { status: "building", ratio: 0.42, url: null, path: null, error: "", kind: "scrub" }, route: "proxy-scrub" };
    const f = poolFrame(true, false, 3, false)!;
    expect(f.serve(clipOf(), video(), 3)).toBe("element");
    expect(isClaimed("c1")).toBe(false);
    expect(f.note()).toEqual({ key: "ed.wc_proxy_building", v0: 42 });
  });

  it("a file without a path stays with its element", async () => {
    const { got } = await served(clipOf(), video({ mediaId: "none" }));
    expect(got).toBe("element");
    expect(pool.asked).toHaveLength(0);
  });

  it("turning the switch off gives back every claim and closes the pool once", async () => {
    pool.answer = frame();
    await served();
    expect(poolFrame(false, false, 3, false)).toBeNull();
    expect(poolFrame(false, false, 3, false)).toBeNull();
    expect(isClaimed("c1")).toBe(false);
    expect(pool.released).toBe(1);
  });

  it("plays while playing, scrubs while the time keeps moving, is exact at rest", () => {
    expect(poolFrame(true, true, 1, false, 1000)!.mode).toBe("play");
    expect(poolFrame(true, false, 1.2, false, 1100)!.mode).toBe("scrub");
    expect(poolFrame(true, false, 1.2, false, 1500)!.mode).toBe("exact");
  });
});
