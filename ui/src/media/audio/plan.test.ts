import { describe, expect, it } from "vitest";
import { clip, tl } from "../../montage/fixture.test-util";
import { normalizeClip, normalizeSource } from "../../montage/normalize";
import type { TimelineClip } from "../../montage";
import { engineAble, planEntries, sourceUrl, type UrlChoice } from "./plan";

const media = (id: string, extra: Record<string, unknown> = {}) => ({ id, kind: "media", mediaId: `m-${id}`, hasAudio: true, hasVideo: true, duration: 60, aproxy: `/p/${id}.m4a`, ...extra });
const urls = (failed: string[] = [], resolved = true): UrlChoice => ({
  mediaUrl: (s) => (resolved ? `asset://${s.mediaId}` : null),
  proxyUrl: (p) => (p ? `asset://${p}` : null),
  failed: (u) => failed.includes(u),
});

describe("engine-able clips", () => {
  const src = normalizeSource(media("s"));
  const base = normalizeClip(clip("c", "a1", 0, 5, { sourceId: "s" })) as TimelineClip;
  it.each([
    ["a plain clip", {}, {}, true],
    ["speed 1.5", { speed: 1.5 }, {}, false],
    ["reversed", { reverse: true }, {}, false],
    ["frozen", { freeze: true }, {}, false],
    ["keyed speed", { kf: { speed: [{ t: 0, v: 1 }, { t: 1, v: 2 }] } }, {}, false],
    ["a generator", { gen: { type: "text" } }, {}, false],
    ["a still", {}, { still: true }, false],
    ["a source without sound", {}, { hasAudio: false }, false],
    ["a sequence", {}, { kind: "seq" }, false],
    ["no media id", {}, { mediaId: null }, false],
  ])("%s → %s", (_what, c, s, want) => {
    expect(engineAble({ ...base, ...c } as TimelineClip, { ...src, ...s } as typeof src)).toBe(want);
  });
});

describe("source URL", () => {
  const s = normalizeSource(media("s"));
  it.each([
    ["the media file", urls(), "asset://m-s"],
    ["the audio copy while unresolved", urls([], false), "asset:///p/s.m4a"],
    ["the audio copy once the file failed", urls(["asset://m-s"]), "asset:///p/s.m4a"],
    ["nothing when both failed", urls(["asset://m-s", "asset:///p/s.m4a"]), null],
  ])("%s", (_what, u, want) => {
    expect(sourceUrl(s, u)).toBe(want);
  });
});

describe("plan entries", () => {
  const comp = tl({
    sources: [media("s"), media("t"), media("q", { hasAudio: false })],
    clips: [
      clip("v", "v1", 0, 10, { sourceId: "s", in: 2, out: 12, fadeIn: 2, volume: 0.5 }),
      clip("a", "a1", 5, 10, { sourceId: "t" }),
      clip("late", "a2", 30, 5, { sourceId: "t" }),
      clip("mute", "a2", 0, 5, { sourceId: "t", muted: true }),
      clip("fast", "a2", 5, 5, { sourceId: "t", speed: 1.5 }),
      clip("silent", "v2", 0, 5, { sourceId: "q" }),
    ],
  });
  const ids = (c: typeof comp, t0 = 0, t1 = 20) => planEntries(c, c.sources, t0, t1, urls()).map((e) => e.id);

  it("covers audible engine-able clips overlapping the window, with placement and level", () => {
    const [v] = planEntries(comp, comp.sources, 0, 20, urls());
    expect(ids(comp)).toEqual(["v", "a"]);
    expect(v).toMatchObject({ url: "asset://m-s", at: 0, end: 10, inp: 2, hint: { duration: 60 } });
    expect(v!.levelAt(1)).toBeCloseTo(0.5 * 0.25, 9);
    expect(v!.levelAt(5)).toBeCloseTo(0.5, 9);
    expect(ids(comp, 10, 30)).toEqual(["a"]);
    expect(planEntries(comp, comp.sources, 0, 20, { ...urls(), muteAll: true })[0]!.levelAt(5)).toBe(0);
  });

  it("respects hidden and soloed tracks, and a video clip carried by an audio clip", () => {
    const hide = { ...comp, tracks: comp.tracks.map((t) => (t.id === "v1" ? { ...t, hidden: true } : t)) };
    expect(ids(hide)).toEqual(["a"]);
    const solo = { ...comp, tracks: comp.tracks.map((t) => (t.id === "a2" ? { ...t, solo: true } : t)) };
    expect(ids(solo)).toEqual(["v"]);
    const carried = { ...comp, clips: comp.clips.map((c) => (c.id === "a" ? { ...c, replacesId: "v" } : c)) };
    expect(ids(carried)).toEqual(["a"]);
    const mutedTrack = { ...comp, tracks: comp.tracks.map((t) => (t.id === "a1" ? { ...t, muted: true } : t)) };
    expect(ids(mutedTrack)).toEqual(["v"]);
  });

  it("keys the active audio effects so a change rebuilds them", () => {
    const withFx = { ...comp, clips: comp.clips.map((c) => (c.id === "a" ? { ...c, afx: [{ id: "e", type: "comp", on: true }] } : c)) };
    const off = { ...comp, clips: comp.clips.map((c) => (c.id === "a" ? { ...c, afx: [{ id: "e", type: "comp", on: false }] } : c)) };
    const key = (c: typeof comp) => planEntries(c, c.sources, 0, 20, urls()).find((e) => e.id === "a")!.fxKey;
    expect(key(withFx)).not.toBe(key(comp));
    expect(key(off)).toBe(key(comp));
  });
});
