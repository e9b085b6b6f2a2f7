// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async () => () => undefined,
}));

const { DictationSession, transcribe } = await import("./dictation");
const { fromBase64 } = await import("./pcm");
import type { DictationResult, SessionDeps } from "./dictation";

const RATE = 1000;

/** A clock the test moves by hand. */
function manualClock() {
  let now = 0;
  const timers: { at: number; fn: () => void; live: boolean }[] = [];
  return {
    now: () => now,
    setTimeout: (fn: () => void, ms: number) => {
      const t = { at: now + ms, fn, live: true };
      timers.push(t);
      return t;
    },
    clearTimeout: (t: unknown) => void ((t as { live: boolean }).live = false),
    advance(ms: number) {
      now += ms;
      for (const t of timers) if (t.live && t.at <= now) (t.live = false), t.fn();
    },
  };
}

function setup(over: Partial<SessionDeps> = {}, seconds = 1) {
  const chunks: Uint8Array[] = [];
  const log: string[] = [];
  const clock = manualClock();
  const base = {
    rec: {
      start: vi.fn(async () => "/r/x.wav"),
      chunk: vi.fn(async (_id: string, b64: string) => {
        chunks.push(fromBase64(b64));
        log.push("chunk");
        return 0;
      }),
      finish: vi.fn(async () => {
        log.push("finish");
        return { path: "/r/x.wav", bytes: seconds * RATE * 2, duration: seconds };
      }),
      cancel: vi.fn(async () => void log.push("cancel")),
    },
    transcribe: vi.fn(async (): Promise<DictationResult> => ({ text: "привет", via: "own", charged: 0, tokens: null, seconds: null })),
    abort: vi.fn(async () => true),
    clock,
    close: vi.fn(),
    onLimit: vi.fn(),
  };
  const deps = { ...base, ...over } as typeof base;
  return { session: new DictationSession("d1", RATE, deps), deps, chunks, log, clock };
}

const block = (n: number, v = 0.5) => new Float32Array(n).fill(v);

describe("dictation session", () => {
  it("appends half a second at a time, in order, then finishes, transcribes and deletes the file", async () => {
    const { session, deps, chunks, log } = setup();
    for (let i = 0; i < 6; i++) session.push(block(200, i % 2 ? -1 : 1));
    const result = await session.stop();
    expect(chunks.map((c) => c.length)).toEqual([1200, 1200]);
    // 16-bit little endian: 32767 then −32768 blocks.
    expect([...chunks[0]!.subarray(0, 2)]).toEqual([0xff, 0x7f]);
    expect([...chunks[0]!.subarray(400, 402)]).toEqual([0x00, 0x80]);
    expect(log).toEqual(["chunk", "chunk", "finish", "cancel"]);
    expect(deps.close).toHaveBeenCalled();
    expect(deps.transcribe).toHaveBeenCalledWith("/r/x.wav", "d1");
    expect(result).toMatchObject({ text: "привет" });
    expect(await session.stop()).toBe(result);
  });

  it.each([
    [0.39, true],
    [0.41, false],
  ])("a recording of %s s is short: %s", async (seconds, short) => {
    const { session, deps } = setup({}, seconds);
    session.push(block(10));
    const result = await session.stop();
    expect("short" in result && result.short === true).toBe(short);
    expect(deps.transcribe).toHaveBeenCalledTimes(short ? 0 : 1);
    expect(deps.rec.cancel).toHaveBeenCalledWith("d1");
  });

  it("a failed append marks the dictation failed and drops later chunks, and it still finishes", async () => {
    const { session, deps } = setup();
    deps.rec.chunk.mockRejectedValueOnce(new Error("disk full"));
    for (let i = 0; i < 3; i++) session.push(block(500));
    await session.stop();
    expect(session.failed).toBe(true);
    expect(deps.rec.chunk).toHaveBeenCalledTimes(1);
    expect(deps.rec.finish).toHaveBeenCalled();
  });

  it("stops by itself at 180 s", () => {
    const { deps, clock } = setup();
    clock.advance(179_999);
    expect(deps.onLimit).not.toHaveBeenCalled();
    clock.advance(1);
    expect(deps.onLimit).toHaveBeenCalledTimes(1);
  });

  it("keeps the file after a failed transcription until a retry succeeds", async () => {
    const { session, deps } = setup();
    deps.transcribe.mockRejectedValueOnce(Object.assign(new Error("bad gateway"), { code: 502 }));
    session.push(block(600));
    await expect(session.stop()).rejects.toThrow("bad gateway");
    expect(deps.rec.cancel).not.toHaveBeenCalled();
    expect(await session.retry()).toMatchObject({ text: "привет" });
    expect(deps.transcribe).toHaveBeenCalledTimes(2);
    await Promise.resolve();
    expect(deps.rec.cancel).toHaveBeenCalledTimes(1);
  });

  it("a cancel during the transcription aborts its job and discards the late text", async () => {
    let answer!: (r: DictationResult) => void;
    const { session, deps } = setup({ transcribe: vi.fn(() => new Promise<DictationResult>((r) => (answer = r))) });
    session.push(block(600));
    const stopped = session.stop();
    await vi.waitFor(() => expect(deps.transcribe).toHaveBeenCalled());
    session.cancel();
    expect(deps.abort).toHaveBeenCalledWith("stt:d1");
    answer({ text: "поздно", via: "own", charged: 0, tokens: null, seconds: null });
    expect(await stopped).toEqual({ text: "", cancelled: true });
  });

  it("the meter keeps the last 40 peaks, one per 1/20 s", () => {
    const { session } = setup();
    session.push(block(RATE * 3, 0.25));
    expect(session.meter.peaks).toHaveLength(40);
    expect(session.meter.peaks.every((p) => p === 0.25)).toBe(true);
  });
});

describe("the transcription route", () => {
  beforeEach(() => invoke.mockReset());

  it("uses the user's own server when one is named, with the recording's job", async () => {
    invoke.mockResolvedValueOnce({ text: "  текст \n", via: "own" });
    const r = await transcribe("/r/x.wav", "d1", { sttServer: " http://127.0.0.1:8081 " }, "k");
    expect(invoke).toHaveBeenCalledWith("stt_transcribe", expect.objectContaining({ path: "/r/x.wav", baseUrl: "http://127.0.0.1:8081", job: "stt:d1" }));
    expect(r).toMatchObject({ text: "текст", charged: 0 });
  });

  it("else asks the paid service and reads its charge", async () => {
    invoke.mockResolvedValueOnce({ text: "оплачено", credits_charged: 40, credits_left: 960, tokens_charged: 0.4, seconds: 2.5 });
    const r = await transcribe("/r/x.wav", "d1", { sttServer: "  " }, "key-1");
    expect(invoke).toHaveBeenCalledWith("agg_audio", { req: { idempotency_key: "key-1", kind: "transcribe", model: "asr", params: {}, audio_ref: "/r/x.wav", format: "wav" } });
    expect(r).toEqual({ text: "оплачено", via: "service", charged: 40, tokens: 0.4, seconds: 2.5 });
  });
});
