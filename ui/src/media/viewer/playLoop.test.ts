import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { START_HOLD_MS, startPlayLoop, type AudioClock } from "./playLoop";
import { PREROLL_MAX_MS, START_LEAD_MAX_S, holdingStart, noteStarting } from "./preroll";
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
    // The sound elements wait for the clock as they do while the pictures start.
    expect(holdingStart()).toBe(true);
    await frames(3000);
    // About three seconds on, less the hold.
    expect(publishedTime()).toBeGreaterThan(2 + 2.6);
    expect(holdingStart()).toBe(false);
    stop();
  });

  it("holds the start through the engine's start after the pictures have started, and lets it go once the engine runs", async () => {
    const a = slowAudio();
    const done = noteStarting();
    const stop = startPlayLoop(input(a.audio), 2);
    await frames(400);
    done(0.1);
    await frames(20);
    // The pictures have started and the time has joined them; the engine has yet to start.
    expect(publishedTime()).toBeCloseTo(2.1, 6);
    expect(holdingStart()).toBe(true);
    a.started(true);
    await frames(40);
    expect(holdingStart()).toBe(false);
    expect(publishedTime()).toBeGreaterThan(2.1);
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

describe("the play loop's start while its pictures start", () => {
  const input = () => () => ({ time: 2, rate: 1, length: 60, loop: false, range: null, audio: null, onTime: () => undefined, onStop: () => undefined });

  it.each<[string, number | null, (t: number) => boolean]>([
    // Started after 600 ms: the time moves from then on, not from the press.
    ["holds its time until the last picture asked to play has shown a frame", 600, (t) => t > 2.3 && t < 2.45],
    ["holds no longer than its bound for a picture that never starts", null, (t) => t > 2 && t < 2 + (3000 - PREROLL_MAX_MS) / 1000 + 0.05],
  ])("%s", async (_n, startsAfter, ok) => {
    const done = [noteStarting(), noteStarting()];
    const stop = startPlayLoop(input(), 2);
    expect(holdingStart()).toBe(true);
    if (startsAfter !== null) {
      await frames(startsAfter);
      expect(publishedTime()).toBe(2);
      done.forEach((d) => d());
      await frames(400);
    } else await frames(3000);
    expect(ok(publishedTime())).toBe(true);
    expect(holdingStart()).toBe(false);
    done.forEach((d) => d());
    stop();
  });

  it("moves the time on to the picture least ahead once all have started", async () => {
    const done = [noteStarting(), noteStarting()];
    const stop = startPlayLoop(input(), 2);
    await frames(300);
    done[0]!(0.5);
    await frames(100);
    expect(publishedTime()).toBe(2);
    done[1]!(0.2);
    await frames(20);
    // Joined the later picture's 0.2 s, plus the frame's own step.
    expect(publishedTime()).toBeCloseTo(2.22, 6);
    stop();
  });

  it("runs at once when no picture is starting, and a scrub ends the wait", async () => {
    const stop = startPlayLoop(input(), 2);
    await frames(500);
    expect(publishedTime()).toBeGreaterThan(2.4);
    stop();
    const done = noteStarting();
    let at = 2;
    const moved = startPlayLoop(() => ({ ...input()(), time: at }), 2);
    await frames(100);
    at = 5;
    await frames(500);
    expect(publishedTime()).toBeGreaterThan(5.4);
    done();
    moved();
  });
});

describe("the play loop's start lead", () => {
  it("is bounded and wraps in a loop's range", async () => {
    const done = noteStarting();
    const stop = startPlayLoop(() => ({ time: 1.1, rate: 1, length: 60, loop: true, range: { a: 1, b: 1.6 }, audio: null, onTime: () => undefined, onStop: () => undefined }), 1.1);
    await frames(100);
    // An element sought a second ahead on purpose: the clock follows only START_LEAD_MAX_S of it, wrapped.
    done(1.3);
    await frames(20);
    const t = publishedTime();
    expect(t >= 1 && t <= 1.6).toBe(true);
    expect(t).toBeCloseTo(1 + ((1.1 + START_LEAD_MAX_S + 0.02 - 1) % 0.6), 2);
    stop();
  });
});
