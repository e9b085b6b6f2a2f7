// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import type { TimelineClip } from "../../montage/types";
import { ROUTED_LEAD_S, newSyncMemo, syncElement } from "./elementSync";
import { followStats, resetFollowStats } from "./followStats";

const clip = { id: "c", trackId: "a1", sourceId: "s", at: 0, in: 0, out: 10 } as TimelineClip;

/** An element at a reported time, playing unless told otherwise. */
function element(currentTime: number, startPaused = false, tag: "audio" | "video" = "audio"): HTMLMediaElement {
  const v = document.createElement(tag);
  let paused = startPaused;
  Object.defineProperties(v, {
    currentTime: { value: currentTime, writable: true },
    paused: { get: () => paused },
    seeking: { value: false },
    readyState: { value: 4 },
  });
  v.play = vi.fn(() => ((paused = false), Promise.resolve()));
  v.pause = vi.fn(() => void (paused = true));
  return v;
}

describe("element sync", () => {
  it.each([
    ["an element routed to the graph, ahead by what its feed holds, is left alone", 2 + ROUTED_LEAD_S + 0.05, ROUTED_LEAD_S, 2 + ROUTED_LEAD_S + 0.05],
    ["the same lead on an element played directly is a drift to seek back", 2 + ROUTED_LEAD_S + 0.05, 0, 2],
    ["a routed element heard 0.25 s late seeks to the clip time", 2 + ROUTED_LEAD_S - 0.25, ROUTED_LEAD_S, 2],
    ["an element played directly 0.25 s late is left to its tolerance", 2 - 0.25, 0, 2 - 0.25],
  ])("%s", (_what, at, lead, want) => {
    const v = element(at);
    syncElement(v, { clip, t: 2, playing: true, rate: 1, fps: 25, audio: null, lead }, newSyncMemo());
    expect(v.currentTime).toBeCloseTo(want, 6);
  });
});

describe("element sync at a rate other than 1", () => {
  const fast = { ...clip, speed: 1.5 } as TimelineClip;
  // At timeline time 2 a clip at 1.5 is 3 s into its source.
  it.each([
    ["an element plays the clip's speed", fast, 1, 3, { paused: false, rate: 1.5, time: 3 }],
    ["an element follows the shuttle's rate", clip, 2, 2, { paused: false, rate: 2, time: 2 }],
    ["a routed element at 1.5 leads by its feed as at 1", fast, 1, 3 + ROUTED_LEAD_S, { paused: false, rate: 1.5, time: 3 + ROUTED_LEAD_S }],
    ["a small drift at 1.5 bends no rate", fast, 1, 3.1, { paused: false, rate: 1.5, time: 3.1 }],
    ["a drift past the hard bound at 1.5 seeks", fast, 1, 2, { paused: false, rate: 1.5, time: 3 }],
  ] as const)("%s", (_what, c, rate, at, want) => {
    const v = element(at);
    const lead = at > 3.2 ? ROUTED_LEAD_S : 0;
    syncElement(v, { clip: c, t: 2, playing: true, rate, fps: 25, audio: null, lead }, newSyncMemo());
    expect({ paused: v.paused, rate: v.playbackRate, time: v.currentTime }).toEqual({ ...want, time: expect.closeTo(want.time, 6) });
  });
});

describe("follow statistics", () => {
  const running = { usable: () => true, running: () => true, start: async () => true, stop: () => undefined, seek: () => undefined, now: () => 2 };
  it.each([
    ["a playing video on the wall clock notes its drift", "video", true, null, false, { n: 1, rates: { "1": 1 }, drifts: [100] }],
    ["on the audio clock the presented frames' mean drift", "video", true, running, true, { n: 1, rates: { "1": 1 }, drifts: [30] }],
    ["on the audio clock before any frame is presented, a step without a drift", "video", true, running, false, { n: 1, rates: { "1": 1 }, drifts: [] }],
    ["a paused video takes no step", "video", false, null, false, { n: 0, rates: {}, drifts: [] }],
    ["a sound element is not followed here", "audio", true, null, false, { n: 0, rates: {}, drifts: [] }],
  ] as const)("%s", (_what, tag, playing, audio, presented, want) => {
    resetFollowStats();
    const v = element(2.1, false, tag) as HTMLVideoElement;
    if (audio) v.requestVideoFrameCallback = vi.fn();
    const memo = newSyncMemo();
    if (presented) memo.samples = [{ at: performance.now(), drift: 0.02 }, { at: performance.now(), drift: 0.04 }];
    syncElement(v, { clip, t: 2, playing, rate: 1, fps: 25, audio }, memo);
    const got = followStats();
    expect({ ...got, drifts: got.drifts.map((d) => Math.round(d)) }).toEqual(want);
  });
});

describe("correcting seeks of a just-started element", () => {
  /** A paused element at `in`, started by the first sync at 0 ms; then synced at each [ms, element time] step. */
  function run(steps: readonly (readonly [number, number])[], cover: () => boolean = () => true, grace = true) {
    const v = element(0, true);
    const now = vi.spyOn(performance, "now");
    const m = newSyncMemo();
    const seeks: number[] = [];
    const c = { ...clip, at: 2 } as TimelineClip;
    for (const [ms, at] of [[0, 0] as const, ...steps]) {
      now.mockReturnValue(ms);
      v.currentTime = at;
      syncElement(v, { clip: c, t: 2 + ms / 1000, playing: true, rate: 1, fps: 25, audio: null, startGrace: grace, beforeSeek: cover }, m);
      if (v.currentTime !== at) seeks.push(ms);
    }
    now.mockRestore();
    return seeks;
  }

  it.each([
    ["a start that lags and then runs on time is not sought", [[400, 0], [800, 0.4], [1200, 0.8], [1600, 1.2]], []],
    ["a lag past the hard bound within the start's grace is left to start", [[600, 0], [1000, 0], [1400, 0.2]], []],
    ["a lag that stays after the grace is sought", [[600, 0], [1200, 0.1], [1600, 0.5]], [1600]],
    ["an element running ahead is sought at once", [[200, 0.9]], [200]],
  ] as const)("%s", (_what, steps, want) => {
    expect(run(steps)).toEqual(want);
  });

  it("an element without the start's grace (a sound) is sought as soon as it lags", () => {
    expect(run([[600, 0], [1000, 0]], undefined, false)).toEqual([600]);
  });

  it("waits for a picture to cover the seek, for a bounded time", () => {
    let copies = 0;
    const none = () => (copies++, false);
    // A lag of 1.1 s after the grace: held while no copy can be made, sought once the wait has passed.
    expect(run([[1600, 0.5], [2000, 0.9], [2700, 1.6]], none)).toEqual([2700]);
    expect(copies).toBe(3);
    // A copy there at the second try lets the seek go then.
    let n = 0;
    expect(run([[1600, 0.5], [2000, 0.9]], () => ++n > 1)).toEqual([2000]);
  });
});

describe("correcting seeks measured by the frames a video element presents", () => {
  const clock = { usable: () => true, running: () => true, start: async () => true, stop: () => undefined, seek: () => undefined, now: () => 2 };
  // Element time, the presented frames' mean drift, the element time after the sync.
  it.each([
    ["frames shown late while the element's own time is on the clip (a slow decoder) are not sought", 2.02, -0.6, 2.02],
    ["frames late and the element's time as late are sought", 1.5, -0.5, 2],
    ["frames ahead with the element's time ahead are sought", 2.3, 0.3, 2],
    ["frames on time are left alone", 2.01, 0.01, 2.01],
  ])("%s", (_what, at, late, want) => {
    const v = element(at);
    (v as unknown as HTMLVideoElement).requestVideoFrameCallback = () => 0;
    const now = vi.spyOn(performance, "now").mockReturnValue(5000);
    const m = { ...newSyncMemo(), samples: [{ at: 4990, drift: late }] };
    syncElement(v, { clip, t: 2, playing: true, rate: 1, fps: 25, audio: clock }, m);
    now.mockRestore();
    expect(v.currentTime).toBeCloseTo(want, 6);
  });
});
