import { describe, expect, it } from "vitest";
import { Clock, heardTime, startFrame } from "./clock";
import { neededBlocks, rampPoints, startBlocks, WINDOW } from "./schedule";

describe("needed blocks", () => {
  const clip = { at: 10, end: 20, inp: 3.5 };
  it.each([
    ["playing mid-clip", 12, WINDOW.playing, [5, 6, 7, 8]],
    ["paused mid-clip", 12, WINDOW.paused, [5, 6]],
    ["before the clip, its start within the look-ahead", 8, WINDOW.playing, [3, 4]],
    ["far before the clip", 5, WINDOW.playing, []],
    ["just before the clip", 9.5, WINDOW.playing, [3, 4, 5]],
    ["near the end", 19.8, WINDOW.playing, [12, 13]],
    ["after the end", 20.6, WINDOW.playing, []],
  ])("%s", (_what, t, w, want) => {
    expect(neededBlocks(clip, t, w.ahead, w.behind)).toEqual(want);
  });

  it("a start needs the first half second from the playhead (or the clip start)", () => {
    expect(startBlocks(clip, 12.8)).toEqual([6]);
    expect(startBlocks(clip, 13.2)).toEqual([6, 7]);
    expect(startBlocks(clip, 9.97)).toEqual([3]);
  });
});

describe("gain ramps", () => {
  it("lay 5 ms points up to 60 ms ahead, continuing from the last one", () => {
    const level = (t: number) => t;
    const toT = (c: number) => 100 + c;
    const first = rampPoints(0, 1, toT, level);
    expect(first).toHaveLength(12);
    expect(first[0]![0]).toBeCloseTo(1.005, 9);
    expect(first[11]![0]).toBeCloseTo(1.06, 9);
    expect(first[3]![1]).toBeCloseTo(101.02, 9);
    // 25 ms later only the 25 ms not yet covered are added.
    const next = rampPoints(first[11]![0], 1.025, toT, level);
    expect(next).toHaveLength(5);
    expect(next[0]![0]).toBeCloseTo(1.065, 9);
  });
});

describe("audio clock", () => {
  const ctx = (over: Partial<Parameters<typeof heardTime>[0]> = {}) => ({ currentTime: 10, sampleRate: 48000, ...over });

  it.each([
    ["the output timestamp, extrapolated", ctx({ getOutputTimestamp: () => ({ contextTime: 9.9, performanceTime: 1000 }) }), 1050, 9.95],
    ["never beyond the current time", ctx({ getOutputTimestamp: () => ({ contextTime: 9.9, performanceTime: 1000 }) }), 1500, 10],
    // Seen in this web view: the performance time ahead by the context time.
    ["latencies when the timestamp lags implausibly", ctx({ currentTime: 3, getOutputTimestamp: () => ({ contextTime: 2.99, performanceTime: 5990 }), baseLatency: 0.003 }), 3000, 2.997],
    ["latencies without a timestamp", ctx({ outputLatency: 0.04, baseLatency: 0.01 }), 0, 9.95],
    ["an empty timestamp as none", ctx({ getOutputTimestamp: () => ({ contextTime: 0, performanceTime: 0 }), outputLatency: 0.1 }), 0, 9.9],
    ["never below zero", ctx({ currentTime: 0.01, outputLatency: 0.05 }), 0, 0],
  ])("hears %s", (_what, c, perf, want) => {
    expect(heardTime(c, perf)).toBeCloseTo(want, 9);
  });

  it("holds t0 until its frame sounds, then runs at the rate; maps back for the drift controller", () => {
    const c = { currentTime: 1, sampleRate: 48000 };
    const clock = new Clock(c);
    expect(clock.now(0)).toBeNull();
    const f0 = startFrame(1, 48000);
    expect(f0).toBe(49440);
    clock.set(5, f0);
    expect(clock.now(0)).toBe(5);
    c.currentTime = 1.53;
    expect(clock.now(0)).toBeCloseTo(5.5, 9);
    expect(clock.ctxTimeOf(5.5)).toBeCloseTo(1.53, 9);
    expect(clock.tOfCtx(1.03)).toBe(5);
    // Heard time moving with the wall clock is smooth; a jump against it is a step.
    c.currentTime = 1.6;
    clock.now(70);
    expect(clock.steps).toBe(0);
    c.currentTime = 1.604;
    clock.now(74);
    expect(clock.steps).toBe(0);
    c.currentTime = 1.63;
    clock.now(78);
    expect(clock.steps).toBe(1);
    clock.release();
    expect(clock.now(0)).toBeNull();
  });
});
