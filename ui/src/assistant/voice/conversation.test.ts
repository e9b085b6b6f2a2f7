import { describe, expect, it, vi } from "vitest";
import { SHOWN_TURNS, VoiceConversation, type ConversationDeps } from "./conversation";
import type { Clip, ClipRecording } from "./recordClip";
import type { VoiceTurnArgs, VoiceTurnResult } from "./voiceTurn";

const reply = (over: Partial<VoiceTurnResult> = {}): VoiceTurnResult => ({
  job: "voice:j",
  text: "Привет",
  audio: null,
  pcmBytes: 4800,
  tokensCharged: null,
  creditsCharged: 0,
  creditsLeft: null,
  done: true,
  firstAudioMs: 120,
  totalMs: 900,
  ...over,
});

const clip = (url = "blob:clip"): Clip => ({ bytes: new Uint8Array(46), base64: "UklGRg==", format: "wav", seconds: 1.2, url });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

function setup(over: Partial<ConversationDeps> = {}) {
  let n = 0;
  const calls: VoiceTurnArgs[] = [];
  const recorder = { stop: vi.fn((): Clip | null => clip()), cancel: vi.fn(), level: () => 0, seconds: () => 1, rate: 48000 } satisfies ClipRecording;
  const base = {
    turn: vi.fn(async (args: VoiceTurnArgs) => {
      calls.push(args);
      return reply();
    }),
    record: vi.fn(async () => recorder as ClipRecording),
    hush: vi.fn(),
    save: vi.fn(async () => "local-media://voice.wav"),
    playable: vi.fn(async (ref: string) => `asset://${ref}`),
    onSpend: vi.fn(),
    now: () => 1000,
    id: () => `t${++n}`,
    release: vi.fn(),
  };
  // The overrides are mocks too; the tests read them as such.
  const deps = { ...base, ...over } as typeof base;
  return { conv: new VoiceConversation(deps), deps, calls, recorder };
}

describe("voice conversation", () => {
  it("sends a text turn with the history that holds it, then adds the answer", async () => {
    const { conv, deps, calls } = setup();
    expect(await conv.send("  Как дела?  ")).toBe(true);
    expect(deps.hush).toHaveBeenCalledTimes(1);
    expect(calls[0]).toMatchObject({ text: "Как дела?", audioB64: "", format: "" });
    expect(calls[0]!.turns.map((x) => [x.role, x.text])).toEqual([["user", "Как дела?"]]);
    await conv.send("Ещё");
    expect(calls[1]!.turns.map((x) => x.text)).toEqual(["Как дела?", "Привет", "Ещё"]);
    const answer = conv.state.turns[1]!;
    expect(answer).toMatchObject({ role: "assistant", text: "Привет", job: "voice:j", hasPcm: true, broken: false, firstAudioMs: 120 });
    expect(conv.state.waiting).toBe(false);
  });

  it("ignores a send while an answer is awaited and shows the streamed text meanwhile", async () => {
    const d = deferred<VoiceTurnResult>();
    let onText: ((t: string) => void) | undefined;
    const { conv, deps } = setup({
      turn: vi.fn((args: VoiceTurnArgs) => {
        onText = args.onText;
        return d.promise;
      }),
    });
    const first = conv.send("раз");
    expect(conv.state.waiting).toBe(true);
    expect(conv.state.live).toBe("");
    onText!("Отве");
    expect(conv.state.live).toBe("Отве");
    expect(await conv.send("два")).toBe(false);
    expect(deps.turn).toHaveBeenCalledTimes(1);
    expect(await conv.send("   ")).toBe(false);
    d.resolve(reply({ text: "Ответ" }));
    await first;
    expect(conv.state.turns.map((x) => x.text)).toEqual(["раз", "Ответ"]);
    expect(conv.state.live).toBe("");
  });

  it.each([
    ["a charge", { creditsCharged: 250, tokensCharged: null }, { kopecks: 250, tokens: null, free: false }],
    ["tokens without a charge", { creditsCharged: 0, tokensCharged: 1.5 }, { kopecks: 0, tokens: 1.5, free: false }],
  ])("reports the spend of %s", async (_name, over, spend) => {
    const { conv, deps } = setup({ turn: vi.fn(async () => reply(over)) });
    await conv.send("x");
    expect(deps.onSpend).toHaveBeenCalledWith(expect.objectContaining(spend));
    expect(conv.state.turns[1]).toMatchObject({ kopecks: over.creditsCharged });
  });

  it("reports no spend for an answer that names neither, and marks an unfinished answer broken", async () => {
    const { conv, deps } = setup({ turn: vi.fn(async () => reply({ done: false })) });
    await conv.send("x");
    expect(deps.onSpend).not.toHaveBeenCalled();
    expect(conv.state.turns[1]).toMatchObject({ broken: true });
  });

  it("shows an error as one line and keeps the user's turn and the composer working", async () => {
    const turn = vi.fn().mockRejectedValueOnce(new Error("сервер недоступен: net:timeout")).mockResolvedValueOnce(reply());
    const { conv } = setup({ turn });
    expect(await conv.send("раз")).toBe(false);
    // The code the native side names the failure with, in words.
    expect(conv.state).toMatchObject({ waiting: false, error: "Сервер недоступен. Сервер не ответил за отведённое время." });
    expect(conv.state.turns.map((x) => x.role)).toEqual(["user"]);
    await conv.send("два");
    expect(conv.state.error).toBeNull();
    expect(turn.mock.calls[1]![0].turns.map((x: { text: string }) => x.text)).toEqual(["раз", "два"]);
  });

  it("records a clip, keeps it until sent, and sends it with the composer text", async () => {
    const { conv, calls, recorder } = setup();
    await conv.toggleRecording();
    expect(conv.state.clipPhase).toBe("recording");
    await conv.toggleRecording();
    expect(recorder.stop).toHaveBeenCalled();
    expect(conv.state).toMatchObject({ clipPhase: "ready", clip: { url: "blob:clip" } });
    await conv.send("");
    expect(calls[0]).toMatchObject({ text: "", audioB64: "UklGRg==", format: "wav" });
    expect(conv.state.turns[0]).toMatchObject({ role: "user", text: "", url: "blob:clip" });
    expect(conv.state).toMatchObject({ clipPhase: "idle", clip: null });
  });

  it("drops a silent clip, deletes a finished one and cancels a running one", async () => {
    const { conv, recorder, deps } = setup();
    recorder.stop.mockReturnValueOnce(null);
    await conv.toggleRecording();
    await conv.toggleRecording();
    expect(conv.state).toMatchObject({ clipPhase: "idle", clip: null });

    await conv.toggleRecording();
    await conv.toggleRecording();
    conv.dropClip();
    expect(deps.release).toHaveBeenCalledWith("blob:clip");
    expect(conv.state.clip).toBeNull();

    await conv.toggleRecording();
    conv.cancelRecording();
    expect(recorder.cancel).toHaveBeenCalledTimes(1);
    expect(conv.state.clipPhase).toBe("idle");
  });

  it("turns a microphone failure into the error line", async () => {
    const { conv } = setup({ record: vi.fn().mockRejectedValue(new Error("Доступ к микрофону запрещён.")) });
    await conv.toggleRecording();
    expect(conv.state).toMatchObject({ clipPhase: "idle", error: "Доступ к микрофону запрещён." });
  });

  it("closes a microphone that opens after the mode was left", async () => {
    const opened = deferred<ClipRecording>();
    const { conv, recorder } = setup({ record: vi.fn(() => opened.promise) });
    const start = conv.toggleRecording();
    expect(conv.state.clipPhase).toBe("opening");
    conv.leave();
    opened.resolve(recorder);
    await start;
    expect(recorder.cancel).toHaveBeenCalled();
    expect(conv.state.clipPhase).toBe("idle");
  });

  it("clears the history with the sound, and an answer to the cleared history does not land", async () => {
    const d = deferred<VoiceTurnResult>();
    const { conv, deps } = setup({ turn: vi.fn(() => d.promise) });
    const sent = conv.send("раз");
    conv.clear();
    expect(deps.hush).toHaveBeenCalledTimes(2);
    expect(conv.state).toMatchObject({ turns: [], waiting: false });
    d.resolve(reply({ creditsCharged: 90 }));
    await sent;
    expect(conv.state.turns).toEqual([]);
    // Paid all the same.
    expect(deps.onSpend).toHaveBeenCalled();
  });

  it("silences an answer that arrives after leaving the mode but keeps it in the turns", async () => {
    const d = deferred<VoiceTurnResult>();
    let onText: ((t: string) => void) | undefined;
    const { conv, deps } = setup({
      turn: vi.fn((args: VoiceTurnArgs) => {
        onText = args.onText;
        return d.promise;
      }),
    });
    const sent = conv.send("раз");
    conv.leave();
    deps.hush.mockClear();
    onText!("Отв");
    expect(deps.hush).toHaveBeenCalledTimes(1);
    expect(conv.state.live).toBe("");
    d.resolve(reply());
    await sent;
    expect(deps.hush).toHaveBeenCalledTimes(2);
    expect(conv.state.turns).toHaveLength(2);
  });

  it("saves an answer once: its own audio reference, else the kept sound of its job", async () => {
    const turn = vi.fn().mockResolvedValueOnce(reply({ job: "voice:a", audio: "local-media://own.wav" })).mockResolvedValueOnce(reply({ job: "voice:b" }));
    const { conv, deps } = setup({ turn });
    await conv.send("раз");
    await conv.send("два");
    const [, a, , b] = conv.state.turns;
    await Promise.all([conv.save(a!.id), conv.save(a!.id)]);
    await conv.save(b!.id);
    await conv.save(b!.id);
    expect(deps.save).toHaveBeenCalledTimes(1);
    expect(deps.save).toHaveBeenCalledWith("voice:b");
    expect(deps.playable.mock.calls.map((c) => c[0])).toEqual(["local-media://own.wav", "local-media://voice.wav"]);
    expect(conv.state.turns[1]).toMatchObject({ saved: "local-media://own.wav", savedUrl: "asset://local-media://own.wav" });
    expect(conv.state.saving).toEqual([]);
  });

  it("shows a refused save as the error line", async () => {
    const { conv } = setup({ save: vi.fn().mockRejectedValue(new Error("этот ответ уже не сохранить: звук не удержан")) });
    await conv.send("раз");
    await conv.save(conv.state.turns[1]!.id);
    expect(conv.state.error).toBe("этот ответ уже не сохранить: звук не удержан");
    expect(conv.state.turns[1]).not.toHaveProperty("saved");
  });

  it("shows the last 40 turns", async () => {
    const { conv } = setup();
    for (let i = 0; i < 25; i++) await conv.send(`q${i}`);
    const shown = conv.shownTurns();
    expect(shown).toHaveLength(SHOWN_TURNS);
    expect(shown[0]!.text).toBe("q5");
  });
});
