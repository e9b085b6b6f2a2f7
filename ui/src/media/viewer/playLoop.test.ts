import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { START_HOLD_MS, startPlayLoop, type AudioClock } from "./playLoop";
import { publishedTime } from "./timeStore";

let clock = 0;
let queued: FrameRequestCallback | null = null;
beforeEach(() => {
  clock = 1000;
  queued = null;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => ((queued = cb), 1));
  vi.stubGlobal("cancelAnimationFrame", () => (queued = null));
});
afterEach(() => (vi.restoreAllMocks(), vi.unstubAllGlobals()));

/** Runs animation frames 20 ms apart for `ms`. */
async function frames(ms: number): Promise<void> {
  for (let left = ms; left > 0 && queued; left -= 20) {
    clock += 20;
    const cb: FrameRequestCallback = queued;
    queued = null;
    cb(clock);
    await Promise.resolve();
  }
}

/** An audio engine whose start resolves when the test says; its clock runs from where it was last anchored. */
function slowAudio() {
  let resolve: (ok: boolean) => void = () => undefined;
  let anchor: { t: number; at: number } | null = null;
  const seeks: number[] = [];
  const audio: AudioClock = {
    usable: () => true,
    running: () => anchor !== null,
    start: (t) => new Promise<boolean>((r) => (resolve = (ok) => ((anchor = ok ? { t, at: clock } : null), r(ok)))),
    stop: () => (anchor = null),
    seek: (t) => (seeks.push(t), (anchor = { t, at: clock })),
    now: () => (anchor ? anchor.t + (clock - anchor.at) / 1000 : 0),
  };
  return { audio, seeks, started: (ok: boolean) => resolve(ok) };
}

describe("the play loop while the audio engine starts", () => {
  const input = (audio: AudioClock) => () => ({ time: 2, rate: 1, length: 60, loop: false, range: null, audio, onTime: () => undefined, onStop: () => undefined });

  it("holds the time only briefly, then follows the wall clock as the video elements do", async () => {
    const a = slowAudio();
    const stop = startPlayLoop(input(a.audio), 2);
    await frames(START_HOLD_MS - 40);
    expect(publishedTime()).toBe(2);
    await frames(3000);
    // About three seconds on, less the hold.
    expect(publishedTime()).toBeGreaterThan(2 + 2.6);
    stop();
  });

  it("seeks a late engine to the time the loop reached, and follows its clock from there", async () => {
    const a = slowAudio();
    const stop = startPlayLoop(input(a.audio), 2);
    await frames(2000);
    const reached = publishedTime();
    a.started(true);
    await frames(40);
    expect(a.seeks.length).toBe(1);
    expect(a.seeks[0]).toBeGreaterThan(reached);
    await frames(1000);
    expect(publishedTime()).toBeGreaterThan(reached + 0.9);
    stop();
  });

  it("a prompt start is not seeked", async () => {
    const a = slowAudio();
    const stop = startPlayLoop(input(a.audio), 2);
    await frames(40);
    a.started(true);
    await frames(500);
    expect(a.seeks).toEqual([]);
    expect(publishedTime()).toBeGreaterThan(2.4);
    stop();
  });
});
