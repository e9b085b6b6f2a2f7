// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The native side as a turn reaches it: a scripted llm_chat (each step's
// answer or failure in turn), and the registry of kept answers.
type Step = Record<string, unknown> | { fail: unknown } | { never: true };
let script: Step[] = [];
const sent: Record<string, unknown>[] = [];
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
let kept: { ok: unknown } | null = null;

const answer = (text: string, more: Record<string, unknown> = {}) => ({
  text, calls: [], truncated: false, charged: 0, left: 0, tokens_in: 0, tokens_out: 0, tokens_charged: null, token_rate_kopecks: null, ...more,
});
const toolCall = (name: string, args: Record<string, unknown> = {}, id = name) => ({ id, name, args });

const native = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
  calls.push({ cmd, args });
  switch (cmd) {
    case "llm_chat": {
      sent.push(structuredClone(args.req as Record<string, unknown>));
      const step = script.shift() ?? answer("");
      if ("never" in step) return new Promise(() => undefined);
      if ("fail" in step) throw step.fail;
      return step;
    }
    case "job_peek":
      return kept;
    case "job_ack":
      return null;
    default:
      throw new Error(`unexpected command ${cmd}`);
  }
};
vi.mock("../core/bridge", () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => native(cmd, args), listen: async () => () => undefined }));

const { runTurn, callSignature, isDoneWord, STOPPED } = await import("./turn");
const { withClaim } = await import("./claim");
const { spendBegin, spendTake } = await import("./spend");
const { modelById } = await import("./models");
const { AggError } = await import("./paidErrors");

const local = modelById("qwen35-9b")!;
const mirel = modelById("gpt-mirel")!;
const tavon = modelById("gpt-tavon")!;

const listTasks = { name: "list_tasks", title: "Смотрю задачи", description: "the tasks", run: (a: Record<string, unknown>) => ({ ok: true, result: [`задача ${String(a.page ?? 1)}`] }) };
const broken = { name: "broken", description: "fails", run: () => { throw new Error("нет связи"); } };

function turn(more: Partial<Parameters<typeof runTurn>[0]> = {}) {
  const events: { role: string; text: string; tool?: string; err?: true }[] = [];
  const waits: number[] = [];
  const run = runTurn({
    model: local, baseUrl: "http://127.0.0.1:8080", system: "sys", history: [{ role: "user", text: "вопрос" }],
    tools: [listTasks, broken], signal: { stop: false }, onEvent: (e) => events.push(e), job: "", selfRun: false,
    wait: async (ms) => { waits.push(ms); return true; },
    ...more,
  });
  return { run, events, waits };
}

beforeEach(() => {
  script = [];
  sent.length = 0;
  calls.length = 0;
  kept = null;
});
afterEach(() => vi.useRealTimers());

describe("the tool loop", () => {
  it("runs the tools the model asks for, notes each, and sends their results back", async () => {
    script = [answer("", { calls: [toolCall("list_tasks", {}, "a")] }), answer("", { calls: [toolCall("list_tasks", { page: 2 }, "b"), toolCall("nope", {}, "c")] }), answer("Две задачи.")];
    const { run, events, waits } = turn();
    expect(await run).toEqual({ ok: true, charged: 0 });
    expect(events).toEqual([
      { role: "note", text: "Смотрю задачи…", tool: "list_tasks" },
      { role: "note", text: "Смотрю задачи…", tool: "list_tasks" },
      { role: "note", text: "Вызываю «nope»…", tool: "nope" },
      { role: "note", text: "Не вышло: инструмента «nope» нет", tool: "nope", err: true },
      { role: "assistant", text: "Две задачи." },
    ]);
    expect(waits).toEqual([700, 700]);
    const third = sent[2]!.messages as Record<string, unknown>[];
    expect(third.filter((m) => m.role === "tool")).toEqual([
      { role: "tool", id: "a", name: "list_tasks", result: { ok: true, result: ["задача 1"] } },
      { role: "tool", id: "b", name: "list_tasks", result: { ok: true, result: ["задача 2"] } },
      { role: "tool", id: "c", name: "nope", result: { ok: false, error: "инструмента «nope» нет" } },
    ]);
    expect(sent[0]).toMatchObject({ kind: "local", model: "Qwen3.5-9B-Q4_K_M.gguf", base_url: "http://127.0.0.1:8080", model_id: "qwen35-9b", think: true, max_tokens: 0 });
    expect((sent[0]!.tools as { name: string }[]).map((x) => x.name)).toEqual(["list_tasks", "broken"]);
  });

  it("keeps going after a tool throws: the failure goes back to the model and into the chat", async () => {
    script = [answer("Пробую.", { calls: [toolCall("broken")] }), answer("Не вышло.")];
    const { run, events } = turn();
    expect((await run).ok).toBe(true);
    expect(events.map((e) => e.text)).toEqual(["Пробую.", "Вызываю «broken»…", "Не вышло: нет связи", "Не вышло."]);
  });

  it("stops on the third identical call in a row, counted across steps, with keys in any order", async () => {
    script = [
      answer("", { calls: [toolCall("list_tasks", { a: 1, b: [2] })] }),
      answer("", { calls: [toolCall("list_tasks", { b: [2], a: 1 })] }),
      answer("", { calls: [toolCall("list_tasks", { a: 1, b: [2] })] }),
    ];
    const { run, events } = turn();
    expect(await run).toEqual({ ok: false, error: "повторил одно и то же 3 раза подряд — похоже, зациклился. Скажите точнее, что нужно сделать.", charged: 0 });
    expect(events.filter((e) => e.tool === "list_tasks")).toHaveLength(2);
    expect(callSignature(toolCall("x", { b: 1, a: "2" }))).toBe(callSignature(toolCall("x", { a: "2", b: 1 })));
  });

  it("never makes more than 60 model calls, even when asked for more", async () => {
    script = Array.from({ length: 70 }, (_, i) => answer("", { calls: [toolCall("list_tasks", { page: i })] }));
    const { run } = turn({ maxSteps: 61 });
    expect(await run).toMatchObject({ ok: false, error: "сделал 60 шагов и остановился — это потолок одного прогона. Скажите «продолжай», если работа не закончена." });
    expect(sent).toHaveLength(60);
  });

  it("with self-run carries on five times, then stops with the limit note as a success", async () => {
    script = Array.from({ length: 6 }, (_, i) => answer(`шаг ${i}`));
    const { run, events } = turn({ selfRun: true });
    expect((await run).ok).toBe(true);
    const notes = events.filter((e) => e.tool === "self").map((e) => e.text);
    expect(notes).toEqual([
      ...[1, 2, 3, 4, 5].map((n) => `Думаю дальше сам (${n} из 5)…`),
      "Остановился по пределу самостоятельной работы: 5 продолжений за один ход. Это предел, а не конец работы — скажите «продолжай», если она не доделана.",
    ]);
    expect(sent).toHaveLength(6);
    const check = (sent[1]!.messages as { role: string; text: string }[]).at(-1)!;
    expect(check.text).toBe("Проверь себя: работа по последней просьбе человека закончена? Если да — ответь одним словом ГОТОВО и больше ничем. Если нет — продолжай сам: делай следующий шаг, не спрашивая.");
  });

  it("ends a self-run turn on the done word without showing it", async () => {
    script = [answer("Сделал."), answer(" «Готово.» ")];
    const { run, events } = turn({ selfRun: true });
    expect((await run).ok).toBe(true);
    expect(events.map((e) => e.text)).toEqual(["Сделал.", "Думаю дальше сам (1 из 5)…"]);
    expect([["ГОТОВО", true], ["готово!", true], ['"Готово"', true], ["Готово, но", false]].map(([w]) => isDoneWord(w as string))).toEqual([true, true, true, false]);
  });
});

describe("a busy server", () => {
  const busy = (seconds: number) => ({ fail: { code: 429, message: "slow down", retry_after_seconds: seconds } });

  it("is waited out once when it asks for 12 s; a second refusal ends the turn", async () => {
    script = [busy(12), answer("", { calls: [toolCall("list_tasks")] }), busy(12)];
    const { run, events, waits } = turn();
    const result = await run;
    expect(events[0]).toEqual({ role: "note", text: "Сервер просит подождать 12 с — жду и продолжу.", tool: "rate" });
    expect(waits).toEqual([12000, 700]);
    expect(result.ok).toBe(false);
    expect(result.err).toBeInstanceOf(AggError);
    expect((result.err as InstanceType<typeof AggError>).code).toBe(429);
  });

  it("asking for 90 s ends the turn at once", async () => {
    script = [busy(90)];
    const { run, waits } = turn();
    expect((await run).ok).toBe(false);
    expect(waits).toEqual([]);
    expect(sent).toHaveLength(1);
  });

  it("a stop during the wait ends the turn as stopped", async () => {
    script = [busy(5)];
    const { run } = turn({ wait: async () => false });
    expect(await run).toMatchObject({ ok: false, error: STOPPED });
  });
});

describe("cancelling", () => {
  it("a stop while a tool runs keeps its late result out of the chat and the model", async () => {
    const signal = { stop: false };
    const slow = { name: "slow", title: "Жду", description: "", run: async () => { signal.stop = true; return { ok: true, pic: "data:image/png;base64,AA" }; } };
    script = [answer("", { calls: [toolCall("slow")] }), answer("не должно прийти")];
    const { run, events } = turn({ tools: [slow], signal });
    expect(await run).toMatchObject({ ok: false, error: STOPPED });
    expect(events).toEqual([{ role: "note", text: "Жду…", tool: "slow" }]);
    expect(sent).toHaveLength(1);
  });
});

describe("spend", () => {
  it("sums every call of a turn; a free Mirel call without named tokens keeps it free", async () => {
    spendBegin("c1");
    script = [
      answer("", { calls: [toolCall("list_tasks")], charged: 3, left: 97, tokens_in: 100, tokens_out: 20, tokens_charged: 0.5, token_rate_kopecks: 6 }),
      answer("Готово.", { charged: 2, left: 95, tokens_in: 150, tokens_out: 30, tokens_charged: 0.25 }),
    ];
    const { run } = turn({ model: tavon, baseUrl: "" });
    expect(await run).toEqual({ ok: true, charged: 5, use: { tokens: 180 } });
    expect(sent[0]).toMatchObject({ kind: "server", model: "gpt-tavon", base_url: "", model_id: "" });
    expect(spendTake()).toEqual({ kopecks: 5, tokens: 0.75, tokensIn: 250, tokensOut: 50, free: false });
    expect(spendTake()).toBeNull();

    spendBegin("c2");
    script = [answer("Привет.", { tokens_in: 10, tokens_out: 2 })];
    await turn({ model: mirel, baseUrl: "" }).run;
    expect(spendTake()).toEqual({ kopecks: 0, tokens: null, tokensIn: 10, tokensOut: 2, free: true });
  });
});

describe("withClaim", () => {
  it("settles once from the kept answer when the reply is lost, acknowledges it, and ignores a late reply", async () => {
    vi.useFakeTimers();
    let late: (v: unknown) => void = () => undefined;
    const outcome = vi.fn();
    const given: string[] = [];
    void withClaim((claim) => {
      given.push(claim);
      return new Promise((r) => { late = r; });
    }, "call-k").then(outcome, outcome);
    expect(given).toEqual(["call-k"]);
    await vi.advanceTimersByTimeAsync(4000);
    expect(calls.filter((c) => c.cmd === "job_peek")).toHaveLength(1);
    expect(outcome).not.toHaveBeenCalled();
    kept = { ok: answer("сохранённый") };
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toHaveBeenCalledWith(answer("сохранённый"));
    late(answer("поздний"));
    await vi.advanceTimersByTimeAsync(8000);
    expect(outcome).toHaveBeenCalledTimes(1);
    expect(calls.filter((c) => c.cmd === "job_peek")).toHaveLength(2);
    expect(calls.filter((c) => c.cmd === "job_ack")).toEqual([{ cmd: "job_ack", args: { key: "call-k" } }]);
  });

  it("a chat call with a job goes through its claim key", async () => {
    script = [answer("да")];
    await turn({ job: "chat:c9" }).run;
    expect(sent[0]).toMatchObject({ job: "chat:c9", claim: expect.stringMatching(/^call-[0-9a-z]+-[0-9a-z]+-[0-9a-z]{6}$/) });
    expect(calls.filter((c) => c.cmd === "job_ack")).toHaveLength(1);
  });
});

const { failureText } = await import("./send");

describe("what a failed cloud turn says in the chat", () => {
  // As the native side rejects: the service error's JSON text.
  const coded = (code: number, message: string) => JSON.stringify({ code, message, retry_after_seconds: 0 });

  it.each([
    ["the service out of reach", coded(0, "сервер недоступен: net:connect"), "Нет связи с облачным сервисом"],
    ["the answer broken off", coded(0, "связь оборвалась: net:other"), "Нет связи с облачным сервисом"],
    ["no account key", coded(401, "нет ключа учётной записи: войдите в учётную запись"), "Ключ аккаунта не введён"],
    ["a refused request", coded(400, "bad model"), "Попробуйте ещё раз или выберите другие настройки."],
    ["a local server's own words", "Сервер модели по адресу http://127.0.0.1:9 ответил 500.", "Сервер модели по адресу http://127.0.0.1:9 ответил 500."],
  ])("%s", async (_, fail, said) => {
    script = [{ fail }];
    const result = await turn({ model: tavon, baseUrl: "" }).run;
    expect(result.ok).toBe(false);
    expect(failureText(result.err)).toContain(said);
  });
});
