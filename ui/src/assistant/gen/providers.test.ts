import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The native side as these requests reach it: each test scripts the answer
// of a command; every call is kept.
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
let answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown> = async () => null;
vi.mock("../../core/bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    return answer(cmd, args);
  },
  listen: () => Promise.resolve(() => undefined),
  isAutomation: () => false,
}));
const quick = { ready: true, answer: async (_: { text: string }) => "" };
vi.mock("../quickRequests", () => ({
  quickReady: () => ({ ready: quick.ready, setup: null }),
  quickRequest: (a: { text: string }) => quick.answer(a),
}));

const cat = await import("./catalogue");
const gen = await import("./providers");

// A 1×1 PNG header of the given size, as a data address.
function png(width: number, height: number): string {
  const b = new Uint8Array(33);
  b.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, height);
  return btoa(String.fromCharCode(...b));
}

beforeEach(() => {
  calls.length = 0;
  answer = async () => null;
});
afterEach(() => vi.useRealTimers());

describe("sizes and shapes", () => {
  it.each([
    ["16:9", "1K", 1024, 576],
    ["21:9", "2K", 2048, 880],
    ["1:1", "2K", 2048, 2048],
    ["9:16", "1K", 576, 1024],
    ["nope", "2K", 2048, 2048],
    ["4:5", "bad", 1640, 2048],
  ])("%s at %s is %i × %i", (shape, size, w, h) => {
    expect(cat.pictureSize(shape, size)).toEqual({ width: w, height: h });
  });

  it.each([
    ["nano-banana", "nano-banana-2", "21:9", "1K", "21:9", "2K"],
    ["nano-banana", "nano-banana-pro", "21:9", "2K", "16:9", "2K"],
    ["recraft", "recraft-styles-pro-vector", "1:1", "1K", "1:1", "2K"],
    ["krea", "krea-large", "1:1", "2K", "1:1", "1K"],
    ["gpt-image", "unknown", "3:2", "1K", "3:2", "1K"],
  ])("%s %s asked %s %s gets %s %s", (family, variant, shape, size, wantShape, wantSize) => {
    const p = gen.pictureParams({ family, variant, shape, size });
    expect([p.shape, p.size]).toEqual([wantShape, wantSize]);
  });

  it.each([
    [{ w: 1920, h: 1080 }, 1360, 768],
    [{ w: 1, h: 1 }, 1024, 1024],
    [{ w: 0, h: 0 }, 1024, 1024],
  ])("the local size of %o is %i × %i", (box, w, h) => {
    expect(cat.localSize(box)).toEqual({ width: w, height: h });
  });

  it.each([
    [{ count: 12 }, 8],
    [{ count: 0 }, 1],
    [{ count: 3.7 }, 3],
    [{ count: -2 }, 1],
    [{}, 1],
  ])("count of %o is %i", (opts, n) => {
    expect(gen.effectiveOptions({}, opts).count).toBe(n);
  });

  it.each([
    [100, 256],
    [5000, 2048],
    [1001, 1000],
    [1004, 1008],
    [0, 1024],
  ])("a local side asked %i is %i", (side, want) => {
    const d = { width: 1024, height: 1024 };
    expect(gen.effectiveOptions(d, { width: side, height: side })).toMatchObject({ width: want, height: want });
  });

  it("server options: a variant's shape and size validated, quality only where the family has levels", () => {
    const banana = gen.defaults(gen.providerById("cloud-nano-banana")!, "generate");
    expect(gen.effectiveOptions(banana, { variant: "nano-banana-pro", shape: "21:9", size: "1K", quality: "high" })).toMatchObject({
      variant: "nano-banana-pro",
      shape: "16:9",
      size: "2K",
      quality: "",
      width: 2048,
      height: 1152,
    });
    const gpt = gen.defaults(gen.providerById("cloud-gpt-image")!, "generate");
    expect(gen.effectiveOptions(gpt, { quality: "max", size: "1K", shape: "1:1" })).toMatchObject({ quality: "max", width: 1024, height: 1024 });
    expect(gen.effectiveOptions(gpt, { quality: "ultra" }).quality).toBe("medium");
  });

  it("an expand box picks the nearest allowed shape", () => {
    const d = gen.defaults(gen.providerById("cloud-nano-banana")!, "expand", { w: 2400, h: 1000 });
    expect(d.shape).toBe("21:9");
    const local = gen.defaults(gen.providerById("qwen-edit")!, "expand", { w: 1920, h: 1080 });
    expect(local).toMatchObject({ width: 1360, height: 768, steps: 35, guidance: 4 });
  });
});

describe("providers", () => {
  it("aliases and the tasks they serve", () => {
    expect(gen.providerById("nano-banana-pro")?.id).toBe("cloud-nano-banana");
    expect(gen.providerById("gpt-image")?.id).toBe("cloud-gpt-image");
    expect(gen.providerById("nothing")).toBeNull();
    const ids = gen.providersFor("generate").map((p) => p.id);
    expect(ids).toContain("z-image-turbo");
    expect(ids).not.toContain("qwen-image");
    expect(gen.PROVIDERS).toHaveLength(16);
  });

  it.each([
    ["fill", [], [], ""],
    ["fill", ["qwen-edit-inpaint"], ["qwen-edit"], "qwen-edit"],
    ["generate", [], ["cloud-gpt-image"], "cloud-gpt-image"],
    ["generate", ["z-image-turbo"], ["z-image-turbo", "cloud-gpt-image"], "z-image-turbo"],
  ])("%s with %o installed", (task, installed, has, picked) => {
    const list = gen.availableProviders(task, new Set(installed));
    for (const id of has) expect(list.map((p) => p.id)).toContain(id);
    expect(gen.pickProvider(list, "cloud-veo")).toBe(picked);
  });

  it("keeps the current provider when it is offered", () => {
    const list = gen.availableProviders("generate", new Set(["z-image-turbo"]));
    expect(gen.pickProvider(list, "cloud-flux")).toBe("cloud-flux");
  });

  it("installed models are those models_status calls ready; a failure is none", async () => {
    answer = async () => [{ id: "z-image-turbo", state: "ready" }, { id: "qwen-edit-inpaint", state: "downloading" }];
    expect([...(await gen.installedGenModels()).installed]).toEqual(["z-image-turbo"]);
    answer = async () => Promise.reject(new Error("down"));
    expect((await gen.installedGenModels()).installed.size).toBe(0);
  });

  it("quote requests clamp references to the family's maximum", () => {
    expect(gen.pictureQuoteRequest({ family: "flux", variant: "flux-max", references: 20 })).toEqual({
      model: "flux-max",
      quality: "",
      size: "2K",
      shape: "16:9",
      references: 8,
    });
    expect(gen.pictureParams({ family: "gpt-image", prompt: "p", references: Array.from({ length: 12 }, (_, i) => `r${i}`) }).references).toHaveLength(10);
  });
});

describe("quotes", () => {
  it("asks 250 ms after the last change, once per key, and drops an answer whose key moved on", async () => {
    vi.useFakeTimers();
    const asked: string[] = [];
    let release: ((v: number) => void) | null = null;
    const d = gen.quoteDebouncer<number>((key) => {
      asked.push(key);
      return key === "slow" ? new Promise((ok) => (release = ok)) : Promise.resolve(key.length);
    });
    const got: [string, number | null][] = [];
    d.want("a", (q) => got.push(["a", q]));
    await vi.advanceTimersByTimeAsync(200);
    d.want("abc", (q) => got.push(["abc", q]));
    await vi.advanceTimersByTimeAsync(249);
    expect(asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked).toEqual(["abc"]);
    expect(got).toEqual([["abc", 3]]);
    d.want("slow", (q) => got.push(["slow", q]));
    await vi.advanceTimersByTimeAsync(250);
    d.want("abc", (q) => got.push(["abc again", q]));
    release!(99);
    await vi.advanceTimersByTimeAsync(0);
    expect(got).toEqual([["abc", 3], ["abc again", 3]]);
    expect(asked).toEqual(["abc", "slow"]);
  });
});

describe("runs of the canvas", () => {
  const node = (id: string, inputs: string[] = [], more: object = {}) => ({ id, kind: "model", inputs, ...more });

  it.each([
    ["a chain", [node("a"), node("b", ["a"]), node("c", ["b"])], ["c", "b", "a"], [["a"], ["b"], ["c"]]],
    ["through an unselected node", [node("a"), node("x", ["a"]), node("b", ["x"])], ["a", "b"], [["a"], ["b"]]],
    ["independent", [node("a"), node("b")], ["a", "b"], [["a", "b"]]],
    ["a cycle", [node("a", ["b"]), node("b", ["a"]), node("c")], ["a", "b", "c"], [["c"], ["a", "b"]]],
  ])("waves of %s", (_name, nodes, ids, waves) => {
    expect(gen.batchWaves(nodes, ids)).toEqual(waves);
  });

  it("the batch is the selected runnable generation nodes, the pressed one first", () => {
    const nodes = [node("a"), node("b", [], { disabled: true }), node("c", [], { kind: "note" }), node("d"), node("e")];
    expect(gen.batchOf(nodes, ["a", "d"], "e")).toEqual(["e"]);
    expect(gen.batchOf(nodes, ["a", "b", "c", "d"], "d")).toEqual(["a", "d"]);
    expect(gen.batchOf(nodes, ["a", "d"], "a", (id) => id === "d")).toEqual(["a"]);
  });

  it.each([
    [[{ tokens: 5, known: true }, { tokens: 7, known: true }], 10, { ok: false, total: 12, unknown: 0, short: 2 }],
    [[{ tokens: 5, known: true }, { tokens: 0, known: false }], 10, { ok: true, total: 5, unknown: 1, short: 0 }],
    [[{ tokens: 50, known: true }], null, { ok: true, total: 50, unknown: 0, short: 0 }],
    [[{ tokens: 10, known: true }], 10, { ok: true, total: 10, unknown: 0, short: 0 }],
  ])("budget of %o against %o", (prices, balance, want) => {
    expect(gen.budgetCheck(prices, balance)).toEqual(want);
  });

  it("a picture node's price is the quote times its count; a failed quote is unknown", async () => {
    answer = async (cmd) => (cmd === "agg_price" ? { priced: true, tokens: 1.5, token_rate_kopecks: 4, price_kopecks: 6, reason: "" } : null);
    expect(await gen.nodePrice({ id: "n", provider: "cloud-gpt-image", opts: { count: 3 } })).toEqual({ tokens: 4.5, known: true });
    expect(await gen.nodePrice({ id: "n", provider: "z-image-turbo" })).toEqual({ tokens: 0, known: true });
    answer = async () => Promise.reject({ code: 0, message: "net" });
    expect(await gen.nodePrice({ id: "n", provider: "cloud-flux" })).toEqual({ tokens: 0, known: false });
  });

  it.each([
    ["a speech node prices its text with its own model", "cloud-speech", { audioModel: "voice-hd" }, { model: "voice-hd", characters: 5 }],
    ["an old transcription id reads as the new one, not priced by characters", "cloud-transcribe", { audioModel: "asr-quality" }, { model: "asr", characters: 0 }],
  ])("%s", async (_name, provider, opts, req) => {
    const asked: unknown[] = [];
    answer = async (cmd, args) => (cmd === "agg_audio_price" ? (asked.push(args.req), { priced: true, tokens: 2 }) : null);
    expect(await gen.nodePrice({ id: "n", provider, opts, text: "слово" })).toEqual({ tokens: 2, known: true });
    expect(asked).toEqual([req]);
  });
});

describe("video start", () => {
  it("tries three times 3 s apart on network failures, at once on a refusal", async () => {
    vi.useFakeTimers();
    answer = async () => Promise.reject({ code: 503, message: "busy" });
    const run = gen.startVideo({ idempotencyKey: "k", model: "veo-fast", params: {} });
    const seen = run.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(3000);
    expect(calls).toHaveLength(3);
    expect(await seen).toMatchObject({ code: 503, message: "busy" });
    expect(calls.every((c) => (c.args.req as { idempotency_key: string }).idempotency_key === "k")).toBe(true);

    calls.length = 0;
    answer = async () => Promise.reject({ code: 402, message: "мало токенов" });
    await expect(gen.startVideo({ idempotencyKey: "k2", model: "veo-fast", params: {} })).rejects.toMatchObject({ code: 402 });
    expect(calls).toHaveLength(1);
  });

  it("answers the job after a failed first try", async () => {
    vi.useFakeTimers();
    let n = 0;
    answer = async () => (++n === 1 ? Promise.reject({ code: 0, message: "net" }) : { job_id: "j1", status: "", reserved_tokens: 30 });
    const run = gen.startVideo({ idempotencyKey: "k", model: "kling-pro", params: {} });
    await vi.advanceTimersByTimeAsync(3000);
    expect(await run).toEqual({ jobId: "j1", status: "pending", reservedTokens: 30 });
  });
});

describe("a cloud picture run", () => {
  it("with one of three pictures failing reports that one and keeps the rest", async () => {
    let n = 0;
    answer = async (cmd, args) => {
      if (cmd === "job_pending") return [];
      if (cmd !== "agg_generate") return null;
      n += 1;
      if (n === 2) return Promise.reject({ code: 422, message: "отказ модерации" });
      const req = args.req as Record<string, unknown>;
      return { result: { data: [{ b64_json: png(1024, 576) }] }, credits_charged: 4, credits_left: 100 - n, tokens_charged: 1, tokens_in: 0, tokens_out: 0, token_rate_kopecks: 4, job: req.job };
    };
    const out = await gen.runGeneration({ providerId: "gpt-image", task: "generate", prompt: " a cat ", job: "gen:n1", opts: { count: 3, size: "1K" } });
    expect(out.urls).toHaveLength(2);
    expect(out).toMatchObject({ width: 1024, height: 576, charged: 8, tokens: 2, feather: true });
    expect(out.failed).toMatchObject({ n: 1, of: 3 });
    const sent = calls.filter((c) => c.cmd === "agg_generate").map((c) => c.args.req as Record<string, unknown>);
    expect(sent.map((r) => r.job)).toEqual(["gen:n1#0", "gen:n1#1", "gen:n1#2"]);
    expect(new Set(sent.map((r) => r.idempotency_key)).size).toBe(3);
    expect(sent[0]!.params).toEqual({ prompt: "a cat", shape: "16:9", size: "1K", quality: "medium" });
  });

  it("every picture failing raises the first failure; an empty answer is acknowledged and raised", async () => {
    answer = async (cmd) => (cmd === "agg_generate" ? Promise.reject({ code: 402, message: "мало токенов" }) : cmd === "job_pending" ? [] : null);
    await expect(gen.runGeneration({ providerId: "cloud-flux", task: "generate", prompt: "x" })).rejects.toMatchObject({ code: 402 });
    answer = async (cmd) => (cmd === "agg_generate" ? { result: { data: [] }, credits_charged: 0, credits_left: 5 } : cmd === "job_pending" ? [] : null);
    await expect(gen.runGeneration({ providerId: "cloud-flux", task: "generate", prompt: "x" })).rejects.toThrow("сервис вернул пустой ответ");
    expect(calls.some((c) => c.cmd === "job_ack")).toBe(true);
  });

  it("taking up an earlier action claims exactly its waiting job and starts none anew", async () => {
    const paid = await import("../paid");
    answer = async (cmd, args) => {
      if (cmd === "job_pending") return [{ key: "old-1", job: "gen:n1#1", kind: "agg", page: "earlier", done: false, started_ms: 5 }];
      if (cmd === "job_claim" && args.key === "old-1") return { result: { data: [{ b64_json: png(1024, 1024) }] }, credits_charged: 4, credits_left: 1 };
      return null;
    };
    const earlier = await paid.earlierGeneration("gen:n1#1");
    const out = await gen.runGeneration({ providerId: "gpt-image", task: "generate", prompt: "x", job: "gen:n1", opts: { count: 3 }, resume: [earlier!] });
    expect(out.keys).toEqual(["old-1"]);
    expect(calls.filter((c) => c.cmd === "agg_generate")).toEqual([]);
    expect(calls.filter((c) => c.cmd === "job_claim").map((c) => c.args.key)).toEqual(["old-1"]);
  });

  it("an unknown provider is refused before any call", async () => {
    await expect(gen.runGeneration({ providerId: "dall-e", task: "generate", prompt: "x" })).rejects.toThrow("неизвестный провайдер генерации");
    expect(calls.filter((c) => c.cmd !== "log_action")).toEqual([]);
  });
});

describe("a local picture run", () => {
  it("stops the answer engine this program started and sends the clamped request", async () => {
    answer = async (cmd) => {
      if (cmd === "llama_status") return { running: true, ours: true };
      if (cmd === "gen_image") return { image: png(1360, 768), images: [], width: 1360, height: 768 };
      return null;
    };
    const out = await gen.runGeneration({ providerId: "z-image-turbo", task: "generate", prompt: "cat", box: { w: 1920, h: 1080 }, seed: 7.9, opts: { count: 20 } });
    const cmds = calls.map((c) => c.cmd).filter((c) => c !== "log_action");
    expect(cmds).toEqual(["llama_status", "llama_stop", "gen_image"]);
    const req = calls.find((c) => c.cmd === "gen_image")!.args.req as Record<string, unknown>;
    expect(req).toMatchObject({ provider: "z-image-turbo", model_id: "z-image-turbo", width: 1360, height: 768, steps: 8, guidance: 1, seed: 7, count: 8, base_png: null });
    expect(out.url.startsWith("data:image/png;base64,")).toBe(true);
    expect(out.keys).toEqual([req.run_id]);
  });
});

describe("prompt improvement", () => {
  it.each([
    ["keeps every tag", "кот @Image1 рядом с @Зонтик и снова @image1", (t: string) => `a cat ${t.match(/\{\{REF\d\}\}/g)!.join(" and ")}`, "a cat @Image1 and @Зонтик and @Image1", [], []],
    ["reports a lost tag", "кот @Image1 и %Стиль", () => "a cat {{ REF1 }}", "a cat @Image1", ["%Стиль"], []],
    ["reports a duplicated tag", "кот @Image1", () => "{{REF1}} cat {{ref1}}", "@Image1 cat @Image1", [], ["@Image1"]],
  ])("%s", async (_n, text, reply, want, lost, dup) => {
    quick.answer = async (a) => reply(a.text);
    expect(await gen.enhancePrompt(text, "z-image-turbo")).toEqual({ text: want, ok: true, note: "", lost, dup });
  });

  it("a text already holding the stem gets a longer one", () => {
    expect(gen.protectTags("{{REF1}} @Image1").text).toBe("{{REF1}} {{REFX1}}");
  });

  it("never fails the caller", async () => {
    quick.answer = async () => "   ";
    expect(await gen.enhancePrompt("cat", "cloud-gpt-image")).toEqual({ text: "cat", ok: false, note: "модель ответила пустым" });
    quick.answer = async () => Promise.reject(new Error("x".repeat(300)));
    const r = await gen.enhancePrompt("cat", "cloud-gpt-image");
    expect([r.text, r.ok, r.note.length]).toEqual(["cat", false, 160]);
    quick.ready = false;
    expect((await gen.enhancePrompt("cat", "")).note).toBe("ассистент не настроен: ни модели, ни ключа");
    quick.ready = true;
  });

  it("the system text asks English of a local model and the request's language of a cloud one", () => {
    expect(gen.enhanceSystem(gen.providerById("z-image-turbo"))).toContain("ПО-АНГЛИЙСКИ");
    const cloud = gen.enhanceSystem(gen.providerById("cloud-gpt-image"));
    expect(cloud).toContain("«GPT Image»");
    expect(cloud).toContain("Модель облачная и разговорная");
    expect(cloud).toContain("Язык ответа — язык запроса");
  });
});
