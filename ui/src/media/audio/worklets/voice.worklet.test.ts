import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { drive, installScope, type Scope } from "./standIn.test-util";

let scope: Scope;
let RAMP = 128;

beforeAll(async () => {
  scope = installScope(48000);
  RAMP = (await import("./voice.worklet")).RAMP;
});

beforeEach(() => {
  scope.sampleRate = 48000;
  scope.currentFrame = 0;
});

const tone = (sr: number, seconds: number, f: number, amp: number) => Float32Array.from({ length: Math.round(sr * seconds) }, (_, i) => amp * Math.sin((2 * Math.PI * f * i) / sr));
const voice = (srcRate: number) => drive(scope, "qn-voice", { processorOptions: { srcRate } });
const play = (f0: number, t0: number, extra: Partial<{ at: number; end: number; inp: number }> = {}) => ({ type: "play", f0, t0, rate: 1, at: 0, end: 100, inp: 0, ...extra });
const maxStep = (x: Float32Array) => x.reduce((m, v, i) => (i ? Math.max(m, Math.abs(v - x[i - 1]!)) : m), 0);

describe("qn-voice", () => {
  it("plays nearest samples at equal rates from f0 on, after the ramp", () => {
    const v = voice(48000);
    const src = Float32Array.from({ length: 48000 }, (_, i) => (i % 100) / 100);
    v.port.deliver({ type: "chunk", s0: 0, n: src.length, sr: 48000, ch: [src] });
    v.port.deliver(play(256, 0));
    const [l, r] = v.render(1024);
    expect(Array.from(l!.subarray(0, 256)).every((x) => x === 0)).toBe(true);
    for (let f = 256 + RAMP; f < 1024; f++) expect(l![f]).toBeCloseTo(src[f - 256]!, 6);
    expect(r![700]).toBe(l![700]);
  });

  it("a seek cross-fades over 128 frames with no step above the ramp's", () => {
    const v = voice(48000);
    const src = tone(48000, 3, 440, 0.5);
    v.port.deliver({ type: "chunk", s0: 0, n: src.length, sr: 48000, ch: [src, src] });
    v.port.deliver(play(0, 0));
    const before = v.render(4800)[0]!;
    const at = scope.currentFrame;
    v.port.deliver(play(at, 1.2345));
    const after = v.render(2048)[0]!;
    const joined = new Float32Array([...before.subarray(RAMP), ...after]);
    const toneStep = (2 * Math.PI * 440 * 0.5) / 48000;
    expect(maxStep(joined)).toBeLessThanOrEqual(toneStep + 0.5 / RAMP + 1e-6);
    // The old position fades out over one ramp, the new one in over the next.
    expect(Math.abs(after[RAMP - 1]!)).toBeLessThan(0.5 / RAMP + 1e-6);
    const f = at + 2 * RAMP + 10;
    expect(after[f - at]).toBeCloseTo(src[Math.round((1.2345 + (f - at) / 48000) * 48000)]!, 4);
  });

  // A loaded page can post a seek's block after the voice has reached it, or fall behind the playhead.
  it.each([
    { rate: 48000, why: "nearest samples" },
    { rate: 44100, why: "the sinc kernel" },
  ])("data that comes late or runs out fades instead of stepping ($why)", ({ rate }) => {
    const v = voice(rate);
    const src = new Float32Array(rate * 3).fill(0.5);
    const block = (from: number, to: number) => ({ type: "chunk", s0: from * rate, n: (to - from) * rate, sr: rate, ch: [src.subarray(from * rate, to * rate)] });
    v.port.deliver(block(0, 1));
    v.port.deliver(play(0, 0));
    const first = v.render(4800)[0]!;
    // A seek to 2 s while its block is not there yet; it comes 0.1 s later.
    v.port.deliver(play(scope.currentFrame, 2));
    const waiting = v.render(4800)[0]!;
    v.port.deliver(block(2, 3));
    const after = v.render(48000)[0]!;
    const all = new Float32Array([...first.subarray(RAMP), ...waiting, ...after]);
    expect(maxStep(all)).toBeLessThanOrEqual(0.5 / RAMP + 1e-4);
    expect(after[4800]).toBeCloseTo(0.5, 4);
    // The block ends at 3 s: the level is down before the voice reads past it.
    expect(after.slice(-RAMP).every((x) => x === 0)).toBe(true);
  });

  it("resamples 44.1 kHz into 48 kHz through the sinc kernel", () => {
    const v = voice(44100);
    const src = tone(44100, 1, 1000, 0.5);
    v.port.deliver({ type: "chunk", s0: 0, n: src.length, sr: 44100, ch: [src] });
    v.port.deliver(play(0, 0));
    const out = v.render(9600)[0]!;
    let err = 0;
    for (let f = 1000; f < 9600; f++) err = Math.max(err, Math.abs(out[f]! - 0.5 * Math.sin((2 * Math.PI * 1000 * f) / 48000)));
    expect(err).toBeLessThan(2e-3);
  });

  it("counts starves where data is missing and reports every quarter second", () => {
    const v = voice(48000);
    v.port.deliver({ type: "chunk", s0: 0, n: 4800, sr: 48000, ch: [new Float32Array(4800).fill(0.25)] });
    v.port.deliver(play(0, 0));
    const out = v.render(24000)[0]!;
    expect(out[9000]).toBe(0);
    const stats = v.port.sent.filter((m) => (m as { type: string }).type === "stat") as { starve: number; played: number; frame: number }[];
    // 0.5 s in 128-frame quanta: one report at 12032 frames (the next is due at 24032).
    expect(stats.map((s) => s.frame)).toEqual([12032]);
    expect(stats[0]!.starve).toBe(12032 - 4800);
    expect(stats[0]!.played).toBe(4800);
  });

  it("stops with a fade, honours clip changes and ends", () => {
    const v = voice(48000);
    const src = new Float32Array(48000).fill(0.5);
    v.port.deliver({ type: "chunk", s0: 0, n: 48000, sr: 48000, ch: [src] });
    v.port.deliver(play(0, 0));
    v.render(1024);
    v.port.deliver({ type: "stop", frame: 1024 + 64 });
    const out = v.render(512)[0]!;
    expect(out[63]).toBeCloseTo(0.5, 6);
    expect(out[64 + RAMP]).toBe(0);
    expect(maxStep(out)).toBeLessThanOrEqual(0.5 / RAMP + 1e-6);
    // A new start; then the clip's end moves before the playhead.
    v.port.deliver(play(scope.currentFrame, 0.1));
    expect(v.render(512)[0]![400]).toBeCloseTo(0.5, 6);
    v.port.deliver({ type: "clip", at: 0, end: 0.05, inp: 0 });
    expect(v.render(256)[0]![200]).toBe(0);
    v.port.deliver({ type: "end" });
    expect(v.render(128)[0]![0]).toBe(0);
  });

  it("a trim keeps the chunk still being read and drops what lies before", () => {
    const v = voice(48000);
    for (let k = 0; k < 3; k++) v.port.deliver({ type: "chunk", s0: k * 4800, n: 4800, sr: 48000, ch: [new Float32Array(4800).fill(0.1 * (k + 1))] });
    v.port.deliver(play(0, 0.09));
    v.render(256); // reading near sample 4320 + 256, inside chunk 0
    v.port.deliver({ type: "trim", from: 9600, to: Infinity });
    const out = v.render(256)[0]!;
    expect(out[10]).toBeCloseTo(0.1, 6);
    // Chunk 1 was dropped: past chunk 0 the voice starves.
    const later = v.render(512)[0]!;
    expect(later[500]).toBe(0);
  });

  it("a chunk of another rate before any data resets the kernel", () => {
    const v = voice(48000);
    const src = tone(44100, 0.5, 1000, 0.5);
    v.port.deliver({ type: "chunk", s0: 0, n: src.length, sr: 44100, ch: [src] });
    v.port.deliver(play(0, 0));
    const out = v.render(4800)[0]!;
    expect(out[3000]).toBeCloseTo(0.5 * Math.sin((2 * Math.PI * 1000 * 3000) / 48000), 2);
  });
});
