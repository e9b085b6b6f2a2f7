import { describe, expect, it } from "vitest";
import {
  AUDIO_TUNING,
  SEEK_GAP_MAX_MS,
  SEEK_GAP_MS,
  WALL_TUNING,
  audioDriftAction,
  driftAction,
  newSeekMemo,
  noteSeek,
  seekAllowed,
  seekTarget,
  wallDriftAction,
} from "./drift";
import { elementWeight, frameWeight, liveClips, mediaMaxOf, snapshotKey } from "./liveBudget";
import { DEFAULT_VIEWER_OPTIONS, chooseQuality, resolutionOf, toolZoom, viewerOptionsOf, viewZoom, wheelZoom, zoomStep, type View, type ViewZoom } from "./options";
import { advance, frameStep, loopRange, playKey, shuttleKey, stopKey } from "./transport";

describe("transport keys", () => {
  it.each([
    ["L at 2× stops and keeps 2", shuttleKey, { playing: true, rate: 2 }, { playing: false, rate: 2 }],
    ["L stopped starts at 1.5", shuttleKey, { playing: false, rate: 2 }, { playing: true, rate: 1.5 }],
    ["L at 1× goes to 1.5", shuttleKey, { playing: true, rate: 1 }, { playing: true, rate: 1.5 }],
    ["L at 1.5 goes to 1.75", shuttleKey, { playing: true, rate: 1.5 }, { playing: true, rate: 1.75 }],
    ["L at 1.75 goes to 2", shuttleKey, { playing: true, rate: 1.75 }, { playing: true, rate: 2 }],
    ["K stops and resets", () => stopKey(), { playing: true, rate: 1.75 }, { playing: false, rate: 1 }],
    ["Space stopped starts at 1", playKey, { playing: false, rate: 2 }, { playing: true, rate: 1 }],
    ["Space playing stops", playKey, { playing: true, rate: 1.5 }, { playing: false, rate: 1.5 }],
  ])("%s", (_n, key, from, to) => expect(key(from)).toEqual(to));

  it.each([
    [23.976, 0, 1, true, 24 / 23.976],
    [25, 1, -1, false, 24 / 25],
    [25, 0, -1, true, 0],
    [25, 9.99, 1, true, 10],
  ] as const)("frame step at %s fps from %s", (fps, t, dir, shift, want) => expect(frameStep(t, fps, 10, dir, shift)).toBeCloseTo(want, 9));
});

describe("playback loop", () => {
  it("loops the whole composition when the work area is empty", () => {
    const r = loopRange({ a: 4, b: 4 }, 10);
    expect(r).toEqual({ a: 0, b: 10 });
    expect(advance(9.99, 10.03, 10, r)).toEqual({ time: 0, playing: true, wrapped: true });
  });
  it("loops the work area, cut at the length", () => {
    const r = loopRange({ a: 2, b: 30 }, 10);
    expect(r).toEqual({ a: 2, b: 10 });
    expect(advance(9.98, 10.01, 10, r).time).toBe(2);
  });
  it("without loop stops at the end with the time at the length", () => {
    expect(advance(9.99, 10.2, 10, null)).toEqual({ time: 10, playing: false, wrapped: false });
    expect(advance(5, 5.04, 10, null)).toEqual({ time: 5.04, playing: true, wrapped: false });
  });
  it("started past the work area plays on to the end", () => {
    expect(advance(6, 6.04, 10, loopRange({ a: 1, b: 3 }, 10)).time).toBe(6.04);
  });
});

describe("drift controller", () => {
  const base = { rate: 1, seeking: false, readyState: 4 };
  it.each([
    ["wall: far off seeks", WALL_TUNING, { ...base, drift: 0.6 }, { kind: "seek" }],
    ["wall: hard bound grows with rate", WALL_TUNING, { ...base, rate: 2, drift: 0.9 }, { kind: "rate", rate: 1.84 }],
    ["wall: dead band keeps", WALL_TUNING, { ...base, drift: 0.015 }, { kind: "keep" }],
    ["wall: not ready keeps", WALL_TUNING, { ...base, readyState: 2, drift: 0.1 }, { kind: "keep" }],
    ["wall: ahead slows", WALL_TUNING, { ...base, drift: 0.1 }, { kind: "rate", rate: 0.95 }],
    ["wall: behind clamps at +8 %", WALL_TUNING, { ...base, drift: -0.4 }, { kind: "rate", rate: 1.08 }],
    ["wall: slow clip clamps at 1/16", WALL_TUNING, { ...base, rate: 0.06, drift: 0.1 }, { kind: "rate", rate: 0.0625 }],
    ["audio: tighter hard bound", AUDIO_TUNING, { ...base, drift: 0.12 }, { kind: "seek" }],
    ["audio: tighter dead band", AUDIO_TUNING, { ...base, drift: 0.01 }, { kind: "rate", rate: 0.98 }],
    ["audio: inside dead band", AUDIO_TUNING, { ...base, drift: 0.005 }, { kind: "keep" }],
  ] as const)("%s", (_n, tuning, input, want) => expect(driftAction(input, tuning)).toEqual(want));

  it("audio form averages 300 ms of presented frames and holds seeks and rate changes back", () => {
    const s = [{ at: 0, drift: 0.5 }, { at: 800, drift: 0.01 }, { at: 900, drift: 0.03 }];
    const i = { rate: 1, seeking: false, readyState: 4 };
    const free = newSeekMemo();
    expect(audioDriftAction(s, 1000, i, { seek: free, rateAt: -1e9 })).toEqual({ kind: "rate", rate: 0.96 });
    expect(audioDriftAction(s, 1000, i, { seek: free, rateAt: 700 })).toEqual({ kind: "keep" });
    const far = [{ at: 950, drift: 0.3 }];
    expect(audioDriftAction(far, 1000, i, { seek: free, rateAt: 0 })).toEqual({ kind: "seek" });
    expect(audioDriftAction(far, 1000, i, { seek: noteSeek(free, 500), rateAt: 0 })).toEqual({ kind: "keep" });
    expect(audioDriftAction(far, 1000, { ...i, seeking: true }, { seek: free, rateAt: 0 })).toEqual({ kind: "keep" });
  });

  it.each([
    ["a first seek goes", newSeekMemo(), 0, false, true],
    ["never while the element seeks", newSeekMemo(), 0, true, false],
    ["not within the gap after the last", noteSeek(newSeekMemo(), 1000), 1500, false, false],
    ["once the gap has passed", noteSeek(newSeekMemo(), 1000), 1000 + SEEK_GAP_MS, false, true],
  ] as const)("seek guard: %s", (_n, memo, now, seeking, want) => expect(seekAllowed(memo, now, seeking)).toBe(want));

  it("back-to-back seeks double the gap up to its cap; a seek long after starts over", () => {
    let m = newSeekMemo();
    const gaps: number[] = [];
    for (let i = 0, at = 0; i < 7; i += 1) {
      m = noteSeek(m, at);
      gaps.push(m.gapMs);
      at += m.gapMs;
    }
    expect(gaps).toEqual([SEEK_GAP_MS, 1200, 2400, 4800, SEEK_GAP_MAX_MS, SEEK_GAP_MAX_MS, SEEK_GAP_MAX_MS]);
    expect(noteSeek(m, 1e9).gapMs).toBe(SEEK_GAP_MS);
  });

  it("a seek aims ahead by what the last one took, bounded", () => {
    expect(seekTarget(5, { ...newSeekMemo(), tookMs: 300 }, 2)).toBeCloseTo(5.6, 9);
    expect(seekTarget(5, { ...newSeekMemo(), tookMs: 5000 }, 1)).toBeCloseTo(6, 9);
    expect(seekTarget(5, newSeekMemo(), 1)).toBe(5);
  });

  // An element on a decoder at `speed` × real time whose seeks take `seekMs`,
  // driven at 60 Hz for 10 s from `lag` behind: how often it seeks, and how
  // much of the time it spends seeking.
  function simulate(speed: number, seekMs: number, lag: number) {
    let m = newSeekMemo();
    let e = -lag;
    let rate = 1;
    let seekUntil = -1;
    let target = 0;
    let seeks = 0;
    let seekingMs = 0;
    for (let now = 0; now <= 10000; now += 1000 / 60) {
      const p = now / 1000;
      const seeking = now < seekUntil;
      if (!seeking && seekUntil >= 0) (e = target), (seekUntil = -1), (m = { ...m, tookMs: seekMs });
      if (seeking) seekingMs += 1000 / 60;
      else e += (speed * rate) / 60;
      const act = wallDriftAction({ drift: e - p, rate: 1, seeking, readyState: seeking ? 1 : 4 }, now, m);
      if (act.kind === "seek") (m = noteSeek(m, now)), (target = seekTarget(p, m, 1)), (seekUntil = now + seekMs), (seeks += 1);
      else if (act.kind === "rate") rate = act.rate;
    }
    return { seeks, seekingShare: seekingMs / 10000, drift: e - 10 };
  }

  it("a decoder slower than the clock does not set off a seek storm", () => {
    const r = simulate(0.5, 400, 0);
    expect(r.seeks).toBeLessThanOrEqual(6);
    expect(r.seekingShare).toBeLessThan(0.3);
  });

  it("a sound decoder seeks once from far off and then follows by its rate", () => {
    const r = simulate(1, 300, 2);
    expect(r.seeks).toBe(1);
    expect(Math.abs(r.drift)).toBeLessThan(0.1);
  });
});

describe("live budget", () => {
  const clip = (i: number, over: object = {}) => ({ id: `c${i}`, audible: false, selected: false, warm: false, paint: i, ...over });
  it("20 playing clips under a budget of 16 give stills to the 4 lowest", () => {
    const live = liveClips(Array.from({ length: 20 }, (_, i) => clip(i)), 16);
    expect([...Array(20).keys()].filter((i) => !live.has(`c${i}`))).toEqual([0, 1, 2, 3]);
  });
  it("an audible clip outranks a selected silent one; warm clips go first", () => {
    const live = liveClips([clip(0, { audible: true }), clip(1, { selected: true }), clip(2), clip(3, { warm: true, audible: true })], 2);
    expect([...live].sort()).toEqual(["c0", "c1"]);
    expect(liveClips([clip(0, { audible: true }), clip(5, { selected: true })], 1)).toEqual(new Set(["c0"]));
  });
  // Sizes bottom first: "4k" 3840×2160, "dci" 4096×2160, "1440" 2560×1440, "1080" 1920×1080, "720" 1280×720.
  const SIZES: Record<string, [number, number]> = { "4k": [3840, 2160], dci: [4096, 2160], "1440": [2560, 1440], "1080": [1920, 1080], "720": [1280, 720] };
  const sized = (spec: string) =>
    spec.split(" ").flatMap((part) => {
      const [n, size] = part.split("x") as [string, string];
      return Array.from({ length: Number(n) }, () => frameWeight(...SIZES[size]!));
    });
  it.each([
    ["20 1080p clips keep 16 live", "20x1080", 16, [0, 1, 2, 3]],
    ["smaller frames count as one", "18x720", 16, [0, 1]],
    ["4 4K clips fill the budget", "4x4k", 16, []],
    ["20 4K clips keep the top 4", "20x4k", 16, [...Array(16).keys()]],
    ["DCI 4K weighs a little more than four", "4xdci", 16, [0]],
    ["a 4K clip on top of 19 1080p clips leaves room for 12", "19x1080 1x4k", 16, [0, 1, 2, 3, 4, 5, 6]],
    ["a 4K clip that does not fit ends the live run", "6x1080 1x4k 13x1080", 16, [0, 1, 2, 3, 4, 5, 6]],
    ["nine 1440p clips make exactly 16", "1x720 9x1440", 16, [0]],
    ["a lone clip larger than the budget still plays", "1x4k", 1, []],
    ["of two 4K clips under a budget of 4 the top one plays", "2x4k", 4, [0]],
  ])("%s", (_name, spec, max, stills) => {
    const clips = sized(spec).map((weight, i) => clip(i, { weight }));
    const live = liveClips(clips, max);
    expect(clips.map((_, i) => i).filter((i) => !live.has(`c${i}`))).toEqual(stills);
  });
  it("a clip that plays its editing proxy weighs one frame, its own file by its size", () => {
    const uhd = { w: 3840, h: 2160 };
    expect([elementWeight(uhd, true), elementWeight(uhd, false), elementWeight({ w: 1080, h: 1920 }, false), elementWeight(null, false), elementWeight({ w: 0, h: 0 }, false)]).toEqual([1, 4, 1, 1, 1]);
  });
  it("reads the setting, defaulting to 16", () => {
    expect([mediaMaxOf({ editMediaMax: 4 }), mediaMaxOf({ editMediaMax: null }), mediaMaxOf({ editMediaMax: 0 })]).toEqual([4, 16, 16]);
  });
  it.each([
    [100, 1.0, 25, "u|25|160"],
    [1000, 2.02, 30, "u|61|1280"],
    [5000, 1, 0, "u|25|3840"],
  ])("snapshot key for width %s", (w, t, fps, key) => expect(snapshotKey("u", t, fps, w)).toBe(key));
});

describe("viewer options and view", () => {
  it("reads stored options leniently and keeps adaptive apart from quality", () => {
    expect(viewerOptionsOf({ quality: "eighth", loop: true, fps: "yes" })).toEqual({ ...DEFAULT_VIEWER_OPTIONS, loop: true });
    const auto = chooseQuality({ ...DEFAULT_VIEWER_OPTIONS, quality: "half" }, "auto");
    expect([auto.quality, auto.adaptive]).toEqual(["half", true]);
    expect(chooseQuality(auto, "quarter")).toMatchObject({ quality: "quarter", adaptive: false });
  });
  it.each([
    [{ quality: "half", adaptive: true }, { cinema: false, snapshot: false, moving: true }, 0.25],
    [{ quality: "half", adaptive: true }, { cinema: false, snapshot: false, moving: false }, 0.5],
    [{ quality: "third", adaptive: false }, { cinema: false, snapshot: false, moving: true }, 1 / 3],
    [{ quality: "quarter", adaptive: true }, { cinema: true, snapshot: false, moving: true }, 1],
    [{ quality: "quarter", adaptive: true }, { cinema: false, snapshot: true, moving: true }, 1],
  ] as const)("resolution %o %o", (o, s, q) => expect(resolutionOf({ ...DEFAULT_VIEWER_OPTIONS, ...o }, s)).toBeCloseTo(q, 9));
  it("zooms around the pointer within limits and steps through the bar's stops", () => {
    const v = wheelZoom({ z: 1, px: 0, py: 0 }, true, { x: 100, y: 0 });
    expect(v.z).toBeCloseTo(1.12);
    expect(v.px).toBeCloseTo(100 - 100 * 1.12);
    expect(wheelZoom({ z: 7.9, px: 0, py: 0 }, true, { x: 0, y: 0 }).z).toBe(8);
    expect([zoomStep(1, true), zoomStep(1, false), zoomStep(0.3, true), zoomStep(4, true)]).toEqual([2, 0.5, 1 / 3, 4]);
  });

  it.each<[string, View, ViewZoom, number, View]>([
    // About the viewport centre: the pan grows and shrinks with the zoom.
    ["a step in", { z: 1, px: 10, py: -4 }, "in", 0.5, { z: 2, px: 20, py: -8 }],
    ["a step out", { z: 1, px: 10, py: -4 }, "out", 0.5, { z: 0.5, px: 5, py: -2 }],
    ["at the last stop", { z: 4, px: 0, py: 0 }, "in", 0.5, { z: 4, px: 0, py: 0 }],
    // One composition pixel per screen pixel: the fitted scale undone.
    ["100 %", { z: 1, px: 8, py: 0 }, "100", 0.25, { z: 4, px: 32, py: 0 }],
    ["100 % before the viewer has a size", { z: 2, px: 8, py: 0 }, "100", 0, { z: 2, px: 8, py: 0 }],
    ["fit", { z: 3, px: 8, py: 9 }, "fit", 0.5, { z: 1, px: 0, py: 0 }],
  ])("view zoom: %s", (_name, v, how, fit, want) => {
    const out = viewZoom(v, how, fit);
    expect([out.z, out.px, out.py]).toEqual([want.z, want.px, want.py].map((x) => expect.closeTo(x, 9)));
  });

  it.each<[boolean, View, View]>([
    // The clicked point (100, 50 from the centre) stays where it was.
    [false, { z: 1, px: 0, py: 0 }, { z: 2, px: -100, py: -50 }],
    [true, { z: 1, px: 0, py: 0 }, { z: 0.5, px: 50, py: 25 }],
    [false, { z: 32, px: 0, py: 0 }, { z: 40, px: 100 - 100 * 1.25, py: 50 - 50 * 1.25 }],
  ])("the zoom tool with Alt %s from %o", (alt, v, want) => {
    const out = toolZoom(v, alt, { x: 100, y: 50 });
    expect([out.z, out.px, out.py]).toEqual([want.z, want.px, want.py].map((x) => expect.closeTo(x, 9)));
  });
});
