// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

// The native side of a quick request: the installed models, the local
// server (down until started; a start takes a moment) and the chat call.
let ready: string[] = [];
let running = false;
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
let reply: Record<string, unknown> = {};

const status = () => ({ running, ours: running, exe: "/x/llama-server", port: 8080, base_url: running ? "http://127.0.0.1:8093" : "", idle_min: 0, plan: "", ctx: 0 });
const native = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
  calls.push({ cmd, args });
  switch (cmd) {
    case "models_status":
      return ready.map((id) => ({ id, state: "ready" }));
    case "llama_status":
      return status();
    case "llama_start":
      await new Promise((r) => setTimeout(r, 5));
      running = true;
      return status();
    case "llm_chat":
      return { text: "  ответ  ", calls: [], truncated: false, charged: 0, left: 0, tokens_in: 0, tokens_out: 0, tokens_charged: null, token_rate_kopecks: null, ...reply };
    default:
      throw new Error(`unexpected command ${cmd}`);
  }
};
vi.mock("../core/bridge", () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => native(cmd, args), listen: async () => () => undefined, isAutomation: () => false }));

const { jsonOf, quickChat, quickModel, quickReady, quickRequest, trimToBudget, withPickedModel } = await import("./quickRequests");
const { refreshInstalled, resetEngine } = await import("./engine");
const { availableModels } = await import("./models");
const { quickModeOf } = await import("./quickMode");
const money = await import("./paidMoney");
const { appStore } = await import("../core/store");

const setMode = (mode: string) => appStore.setState({ data: { settings: { aiQuickMode: mode } } as never });
const chatReqs = () => calls.filter((c) => c.cmd === "llm_chat").map((c) => c.args.req as Record<string, unknown>);

beforeEach(async () => {
  resetEngine();
  money.resetPaidMoney();
  ready = [];
  running = false;
  calls.length = 0;
  reply = {};
  setMode("auto");
});

describe("the model of a quick request", () => {
  const withLocal = availableModels(["qwen35-9b"]);
  const cloudOnly = availableModels([]);
  it.each([
    ["auto, balance unknown", "auto", withLocal, null, "gpt-mirel"],
    ["auto, balance 0, local installed", "auto", withLocal, 0, "qwen35-9b"],
    ["auto, balance 0, no local model", "auto", cloudOnly, 0, "gpt-mirel"],
    ["auto, balance left", "auto", withLocal, 40, "gpt-mirel"],
    ["cloud", "cloud", withLocal, 0, "gpt-mirel"],
    ["local", "local", withLocal, 40, "qwen35-9b"],
    ["local, none installed", "local", cloudOnly, null, null],
  ] as const)("%s", (_, mode, list, balance, id) => {
    expect(quickModel(mode, list, balance)?.id ?? null).toBe(id);
  });

  it.each([
    ["a picked server model is the cloud side", "cloud", "claude-opus", "claude-opus"],
    ["a picked server model leaves local mode local", "local", "claude-opus", "qwen35-9b"],
    ["a picked local model is the local side in auto with no balance", "auto", "qwen35-9b", "qwen35-9b"],
    ["a picked model that is not available is ignored", "cloud", "no-such", "gpt-mirel"],
  ] as const)("%s", (_, mode, picked, id) => {
    expect(quickModel(mode, withLocal, 0, picked)?.id ?? null).toBe(id);
  });

  // The dialog's picker: what is picked is what answers next.
  it.each([
    ["a local model picked while auto goes to the cloud", "auto", null, "qwen35-9b", "local"],
    ["a local model picked while auto is already local", "auto", 0, "qwen35-9b", "auto"],
    ["a server model picked in auto", "auto", null, "claude-opus", "auto"],
    ["a server model picked in local mode", "local", null, "claude-opus", "cloud"],
    ["a local model picked in cloud mode", "cloud", 40, "qwen35-9b", "local"],
  ] as const)("%s", (_, mode, balance, picked, nextMode) => {
    const model = withLocal.find((m) => m.id === picked)!;
    const settings: Record<string, unknown> = withPickedModel({ aiQuickMode: mode, theme: "dark" }, model, withLocal, balance);
    expect(settings).toEqual({ aiQuickMode: nextMode, aiQuickModel: picked, theme: "dark" });
    expect(quickModel(quickModeOf(settings), withLocal, balance, settings.aiQuickModel)?.id).toBe(picked);
  });

  it("in local mode with no local model fails with the local-mode text and calls nothing", async () => {
    setMode("local");
    await expect(quickRequest({ system: "s", text: "t" })).rejects.toThrow(
      "Выбран локальный режим, но локальная модель не установлена: поставьте её в «Настройки → ИИ → Все модели» или переключите на облако.",
    );
    expect(calls).toEqual([]);
    expect(quickReady()).toEqual({ ready: false, setup: null });
  });
});

describe("a quick request", () => {
  it("goes to the cloud model without thinking, at temperature 0.6, and answers trimmed", async () => {
    expect(await quickRequest({ system: "сист", text: "вопрос", maxTokens: 300 })).toBe("ответ");
    expect(chatReqs()).toEqual([expect.objectContaining({ kind: "server", model: "gpt-mirel", system: "сист", max_tokens: 300, temperature: 0.6, think: false, tools: null, job: "", claim: "" })]);
    expect(quickReady()).toMatchObject({ ready: true, setup: { id: "gpt-mirel" } });
  });

  it("two requests in local mode while the server is down start it once and both use it", async () => {
    ready = ["qwen35-9b"];
    await refreshInstalled();
    setMode("local");
    const both = await Promise.all([quickRequest({ system: "s", text: "один" }), quickChat({ system: "s", messages: [{ role: "user", text: "два" }] })]);
    expect(both).toEqual(["ответ", "ответ"]);
    expect(calls.filter((c) => c.cmd === "llama_start")).toEqual([{ cmd: "llama_start", args: { exe: null, modelId: "qwen35-9b", file: "Qwen3.5-9B-Q4_K_M.gguf", port: null } }]);
    expect(chatReqs().map((r) => [r.kind, r.base_url])).toEqual([["local", "http://127.0.0.1:8093"], ["local", "http://127.0.0.1:8093"]]);
  });

  it("an empty answer says whether the model was cut off", async () => {
    reply = { text: "  ", truncated: true };
    await expect(quickRequest({ system: "s", text: "t" })).rejects.toThrow(/не поместился в отведённый объём/);
    reply = { text: "" };
    await expect(quickRequest({ system: "s", text: "t" })).rejects.toThrow("Модель вернула пустой ответ.");
  });

  it("trims the oldest messages to 0.55 of the limit, two at a time, never the last", () => {
    const msg = (n: number) => ({ role: "user" as const, text: "ж".repeat(n * 3) });
    // 1000 × 0.55 = 550 tokens.
    expect(trimToBudget([msg(100), msg(100), msg(200), msg(200), msg(100)], 1000).map((m) => m.text.length / 3)).toEqual([200, 200, 100]);
    expect(trimToBudget([msg(300), msg(300)], 1000).map((m) => m.text.length / 3)).toEqual([300]);
    expect(trimToBudget([msg(900)], 1000)).toHaveLength(1);
    expect(trimToBudget([msg(900), msg(900)], 0)).toHaveLength(2);
  });
});

describe("jsonOf", () => {
  it.each([
    ['{"a":1}', { a: 1 }],
    ['```json\n{"a":[1,2]}\n```', { a: [1, 2] }],
    ['```JSON {"b":true} ```', { b: true }],
    ['Вот ответ: {"c":"x"} — готово', { c: "x" }],
    ["[1,2]", [1, 2]],
    ["  42 ", 42],
  ])("reads %j", (text, value) => {
    expect(jsonOf(text)).toEqual(value);
  });

  it("fails on malformed JSON", () => {
    expect(() => jsonOf("{a:1}")).toThrow();
    expect(() => jsonOf("нет JSON")).toThrow();
  });
});
