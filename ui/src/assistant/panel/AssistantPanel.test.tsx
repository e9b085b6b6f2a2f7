// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The native side as the panel meets it: an installed local model whose
// server runs, a scripted llm_chat that streams its pieces through the
// "llm:delta" listener, and every other command recorded.
type Reply = { text: string; pieces?: string[]; hold?: boolean };
let script: Reply[] = [];
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
let delta: ((e: { payload: unknown }) => void) | null = null;
let voiceDelta: ((e: { payload: unknown }) => void) | null = null;
let held: ((v: unknown) => void) | null = null;
let pathCheck = { is_path: false, exe: "", error: "" };
let engineRunning = true;
let engineExe = "/opt/llama-server";
// What the next llama_start does: start, fail with this text, or wait to be let go.
let startFails = "";
let startHeld: (() => void) | null = null;
let holdStart = false;
let trust = "normal";
// The model lists of the servers a user may name, by the address asked.
let served: Record<string, string[]> = {};

const reply = (text: string) => ({ text, calls: [], truncated: false, charged: 0, left: 0, tokens_in: 0, tokens_out: 0, tokens_charged: null, token_rate_kopecks: null });

const native = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
  calls.push({ cmd, args });
  switch (cmd) {
    case "models_status":
      return [{ id: "qwen35-9b", state: "ready" }];
    case "llama_status":
      return { running: engineRunning, ours: true, exe: engineExe, port: 8093, base_url: "http://127.0.0.1:8093", idle_min: 15, plan: "", ctx: 8192 };
    case "blender_bridge_call":
      return args.type === "get_bridge_info" ? { ok: true, result: { trust } } : { ok: true, result: 7 };
    case "llama_start":
      if (holdStart) await new Promise<void>((r) => (startHeld = r));
      if (startFails) throw new Error(startFails);
      engineRunning = true;
      engineExe ||= "/found/llama-server";
      return native("llama_status");
    case "llama_check_path":
      return pathCheck;
    case "llm_probe": {
      const models = served[args.baseUrl as string];
      return models ? { ok: true, models, error: "" } : { ok: false, models: [], error: "нет связи: Connection refused" };
    }
    case "print_html_to_pdf":
      return `/store/files/_export/${args.name as string}.pdf`;
    case "llm_chat": {
      const step = script.shift() ?? { text: "" };
      const job = (args.req as { job: string }).job;
      for (const piece of step.pieces ?? []) delta?.({ payload: { job, text: piece, start: false } });
      if (step.hold) return new Promise((resolve) => (held = () => resolve(reply(step.text))));
      return reply(step.text);
    }
    case "voice_stream": {
      const job = args.job as string;
      voiceDelta?.({ payload: { job, text: "Слышу", start: true } });
      voiceDelta?.({ payload: { job, audio: btoa("\u0000\u0040\u0000\u0040"), start: false } });
      voiceDelta?.({ payload: { job, text: " вас.", start: false } });
      return { text: "Слышу вас.", pcm_bytes: 4, tokens_charged: 1.5, credits_charged: 120, credits_left: 900, done: true };
    }
    default:
      return null;
  }
};
vi.mock("../../core/bridge", () => ({
  invoke: (cmd: string, args?: Record<string, unknown>) => native(cmd, args),
  listen: async (name: string, cb: (e: { payload: unknown }) => void) => {
    if (name === "llm:delta") delta = cb;
    if (name === "voice:delta") voiceDelta = cb;
    return () => undefined;
  },
}));

// Dictation as the panel meets it: each start hands out the next scripted session.
type Run = { stop: () => Promise<unknown>; retry: () => Promise<unknown>; cancel: () => void };
const dictations: Run[] = [];
vi.mock("../voice/dictation", async (orig) => {
  const real = await orig<typeof import("../voice/dictation")>();
  const { LevelMeter } = await import("../voice/rules");
  return {
    ...real,
    startDictation: async () => {
      const run = dictations.shift();
      if (!run) throw new Error("Доступ к микрофону запрещён.");
      return { ...run, session: { meter: new LevelMeter(), seconds: () => 2 } };
    },
  };
});

// jsdom lays nothing out, so it has nothing to scroll.
Element.prototype.scrollTo = () => undefined;

const { mountRoot } = await import("../../testing/mountRoot");
const { appStore } = await import("../../core/store");
const { normalizeDocument } = await import("../../core/model/normalize");
const { sectionOf, findChat } = await import("../chats");
const { AssistantPanel } = await import("./AssistantPanel");
let closed = 0;

const panel = () => document.querySelector<HTMLElement>("[data-assistant-panel]")!;
const input = () => document.querySelector<HTMLTextAreaElement>("[data-assistant-input]")!;
const openChat = () => {
  const s = sectionOf(appStore.getState().data);
  return findChat(s, s.openId);
};
const settle = async () => {
  for (let i = 0; i < 20; i += 1) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

async function type(text: string) {
  await act(async () => {
    const el = input();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function press(key: string, more: KeyboardEventInit = {}) {
  await act(async () => {
    input().dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...more }));
  });
}

describe("sending from the panel", () => {
  const mounted = mountRoot();
  beforeEach(async () => {
    script = [];
    calls.length = 0;
    held = null;
    pathCheck = { is_path: false, exe: "", error: "" };
    engineRunning = true;
    closed = 0;
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { model: "qwen35-9b" }, settings: { ...normalizeDocument({}).settings, llamaIdleMin: 30, llamaCtx: 16384 } } });
    await mounted.renderAsync(<AssistantPanel open onClose={() => (closed += 1)} />);
    await settle();
  });
  afterEach(() => {
    held?.(null);
  });

  it("stores the question and the streamed answer, and goes back to idle with an empty composer", async () => {
    script = [{ text: "Привет, мир.", pieces: ["Привет", ", ", "мир."] }];
    await type("Как дела?");
    await press("Enter");
    await settle();
    const msgs = openChat()!.msgs.filter((m) => m.role === "user" || m.role === "assistant");
    expect(msgs.map((m) => [m.role, m.text])).toEqual([["user", "Как дела?"], ["assistant", "Привет, мир."]]);
    expect(panel().dataset.state).toBe("idle");
    expect(input().value).toBe("");
    const req = calls.find((c) => c.cmd === "llm_chat")!.args.req as { job: string; base_url: string };
    expect(req.base_url).toBe("http://127.0.0.1:8093");
    expect(document.querySelectorAll('[data-msg-role="assistant"]').length).toBe(1);
  });

  it("a stop aborts the turn's job at once, keeps the text shown so far marked as stopped, and the late answer never reaches the chat", async () => {
    script = [{ text: "Слишком поздно.", pieces: ["Слишком"], hold: true }];
    await type("Расскажи длинно");
    await press("Enter");
    await settle();
    expect(panel().dataset.state).toBe("busy");
    expect(document.querySelector('[data-msg-role="live"]')?.textContent).toContain("Слишком");
    const job = (calls.find((c) => c.cmd === "llm_chat")!.args.req as { job: string }).job;
    await act(async () => document.querySelector<HTMLButtonElement>("[data-assistant-stop]")!.click());
    expect(panel().dataset.state).toBe("cancelled");
    expect(calls.filter((c) => c.cmd === "abort_job").map((c) => c.args.key)).toContain(job);
    held?.(null);
    await settle();
    expect(openChat()!.msgs.filter((m) => m.role === "assistant").map((m) => [m.text, m.stopped])).toEqual([["Слишком", true]]);
    expect(document.querySelector('[data-msg-role="assistant"] [data-msg-stopped]')?.textContent).toContain("остановлено");
    expect(panel().dataset.state).toBe("cancelled");
  });

  it("«Вывести в PDF» says where the file went and offers its folder", async () => {
    script = [{ text: "Готово." }];
    await type("Сохрани меня");
    await press("Enter");
    await settle();
    const toasts: { msg: string; action: { label: string } | null }[] = [];
    const { TOAST_EVENT } = await import("../../core/notices/toast");
    const seen = (e: Event) => toasts.push((e as CustomEvent).detail);
    window.addEventListener(TOAST_EVENT, seen);
    try {
      await act(async () => document.querySelector<HTMLButtonElement>("[data-assistant-menu]")!.click());
      await act(async () => document.querySelector<HTMLButtonElement>("[data-assistant-pdf]")!.click());
      await settle();
    } finally {
      window.removeEventListener(TOAST_EVENT, seen);
    }
    const name = (calls.find((c) => c.cmd === "print_html_to_pdf")!.args.name as string);
    expect(toasts.at(-1)).toMatchObject({ msg: `PDF сохранён: /store/files/_export/${name}.pdf`, action: { label: "Открыть папку" } });
  });

  it.each([
    ["Ctrl+Enter breaks the line", { ctrlKey: true }, "строка\n"],
    ["Shift+Enter breaks the line", { shiftKey: true }, "строка"],
  ])("%s instead of sending", async (_, mods, want) => {
    await type("строка");
    await press("Enter", mods);
    await settle();
    expect(calls.some((c) => c.cmd === "llm_chat")).toBe(false);
    expect(input().value).toBe(want);
  });

  it("a path to the engine sets it with the stored idle and context choices; any other text is a message", async () => {
    pathCheck = { is_path: true, exe: "/opt/llama/llama-server", error: "" };
    // Only while no engine runs does the composer read its text as a path.
    engineRunning = false;
    const { refreshEngine } = await import("../engine");
    await act(async () => void (await refreshEngine()));
    await type("/opt/llama");
    await press("Enter");
    await settle();
    expect(calls.find((c) => c.cmd === "llama_set_path")?.args).toEqual({ path: "/opt/llama/llama-server", idleMin: 30, ctx: 16384 });
    expect((appStore.getState().data!.settings as Record<string, unknown>).llamaPath).toBe("/opt/llama/llama-server");
    expect(calls.some((c) => c.cmd === "llm_chat")).toBe(false);

    pathCheck = { is_path: false, exe: "", error: "" };
    engineRunning = true;
    script = [{ text: "Нарисую." }];
    await type("/картинка кот");
    await press("Enter");
    await settle();
    expect(openChat()!.msgs.find((m) => m.role === "user")?.text).toBe("/картинка кот");
  });

  it("the command list takes Enter and Escape for itself: a command is inserted, nothing is sent and the panel stays", async () => {
    await type("/кар");
    expect([...document.querySelectorAll("[data-mention-item]")].map((b) => b.textContent)).toEqual(["/картинканарисовать по описанию"]);
    await press("Enter");
    expect(input().value).toBe("/картинка ");
    expect(document.querySelector("[data-mention-popup]")).toBeNull();
    await type("/картинка @");
    expect(document.querySelector("[data-mention-popup]")).toBeNull();
    await type("/");
    await press("Escape");
    expect(document.querySelector("[data-mention-popup]")).toBeNull();
    expect(closed).toBe(0);
    await press("Escape");
    expect(closed).toBe(1);
    expect(calls.some((c) => c.cmd === "llm_chat")).toBe(false);
  });

  it.each([
    ["normal", true, "Уровень доверия «Обычный» — что запрещено, решит сам Blender"],
    ["inspect", false, "Уровень доверия «Осмотр»: исполнение кода запрещено в Blender"],
  ])("a code card under trust %s offers to run only where Blender allows it", async (level, runs, line) => {
    trust = level;
    const { disconnectBlender } = await import("../blenderLink");
    disconnectBlender();
    const ask = { id: "m1", role: "note", text: "", at: 1, ask: { kind: "code", code: "bpy.ops.mesh.primitive_cube_add()", why: "Куб" } };
    await act(async () => {
      appStore.setState({ data: { ...appStore.getState().data!, assistant: { model: "qwen35-9b", bridge: { on: true, port: 9911 }, openId: "c", chats: [{ id: "c", title: "", at: 1, editedAt: 1, msgs: [ask] }] } } });
    });
    await mounted.renderAsync(<AssistantPanel open={false} onClose={() => undefined} />);
    await mounted.renderAsync(<AssistantPanel open onClose={() => undefined} />);
    await settle();
    const cardEl = document.querySelector("[data-card=code]")!;
    expect(cardEl.textContent).toContain(line);
    expect(cardEl.querySelector("[data-card-run]") !== null).toBe(runs);
    if (!runs) return;
    await act(async () => cardEl.querySelector<HTMLButtonElement>("[data-card-run]")!.click());
    await settle();
    expect(calls.filter((c) => c.cmd === "blender_bridge_call").map((c) => [c.args.port, c.args.type])).toEqual([[9911, "get_bridge_info"], [9911, "execute_code"]]);
    expect(openChat()!.msgs.at(-1)!.text).toBe("Выполнено. result: 7");
    expect(document.querySelector("[data-card=code]")!.getAttribute("data-settled")).toBe("run");
    expect(panel().dataset.state).toBe("idle");
  });

  it("a known engine that is down offers its start, and the row goes once it runs", async () => {
    engineRunning = false;
    const { refreshEngine } = await import("../engine");
    await act(async () => void (await refreshEngine()));
    const row = document.querySelector("[data-assistant-engine-row]")!;
    expect(row.textContent).toContain("Локальная модель: сервер не запущен");
    await act(async () => row.querySelector("button")!.click());
    await settle();
    expect(calls.some((c) => c.cmd === "llama_start")).toBe(true);
    expect(document.querySelector("[data-assistant-engine-row]")).toBeNull();
  });
});

describe("the engine card in the chat", () => {
  const mounted = mountRoot();
  const starts = () => calls.filter((c) => c.cmd === "llama_start").length;
  const card = () => document.querySelector<HTMLElement>("[data-assistant-engine-steps]");
  const startButton = () => card()!.querySelector<HTMLButtonElement>("[data-engine-start]")!;
  const mount = async (open: boolean) => {
    await mounted.renderAsync(<AssistantPanel open={open} onClose={() => undefined} />);
    await settle();
  };
  beforeEach(async () => {
    const { resetEngine } = await import("../engine");
    resetEngine();
    calls.length = 0;
    engineRunning = false;
    engineExe = "";
    startFails = "";
    holdStart = false;
    startHeld = null;
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { model: "qwen35-9b" }, settings: { ...normalizeDocument({}).settings, llamaIdleMin: 30, llamaCtx: 16384 } } });
  });
  afterEach(() => startHeld?.());

  it("starts the server once however often it is clicked, shows it starting, and remembers the program it found", async () => {
    await mount(true);
    expect(starts()).toBe(0);
    expect(card()!.textContent).toContain("Локальной модели нужен движок вывода");
    expect(card()!.querySelector("[data-eng-steps]")!.getAttribute("data-eng-steps")).toBe("download");
    holdStart = true;
    await act(async () => {
      startButton().click();
      startButton().click();
    });
    await settle();
    expect(startButton().textContent).toBe("Поднимаю…");
    expect(startButton().disabled).toBe(true);
    expect(card()!.textContent).toContain("читается файл весов, обычно полминуты-минута");
    await act(async () => startButton().click());
    await act(async () => startHeld!());
    await settle();
    expect(starts()).toBe(1);
    expect(card()).toBeNull();
    expect(document.querySelector("[data-assistant-engine-row]")).toBeNull();
    expect((appStore.getState().data!.settings as Record<string, unknown>).llamaPath).toBe("/found/llama-server");
    expect(calls.find((c) => c.cmd === "llama_set_path")?.args).toEqual({ path: "/found/llama-server", idleMin: 30, ctx: 16384 });
  });

  it("a failed start shows its text in the card and waits for the user before trying again", async () => {
    engineExe = "/opt/llama-server";
    startFails = "llama-server завершился: нет видеопамяти";
    await mount(true);
    // A known program is started on opening; its failure turns the row into the card.
    expect(starts()).toBe(1);
    expect(document.querySelector("[data-assistant-engine-row]")).toBeNull();
    expect(card()!.querySelector("[data-engine-error]")!.textContent).toBe("llama-server завершился: нет видеопамяти");
    expect(startButton().textContent).toBe("Запустить сервер");
    await mount(false);
    await mount(true);
    expect(starts()).toBe(1);

    startFails = "";
    await act(async () => startButton().click());
    await settle();
    expect(starts()).toBe(2);
    expect(card()).toBeNull();
  });
});

describe("the server named in the settings", () => {
  const mounted = mountRoot();
  const named = "http://127.0.0.1:43127/v1";
  const long = "lmstudio-community/Qwen2.5-Coder-14B-Instruct-GGUF";
  // The turns' calls; the follow-ups after them carry no job.
  const chatReqs = () => calls.filter((c) => c.cmd === "llm_chat").map((c) => c.args.req as Record<string, unknown>).filter((r) => r.job !== "");
  const starts = () => calls.filter((c) => c.cmd === "llama_start").length;
  const chip = () => document.querySelector<HTMLButtonElement>("[data-model-chip]")!;
  const mount = async (settings: Record<string, unknown>, model = "gpt-mirel") => {
    const { resetEngine } = await import("../engine");
    const { resetServerModels } = await import("../serverModels");
    resetEngine();
    resetServerModels();
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { model }, settings: { ...normalizeDocument({}).settings, ...settings } } });
    await mounted.renderAsync(<AssistantPanel open onClose={() => undefined} />);
    await settle();
  };
  const ask = async (text: string) => {
    await type(text);
    await press("Enter");
    await settle();
  };
  beforeEach(() => {
    script = [];
    calls.length = 0;
    engineRunning = false;
    engineExe = "";
    startFails = "";
    holdStart = false;
    served = { [named]: ["qwen3-8b", long] };
  });

  it("offers its models under its name, answers through it without the engine, and a new chat keeps the choice", async () => {
    await mount({ llmServer: ` ${named} ` });
    await act(async () => chip().click());
    const menu = document.querySelector("[data-model-menu]")!;
    const options = [...menu.querySelectorAll<HTMLElement>("[data-model-option]")].map((o) => o.dataset.modelOption!);
    expect(options).toContain("gpt-mirel");
    const mine = options.filter((id) => id.startsWith("srv:"));
    expect(mine[0]).toBe("srv:qwen3-8b");
    expect(mine).toHaveLength(2);
    expect(mine[1]!.length).toBeLessThanOrEqual(40);
    expect(menu.querySelector("[data-model-group='served:127.0.0.1:43127']")!.textContent).toBe("127.0.0.1:43127");
    await act(async () => menu.querySelector<HTMLButtonElement>(`[data-model-option="${mine[1]}"]`)!.click());
    expect(chip().dataset.modelChip).toBe(mine[1]);
    // No engine card for a model the named server serves.
    expect(document.querySelector("[data-assistant-engine-steps]")).toBeNull();

    script = [{ text: "Отвечает ваш сервер.", pieces: ["Отвечает", " ваш сервер."] }];
    await ask("Кто отвечает?");
    expect(openChat()!.msgs.filter((m) => m.role === "assistant").map((m) => m.text)).toEqual(["Отвечает ваш сервер."]);
    expect(chatReqs()[0]).toMatchObject({ kind: "local", base_url: named, model: long, model_id: "", weights_file: "" });
    expect(starts()).toBe(0);

    const first = openChat()!.id;
    await act(async () => document.querySelector<HTMLButtonElement>("[data-assistant-new]")!.click());
    expect(openChat()!.id).not.toBe(first);
    expect(openChat()!.model).toBe(mine[1]);
    expect(chip().dataset.modelChip).toBe(mine[1]);
  });

  it("a chat's server model stays chosen while its server does not answer, and the turn still goes there", async () => {
    served = {};
    await mount({ llmServer: named }, "srv:qwen3-8b");
    expect(chip().dataset.modelChip).toBe("srv:qwen3-8b");
    script = [{ text: "" }];
    await ask("Ты тут?");
    expect(chatReqs().map((r) => [r.kind, r.base_url, r.model])).toEqual([["local", named, "qwen3-8b"]]);
  });

  it("a catalogue model goes on to the named address when no program is known or its start fails", async () => {
    await mount({ llmServer: named }, "qwen35-9b");
    script = [{ text: "Без движка." }];
    await ask("Первый");
    expect(starts()).toBe(0);
    expect(chatReqs().map((r) => [r.base_url, r.model_id])).toEqual([[named, "qwen35-9b"]]);

    engineExe = "/opt/llama-server";
    startFails = "не удалось запустить /opt/llama-server: Permission denied.";
    script = [{ text: "Всё равно ответил." }];
    await ask("Второй");
    expect(starts()).toBeGreaterThan(0);
    expect(chatReqs()).toHaveLength(2);
    expect(openChat()!.msgs.filter((m) => m.role === "assistant").map((m) => m.text)).toEqual(["Без движка.", "Всё равно ответил."]);
  });
});

describe("the voice conversation in the panel", () => {
  const mounted = mountRoot();
  const started: number[] = [];
  let stopped = 0;
  // What the answer's playback needs of an audio context.
  class FakeContext {
    state = "running";
    currentTime = 0;
    sampleRate = 24000;
    destination = {};
    resume = async () => undefined;
    createBuffer = (_c: number, n: number) => ({ getChannelData: () => new Float32Array(n) });
    createBufferSource = () => ({ connect: () => undefined, start: (at: number) => started.push(at), stop: () => (stopped += 1), onended: null });
  }
  beforeEach(async () => {
    vi.stubGlobal("AudioContext", FakeContext);
    calls.length = 0;
    started.length = 0;
    stopped = 0;
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { model: "qwen35-9b", openId: "c", chats: [{ id: "c", title: "", at: 1, editedAt: 1, msgs: [] }] } } });
    await mounted.renderAsync(<AssistantPanel open onClose={() => undefined} />);
    await settle();
  });
  afterEach(() => vi.unstubAllGlobals());

  const voiceSwitch = () => document.querySelector<HTMLButtonElement>("[data-assistant-voice]")!;

  it("takes the place of the messages, speaks the streamed answer and books its cost under the voice conversation", async () => {
    await act(async () => voiceSwitch().click());
    expect(voiceSwitch().title).toBe("Вернуться к переписке");
    expect(document.querySelector("[data-voice-panel]")).not.toBeNull();
    expect(document.querySelector("[data-assistant-input]")).toBeNull();
    expect(document.querySelector("[data-voice-panel]")!.textContent).toContain("Скажите или напишите");

    const field = document.querySelector<HTMLTextAreaElement>("[data-voice-input]")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "Ты меня слышишь?");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
    await settle();

    const req = calls.find((c) => c.cmd === "voice_stream")!.args.req as { history: unknown; audio_b64: string };
    expect(req).toMatchObject({ history: [{ role: "user", content: "Ты меня слышишь?" }], audio_b64: "" });
    expect(started).toHaveLength(1);
    const turns = [...document.querySelectorAll("[data-voice-turn]")].map((e) => e.getAttribute("data-voice-turn"));
    expect(turns).toEqual(["user", "assistant"]);
    const answer = document.querySelector("[data-voice-turn=assistant]")!.textContent!;
    expect(answer).toContain("Слышу вас.");
    expect(answer).toContain("1.20 ₽");
    expect(openChat()!.cost?.talk).toBe(1.5);
    // The voice turns stay out of the chat itself.
    expect(openChat()!.msgs).toEqual([]);

    await act(async () => voiceSwitch().click());
    expect(stopped).toBe(1);
    expect(document.querySelector("[data-assistant-input]")).not.toBeNull();
    // Back in the mode, the conversation is still there.
    await act(async () => voiceSwitch().click());
    expect(document.querySelectorAll("[data-voice-turn]")).toHaveLength(2);
  });
});

describe("dictation in the composer", () => {
  const mounted = mountRoot();
  beforeEach(async () => {
    dictations.length = 0;
    calls.length = 0;
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { model: "qwen35-9b", openId: "c", chats: [{ id: "c", title: "", at: 1, editedAt: 1, msgs: [] }] } } });
    await mounted.renderAsync(<AssistantPanel open onClose={() => undefined} />);
    await settle();
  });
  const mic = () => document.querySelector<HTMLButtonElement>("[data-dictation-mic]")!;
  const bar = () => document.querySelector("[data-dictation-bar]")?.getAttribute("data-dictation-bar") ?? null;
  const sendButton = () => document.querySelector<HTMLButtonElement>("[data-assistant-send]")!;

  it("records, holds the composer while transcribing, and appends the words after a blank", async () => {
    let finish!: (r: unknown) => void;
    dictations.push({ stop: () => new Promise((r) => (finish = r)), retry: async () => null, cancel: vi.fn() });
    await type("Было");
    await act(async () => mic().click());
    await settle();
    expect(mic().dataset.dictationMic).toBe("recording");
    expect(mic().title).toBe("Остановить и распознать");
    expect(bar()).toBe("recording");
    await act(async () => mic().click());
    expect(bar()).toBe("transcribing");
    expect(input().readOnly).toBe(true);
    expect(sendButton().disabled).toBe(true);
    await act(async () => finish({ text: "привет", via: "own", charged: 0, tokens: null, seconds: null }));
    await settle();
    expect(bar()).toBeNull();
    expect(input().value).toBe("Было привет");
    expect(input().readOnly).toBe(false);
  });

  it("a short phrase and a closed microphone become notes in the chat", async () => {
    dictations.push({ stop: async () => ({ text: "", short: true }), retry: async () => null, cancel: vi.fn() });
    await act(async () => mic().click());
    await settle();
    await act(async () => mic().click());
    await settle();
    await act(async () => mic().click());
    await settle();
    expect(openChat()!.msgs.map((m) => [m.text, m.err === true])).toEqual([
      ["Слишком коротко — я ничего не успел услышать.", false],
      ["Доступ к микрофону запрещён.", true],
    ]);
    expect(input().value).toBe("");
  });

  it("a failed transcription keeps the recording for a retry, and Escape cancels it", async () => {
    const cancel = vi.fn();
    const retry = vi.fn().mockRejectedValueOnce(Object.assign(new Error("квота"), { code: 402, message: "квота" }));
    dictations.push({ stop: () => Promise.reject(Object.assign(new Error("bad gateway"), { code: 502 })), retry, cancel });
    await act(async () => mic().click());
    await settle();
    await act(async () => mic().click());
    await settle();
    expect(bar()).toBe("failed");
    expect(document.querySelector("[data-dictation-bar]")!.textContent).toContain("связь с сервером прервалась");
    await act(async () => document.querySelector<HTMLButtonElement>("[data-dictation-retry]")!.click());
    await settle();
    expect(retry).toHaveBeenCalledTimes(1);
    expect(document.querySelector("[data-dictation-bar]")!.textContent).toContain("Запись сохранена — можно повторить или отменить.");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    expect(cancel).toHaveBeenCalled();
    expect(bar()).toBeNull();
    expect(input().value).toBe("");
  });

  it("a paid transcription shows its cost under the composer and books it under speech recognition", async () => {
    dictations.push({ stop: async () => ({ text: "оплачено", via: "service", charged: 40, tokens: 0.4, seconds: 2 }), retry: async () => null, cancel: vi.fn() });
    await act(async () => mic().click());
    await settle();
    await act(async () => mic().click());
    await settle();
    expect(document.querySelector("[data-dictation-cost]")!.textContent).toBe("Расшифровка: 0.4 QNT");
    expect(openChat()!.cost?.stt).toBe(0.4);
  });
});
