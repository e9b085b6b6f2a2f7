// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
let delta: ((e: { payload: unknown }) => void) | null = null;
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async (name: string, fn: (e: { payload: unknown }) => void) => {
    if (name === "voice:delta") delta = fn;
    return () => (delta = null);
  },
}));

const { floatTo16, PcmStream, pcmBytes, toBase64, fromBase64, wavFile } = await import("./pcm");
const { armLimit, Chunker, isShort, LevelMeter, peaksOf, remaining, voiceHistory } = await import("./rules");
const { VoicePlayback } = await import("./playback");
const { clipOf } = await import("./recordClip");
const { hush, resetVoiceForTests, voiceTurn } = await import("./voiceTurn");

const le16 = (...values: number[]) => pcmBytes(Int16Array.from(values));

describe("streamed 16-bit pieces", () => {
  it("keep an odd last byte for the next piece", () => {
    const s = new PcmStream();
    const whole = le16(16384, -32768, 1);
    // 3 bytes: one sample plays, one byte waits.
    expect([...s.push(whole.subarray(0, 3))]).toEqual([0.5]);
    expect(s.pending).toBe(true);
    expect([...s.push(whole.subarray(3, 4))]).toEqual([-1]);
    expect(s.pending).toBe(false);
    expect([...s.push(whole.subarray(4, 5))]).toEqual([]);
    expect([...s.push(whole.subarray(5))]).toEqual([1 / 32768]);
  });

  it("are scheduled back to back, never sooner than 0.1 s ahead, and hush stops them all", () => {
    const started: number[] = [];
    const stopped: number[] = [];
    const ctx = {
      currentTime: 2,
      sampleRate: 24000,
      destination: {} as AudioNode,
      createBuffer: (_c: number, length: number) => ({ getChannelData: () => new Float32Array(length) }) as unknown as AudioBuffer,
      createBufferSource: () => {
        const i = started.length;
        return { connect: () => undefined, start: (at: number) => started.push(at), stop: () => stopped.push(i), onended: null } as unknown as AudioBufferSourceNode;
      },
    };
    const p = new VoicePlayback(ctx);
    expect(p.play(new Uint8Array(4800))).toBeCloseTo(2.1);
    expect(p.play(new Uint8Array(1))).toBeNull();
    expect(p.play(new Uint8Array(2401))).toBeCloseTo(2.2);
    p.hush();
    expect(stopped).toEqual([0, 1]);
    expect(started).toHaveLength(2);
  });
});

describe("PCM and WAV", () => {
  it("converts with clamping and the asymmetric scale", () => {
    expect([...floatTo16(Float32Array.from([-2, -1, -0.5, 0, 0.5, 1, 3]))]).toEqual([-32768, -32768, -16384, 0, 16384, 32767, 32767]);
  });

  it("writes the 44-byte header of a 16-bit mono file", () => {
    const file = wavFile(le16(1, 2, 3), 48000);
    const v = new DataView(file.buffer);
    const ascii = (at: number) => String.fromCharCode(...file.subarray(at, at + 4));
    expect([ascii(0), v.getUint32(4, true), ascii(8), ascii(12), v.getUint32(16, true)]).toEqual(["RIFF", 42, "WAVE", "fmt ", 16]);
    expect([v.getUint16(20, true), v.getUint16(22, true), v.getUint32(24, true), v.getUint32(28, true), v.getUint16(32, true), v.getUint16(34, true)]).toEqual([1, 1, 48000, 96000, 2, 16]);
    expect([ascii(36), v.getUint32(40, true), file.length]).toEqual(["data", 6, 50]);
  });

  it("a clip joins its blocks into one file; nothing heard is no clip", () => {
    const clip = clipOf([Float32Array.from([0.5]), Float32Array.from([-0.5, 0])], 8000, () => "blob:x")!;
    expect(clip).toMatchObject({ format: "wav", seconds: 3 / 8000, url: "blob:x" });
    expect([...new Int16Array(clip.bytes.slice(44).buffer)]).toEqual([16384, -16384, 0]);
    expect(fromBase64(clip.base64)).toEqual(clip.bytes);
    expect(clipOf([new Float32Array(0)], 8000)).toBeNull();
  });

  it("base 64 in slices equals the whole", () => {
    const bytes = Uint8Array.from({ length: 70_001 }, (_, i) => (i * 7) % 256);
    expect(toBase64(bytes, 8192)).toBe(toBase64(bytes, 1 << 20));
  });
});

describe("dictation rules", () => {
  it.each([
    [0.39, true],
    [0.4, false],
    [0.41, false],
    [null, true],
  ])("%s s is short: %s", (seconds, short) => expect(isShort(seconds)).toBe(short));

  it("hands over half a second at a time and the rest at the end", () => {
    const got: number[] = [];
    const c = new Chunker(1000, (blocks) => got.push(blocks.reduce((n, b) => n + b.length, 0)));
    for (let i = 0; i < 7; i++) c.push(new Float32Array(128));
    c.end();
    c.end();
    expect(got).toEqual([512, 384]);
  });

  it("stops by itself at 180 s of a scaled clock, and says what is left in the last 30 s", () => {
    vi.useFakeTimers();
    const stop = vi.fn();
    const clock = { now: () => Date.now(), setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms / 1000), clearTimeout: (h: unknown) => clearTimeout(h as number) };
    armLimit(clock, stop);
    vi.advanceTimersByTime(179);
    expect(stop).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(stop).toHaveBeenCalledTimes(1);
    const disarm = armLimit(clock, stop);
    disarm();
    vi.advanceTimersByTime(500);
    expect(stop).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
    expect([remaining(100), remaining(150), remaining(175.5), remaining(200)]).toEqual([null, 30, 5, 0]);
  });

  it("the meter keeps 40 peaks of rate/20 samples each", () => {
    const block = Float32Array.from({ length: 100 }, (_, i) => (i === 30 ? -0.8 : 0.1));
    expect(peaksOf(block, 400).map((v) => Math.round(v * 100) / 100)).toEqual([0.1, 0.8, 0.1, 0.1, 0.1]);
    const meter = new LevelMeter();
    for (let i = 0; i < 9; i++) meter.push([i, i, i, i, i].map((v) => v / 10));
    expect(meter.peaks).toHaveLength(40);
    expect(meter.peaks[0]).toBe(0.1);
  });
});

describe("voice turns", () => {
  beforeEach(() => {
    invoke.mockReset();
    resetVoiceForTests();
  });

  const turns = (n: number) => Array.from({ length: n }, (_, i) => (i % 2 ? { role: "assistant" as const, text: `a${i}` } : { role: "user" as const, text: "", said: `s${i}` }));

  it("send the last 24 turns, user ones by their recognised text, assistant ones only with text", () => {
    const history = voiceHistory([...turns(58), { role: "assistant", text: "" }]);
    expect(history).toHaveLength(24);
    expect(history[0]).toEqual({ role: "user", content: "s34" });
    expect(history.at(-1)).toEqual({ role: "assistant", content: "a57" });
  });

  it("stream text and sound of their own job, and answer with the reply's figures", async () => {
    const played: number[] = [];
    const target = async () => ({
      currentTime: 0,
      sampleRate: 24000,
      destination: {} as AudioNode,
      createBuffer: (_c: number, length: number) => ({ getChannelData: () => new Float32Array(length) }) as unknown as AudioBuffer,
      createBufferSource: () => ({ connect: () => undefined, start: (at: number) => played.push(at), stop: () => undefined }) as unknown as AudioBufferSourceNode,
    });
    const texts: string[] = [];
    invoke.mockImplementation(async (cmd: string, args: { req: { job: string; history: unknown[] }; job: string }) => {
      if (cmd !== "voice_stream") return null;
      const b64 = (bytes: number) => btoa(String.fromCharCode(...new Uint8Array(bytes)));
      delta!({ payload: { job: "voice:other", text: "чужое" } });
      delta!({ payload: { job: args.job, text: "При", audio: b64(3) } });
      delta!({ payload: { job: args.job, text: "вет", audio: b64(1) } });
      expect(args.req.history).toHaveLength(24);
      expect(args.req.job).toBe(args.job);
      return { pcm_bytes: 4, tokens_charged: 3, credits_charged: 120, credits_left: 880, done: true };
    });
    const firstAudio = vi.fn();
    const result = await voiceTurn({ text: "Привет", turns: turns(30), onText: (s) => texts.push(s), onFirstAudio: firstAudio }, target);
    expect(texts).toEqual(["При", "Привет"]);
    expect(played).toHaveLength(2);
    expect(firstAudio).toHaveBeenCalledTimes(1);
    expect(result).toMatchObject({ text: "Привет", pcmBytes: 4, tokensCharged: 3, creditsCharged: 120, creditsLeft: 880, done: true });
    expect(result.job).toMatch(/^voice:/);
    expect(delta).toBeNull();
    hush();
  });
});
