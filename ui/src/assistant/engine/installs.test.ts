// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
let progress: ((e: { payload: unknown }) => void) | null = null;
vi.mock("../../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: async (name: string, fn: (e: { payload: unknown }) => void) => {
    if (name === "models:progress") progress = fn;
    return () => undefined;
  },
}));

const { canRetry, downloadOf, resetDownloadsForTests, retryDownload, watchDownloads } = await import("../../core/downloads");
const { installModel, installTool, progressText, MODELS_CHANGED } = await import("./installs");
const { engineCheckPath, engineSetPath, engineStatus, NO_ENGINE } = await import("./commands");

const emit = (payload: Record<string, unknown>) => progress!({ payload });

// A recorded install of a two-file model.
const RECORDED = [
  { model: "sd15", asset: "unet.safetensors", ratio: 0, done: 0, total: 2 },
  { model: "sd15", asset: "unet.safetensors", ratio: 0.5, done: 0, total: 2 },
  { model: "sd15", asset: "unet.safetensors", ratio: -1, done: 0, total: 2 },
  { model: "sd15", asset: "vae.safetensors", ratio: 0.25, done: 1, total: 2, note: "зеркало" },
];

beforeEach(() => {
  resetDownloadsForTests();
  invoke.mockReset();
  progress = null;
});

const yes = async () => true;

describe("installing a model", () => {
  it("follows the recorded progress to the end, once per id, with the model's notification", async () => {
    let finish: () => void = () => undefined;
    const seen: (number | null)[] = [];
    invoke.mockImplementation((cmd: string) => (cmd === "model_install" ? new Promise<void>((r) => (finish = r)) : Promise.resolve(null)));
    const notify = vi.fn();
    const changed = vi.fn();
    window.addEventListener(MODELS_CHANGED, changed);
    const first = installModel("sd15", "SD 1.5", "  hf_secret ", { licences: yes, notify });
    const second = installModel("sd15", "SD 1.5", null, { licences: yes, notify });
    await vi.waitFor(() => expect(progress).not.toBeNull());
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("model_install", { id: "sd15", token: "hf_secret" }));
    for (const e of RECORDED) {
      emit(e);
      seen.push(downloadOf("sd15")!.ratio);
    }
    // A negative ratio leaves the last known one.
    expect(seen).toEqual([0, 0.5, 0.5, 0.25]);
    expect(progressText(downloadOf("sd15"))).toBe("vae.safetensors · файл 2 из 2 · 25%");
    expect(downloadOf("sd15")).toMatchObject({ note: "зеркало", finished: false });
    finish();
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(invoke.mock.calls.filter(([c]) => c === "model_install")).toHaveLength(1);
    expect(downloadOf("sd15")).toMatchObject({ finished: true, error: null, ratio: 1 });
    expect(notify).toHaveBeenCalledWith("model-sd15", "Модель установлена", "SD 1.5 — готова к работе.");
    expect(changed).toHaveBeenCalled();
    window.removeEventListener(MODELS_CHANGED, changed);
  });

  it("an event with an error ends the entry with that text, which the notification repeats", async () => {
    let fail: (e: unknown) => void = () => undefined;
    invoke.mockImplementation((cmd: string) => (cmd === "model_install" ? new Promise<void>((_, no) => (fail = no)) : Promise.resolve(null)));
    const notify = vi.fn();
    const run = installModel("rmbg", "RMBG", null, { licences: yes, notify });
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("model_install", { id: "rmbg", token: null }));
    emit({ model: "rmbg", asset: "model.onnx", ratio: 0.3, done: 0, total: 1, error: "Сервер оборвал загрузку" });
    expect(downloadOf("rmbg")).toMatchObject({ finished: true, error: "Сервер оборвал загрузку" });
    fail("Сервер оборвал загрузку");
    expect(await run).toBe(false);
    expect(notify).toHaveBeenCalledWith("model-rmbg", "Модель не установилась", "RMBG: Сервер оборвал загрузку");
  });

  // Offline the install says there is no connection and can be run again as it was, licences not asked twice.
  it("offline ends with «Нет связи» and a retry runs the same install again", async () => {
    const outcomes: Array<() => Promise<void>> = [() => Promise.reject("net:dns"), () => Promise.resolve()];
    invoke.mockImplementation((cmd: string) => (cmd === "model_install" ? outcomes.shift()!() : Promise.resolve(null)));
    const licences = vi.fn(yes);
    const notify = vi.fn();
    const changed = vi.fn();
    window.addEventListener(MODELS_CHANGED, changed);
    expect(await installModel("qwen35-9b", "Qwen 3.5 9B", null, { licences, notify })).toBe(false);
    expect(downloadOf("qwen35-9b")?.error).toMatch(/^Нет связи: .*«Повторить»/);
    expect(notify).toHaveBeenLastCalledWith("model-qwen35-9b", "Модель не установилась", expect.stringMatching(/^Qwen 3.5 9B: Нет связи/));
    expect(canRetry("qwen35-9b")).toBe(true);
    expect(await retryDownload("qwen35-9b")).toBe(true);
    expect(invoke.mock.calls.filter(([c]) => c === "model_install")).toEqual([["model_install", { id: "qwen35-9b", token: null }], ["model_install", { id: "qwen35-9b", token: null }]]);
    expect(licences).toHaveBeenCalledTimes(1);
    expect(downloadOf("qwen35-9b")).toMatchObject({ finished: true, error: null });
    expect(changed).toHaveBeenCalledTimes(2);
    // Nothing failed now: nothing to retry, and an install from before a reload never had a run to repeat.
    expect(canRetry("qwen35-9b")).toBe(false);
    await watchDownloads();
    emit({ model: "other", asset: "x", ratio: 0, done: 0, total: 1, error: "net:connect" });
    expect(downloadOf("other")?.error).toMatch(/^Нет связи/);
    expect(canRetry("other")).toBe(false);
    expect(await retryDownload("other")).toBe(false);
    window.removeEventListener(MODELS_CHANGED, changed);
  });

  it("declined licences end the install before any download", async () => {
    expect(await installModel("flux", "Flux", null, { licences: async () => false, notify: null })).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
    expect(downloadOf("flux")).toBeNull();
  });

  it("an install from before a reload shows again from its events and ends on its last file", async () => {
    await watchDownloads();
    emit({ model: "depth", asset: "depth.onnx", ratio: 0.6, done: 0, total: 1 });
    expect(downloadOf("depth")).toMatchObject({ file: "depth.onnx", ratio: 0.6, finished: false });
    emit({ model: "depth", asset: "depth.onnx", ratio: 1, done: 1, total: 1 });
    expect(downloadOf("depth")).toMatchObject({ finished: true, error: null });
  });
});

describe("installing the engine", () => {
  it("points the engine at the installed folder with the stored idle minutes and context", async () => {
    invoke.mockImplementation(async (cmd: string) => (cmd === "tool_install" ? "/data/files/_tools/llama/llama-server" : null));
    expect(await installTool("llama", "llama.cpp", { notify: null, settings: { llamaIdleMin: 60, llamaCtx: 8192 } })).toBe(true);
    expect(invoke).toHaveBeenCalledWith("llama_set_path", { path: "/data/files/_tools/llama", idleMin: 60, ctx: 8192 });
  });

  it("with nothing stored sends the usual 15 minutes and an automatic context", async () => {
    invoke.mockImplementation(async (cmd: string) => (cmd === "tool_install" ? "/t/llama/llama-server" : null));
    await installTool("llama", "llama.cpp", { notify: null, settings: {} });
    expect(invoke).toHaveBeenCalledWith("llama_set_path", { path: "/t/llama", idleMin: 15, ctx: 0 });
  });
});

describe("engine commands", () => {
  it("read as nothing there when the native side fails", async () => {
    invoke.mockRejectedValue("no");
    expect(await engineStatus()).toEqual(NO_ENGINE);
    expect(await engineCheckPath("/x")).toEqual({ isPath: false, exe: "", error: "" });
  });

  it("map the status and round the context", async () => {
    invoke.mockResolvedValue({ running: true, ours: true, exe: "/l/llama-server", port: 8081, base_url: "http://127.0.0.1:8081", idle_min: 5, plan: "-c 8192", ctx: 8192 });
    expect(await engineStatus()).toEqual({ running: true, ours: true, exe: "/l/llama-server", port: 8081, baseUrl: "http://127.0.0.1:8081", idleMin: 5, plan: "-c 8192", ctx: 8192 });
    await engineSetPath(null, null, 4095.6);
    await engineSetPath("/l", 0, -3);
    expect(invoke.mock.calls.slice(-2)).toEqual([
      ["llama_set_path", { path: null, idleMin: null, ctx: 4096 }],
      ["llama_set_path", { path: "/l", idleMin: 0, ctx: 0 }],
    ]);
  });
});

describe("progressText", () => {
  it.each([
    ["no entry", null, "подготовка…"],
    ["nothing known", { file: "", done: 0, total: 0, ratio: null }, "подготовка…"],
    ["one file at 0", { file: "a.bin", done: 0, total: 1, ratio: 0 }, "a.bin"],
    ["last of three", { file: "c.bin", done: 3, total: 3, ratio: 0.999 }, "c.bin · файл 3 из 3 · 100%"],
  ])("%s", (_, entry, text) => {
    expect(progressText(entry ? ({ id: "m", label: "M", error: null, note: "", finished: false, at: 0, ...entry } as never) : null)).toBe(text);
  });
});
