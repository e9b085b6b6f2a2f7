import { afterEach, describe, expect, it, vi } from "vitest";
import { playBlip, playSuccess, setSoundsEnabled } from "./sounds";

function fakeAudio(failOn: "none" | "create" = "none") {
  const oscillators: { type: string; freq: number; start: number; stop: number }[] = [];
  class FakeContext {
    currentTime = 10;
    destination = {};
    constructor() {
      if (failOn === "create") throw new Error("no audio device");
    }
    createOscillator() {
      const rec = { type: "", freq: 0, start: 0, stop: 0 };
      oscillators.push(rec);
      return {
        set type(v: string) { rec.type = v; },
        frequency: { set value(v: number) { rec.freq = v; } },
        connect: (g: { connect: (d: unknown) => unknown }) => g,
        start: (t: number) => { rec.start = t; },
        stop: (t: number) => { rec.stop = t; },
      };
    }
    createGain() {
      return { gain: { setValueAtTime: vi.fn(), linearRampToValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() }, connect: () => ({}) };
    }
    close() {
      return Promise.resolve();
    }
  }
  vi.stubGlobal("AudioContext", FakeContext);
  return oscillators;
}

afterEach(() => setSoundsEnabled(true));

describe("interface sounds", () => {
  it("plays the success chord at its notes and times", () => {
    const notes = fakeAudio();
    playSuccess();
    expect(notes.map((n) => [n.type, n.freq, +(n.start - 10).toFixed(2), +(n.stop - n.start).toFixed(2)])).toEqual([
      ["triangle", 587.33, 0, 0.8],
      ["triangle", 739.99, 0.09, 0.8],
      ["triangle", 987.77, 0.18, 0.8],
    ]);
  });

  it("stays silent while off and swallows a missing device", () => {
    const notes = fakeAudio();
    setSoundsEnabled(false);
    playBlip("up");
    expect(notes).toEqual([]);
    setSoundsEnabled(true);
    fakeAudio("create");
    expect(() => playBlip("down")).not.toThrow();
  });
});
