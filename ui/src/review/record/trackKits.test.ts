import { describe, expect, it } from "vitest";
import { lookSwitchKit, playbackKit, pointerKit, viewKit } from "./trackKits";

const P = pointerKit();

describe("pointer samples", () => {
  // Each case adds its moves after a first sample at t 0, (0.5, 0.5), move.
  it.each([
    ["a move 50 ms later is kept", [[0.05, 0.6, 0.5, 0]], 2],
    ["a move sooner than 50 ms is dropped", [[0.04, 0.6, 0.5, 0]], 1],
    ["a tremble below 0.002 is dropped", [[0.1, 0.5015, 0.5, 0]], 1],
    ["a tremble is kept once 250 ms passed", [[0.25, 0.5015, 0.5, 0]], 2],
    ["a press is kept at once", [[0.01, 0.5, 0.5, 1]], 2],
    ["out is kept once", [[0.1, 0, 0, 2], [0.5, 0, 0, 2]], 2],
    ["a sample back in time is dropped", [[-0.1, 0.7, 0.7, 0]], 1],
  ] as [string, [number, number, number, number][], number][])("%s", (_what, moves, count) => {
    const list: number[] = [];
    P.add(list, 0, 0.5, 0.5, P.MOVE);
    for (const [t, x, y, s] of moves) P.add(list, t, x, y, s);
    expect(P.count(list)).toBe(count);
    expect(list.length % 4).toBe(0);
  });

  it("rounds times to 2 and positions to 3 decimals", () => {
    const list: number[] = [];
    P.add(list, 1.23456, 0.123456, 0.98765, P.DOWN);
    expect(list).toEqual([1.23, 0.123, 0.988, 1]);
  });

  it.each([
    ["before the first sample", 0.5, null],
    ["at a sample", 1, { x: 0.2, y: 0.2, down: false }],
    ["between two samples it moves toward the next", 1.1, { x: 0.3, y: 0.2, down: false }],
    ["pressed", 1.25, { x: 0.5, y: 0.2, down: true }],
    ["within the gap after the last sample", 1.8, { x: 0.5, y: 0.2, down: true }],
    ["past a 0.6 s gap it is gone", 1.95, null],
    ["after out it is gone", 3.1, null],
    ["back in after out", 3.5, { x: 0.9, y: 0.9, down: false }],
  ])("at a time: %s", (_what, t, want) => {
    const list = [1, 0.2, 0.2, 0, 1.2, 0.4, 0.2, 0, 1.25, 0.5, 0.2, 1, 3, 0, 0, 2, 3.5, 0.9, 0.9, 0];
    const got = P.at(list, t);
    if (want === null) expect(got).toBeNull();
    else expect(got).toEqual({ x: expect.closeTo(want.x, 6), y: expect.closeTo(want.y, 6), down: want.down });
  });

  it("a resting pointer re-sampled every 250 ms never shows a gap", () => {
    const list: number[] = [];
    for (let t = 0; t <= 5; t += 0.25) P.add(list, t, 0.4, 0.4, P.MOVE);
    for (let t = 0; t <= 5; t += 0.07) expect(P.at(list, t)).not.toBeNull();
  });
});

describe("playback samples", () => {
  const K = playbackKit();
  it("keeps changes, drifts and a beat; drops what the last sample predicts", () => {
    const list: number[] = [];
    const kept = [
      K.add(list, 0, 0, true, 1),
      K.add(list, 0.2, 0.2, true, 1), // on course
      K.add(list, 0.4, 0.55, true, 1), // strayed 0.15 s: a seek
      K.add(list, 1.4, 1.55, true, 1), // on course, but a beat passed
      K.add(list, 1.6, 1.75, false, 1), // paused
      K.add(list, 1.8, 1.75, false, 1), // still paused
      K.add(list, 2.0, 1.75, false, 2), // another version
    ];
    expect(kept).toEqual([true, false, true, true, true, false, true]);
    expect(K.at(list, 0.3)).toEqual({ sec: expect.closeTo(0.3, 6), playing: true, ver: 1 });
    expect(K.at(list, 1.7)).toEqual({ sec: 1.75, playing: false, ver: 1 });
    expect(K.at(list, 9)).toEqual({ sec: 1.75, playing: false, ver: 2 });
  });
});

describe("view samples", () => {
  const K = viewKit();
  it("keeps one sample per 0.09 s, an unchanged one every 1.5 s, and moves between samples of one view", () => {
    const list: number[] = [];
    expect(K.add(list, 0, K.SINGLE, 1, 1, 0, 0, 0)).toBe(true);
    expect(K.add(list, 0.05, K.SINGLE, 1, 2, 0, 0, 0)).toBe(false);
    expect(K.add(list, 0.1, K.SINGLE, 1, 1, 0, 0, 0)).toBe(false);
    expect(K.add(list, 1, K.SINGLE, 1, 2, 0.1, 0, 0)).toBe(true);
    expect(K.add(list, 2.6, K.SINGLE, 1, 2, 0.1, 0, 0)).toBe(true);
    expect(K.add(list, 3, K.BOARD, 1, 0, 0, 1, 1)).toBe(true);
    expect(K.count(list)).toBe(4);
    expect(K.at(list, 0.5)).toEqual({ mode: 0, ver: 1, a: 1.5, b: expect.closeTo(0.05, 6), c: 0, d: 0 });
    expect(K.at(list, 2.8)).toEqual({ mode: 0, ver: 1, a: 2, b: 0.1, c: 0, d: 0 });
  });
});

describe("look switches", () => {
  const K = lookSwitchKit();
  it("appends what changed, an off switch for a look gone while on, and shifts", () => {
    const out: [number, string, 0 | 1][] = [];
    expect(K.diff({}, { a: true, b: false }, 1.0004, out)).toBe(1);
    expect(K.diff({ a: true, b: false }, { b: true }, 2, out)).toBe(2);
    expect(out).toEqual([[1, "a", 1], [2, "b", 1], [2, "a", 0]]);
    expect(K.stateAt(out, "a", 1.5)).toEqual({ t: 1, on: true });
    expect(K.stateAt(out, "a", 2)).toEqual({ t: 2, on: false });
    expect(K.stateAt(out, "b", 0.5)).toBeNull();
    expect(K.shift(out, 30)[0]).toEqual([31, "a", 1]);
  });
});
