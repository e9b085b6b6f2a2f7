import { afterEach, describe, expect, it, vi } from "vitest";
import { resetGenProgress } from "../../assistant/gen/progress";
import { t } from "../../core/texts";
import type { CanvasItem } from "../model/types";
import { listCatalogue } from "../nodes/catalogue";
import { indexOf } from "../nodes/inputs";
import { MAX_RESULTS, resultsOf, type GenResult } from "../nodes/node";
import { askedCount, callCounts } from "./calls";
import { composePrompt, upstreamChain } from "./chain";
import type { GenAnswer, GenCall, ProviderInfo, RunBoard, RunClient } from "./deps";
import { runBatch } from "./batch";
import { enhanceFingerprint, enhanceSource, enhanceTarget } from "./enhance";
import { resultItem } from "./placeResult";
import { jobCardView } from "./jobCard";
import { pollCandidates, videoParams, videoPoll, videoSettings, type VideoJob } from "./video";
import { drawScale, readsAsFile } from "./references";
import { registry } from "./registry";
import { BOX, runNode } from "./runNode";
import { resultSignature } from "./signature";
import { runState } from "./state";
import { retries, RETRY_DELAYS_MS } from "./retries";

const gen = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ id, type: "gen", kind, x: 0, y: 0, w: 200, h: 100, text: "", provider: "", opts: null, inputs: [], ...extra });
const result = (id: string, extra: Partial<GenResult> = {}): GenResult => ({ id, src: `library://${id}`, ...extra });

const PROVIDERS: Record<string, ProviderInfo> = {
  cloud: { id: "cloud", label: "Cloud", kind: "server", api: "agg" },
  vid: { id: "vid", label: "Video", kind: "server", api: "vid" },
  tts: { id: "tts", label: "Voice", kind: "server", api: "aud" },
  asr: { id: "asr", label: "Transcribe", kind: "server", api: "aud" },
  local: { id: "local", label: "Local", kind: "local", api: "" },
  other: { id: "other", label: "Other", kind: "server", api: "" },
};
const cat = listCatalogue([
  { id: "cloud", label: "Cloud", api: "agg", maxRefs: 4 },
  { id: "vid", label: "Video", api: "vid", maxRefs: 3, gives: "video" },
  { id: "tts", label: "Voice", api: "aud", gives: "audio" },
  { id: "asr", label: "Transcribe", api: "aud", takes: "audio", gives: "text" },
  { id: "local", label: "Local" },
  { id: "other", label: "Other" },
]);

describe("upstream chain and prompt", () => {
  // P1 → E → M1 → M2 ← P2; E also feeds M2; M0 has a result and is fed by X; M3 is muted.
  const items = [
    gen("P1", "prompt", { text: "  кот  " }),
    gen("E", "enhance", { text: "рыжий кот", inputs: ["P1"] }),
    gen("M1", "model", { provider: "local", inputs: ["E"] }),
    gen("X", "model", { provider: "local" }),
    gen("M0", "model", { provider: "local", inputs: ["X"], results: [result("r0")] }),
    gen("M3", "model", { provider: "local", mute: true, inputs: ["X"] }),
    gen("P2", "prompt", { text: "" }),
    gen("M2", "model", { provider: "cloud", text: "в шляпе", inputs: ["M1", "E", "M0", "P2", "M3"] }),
  ];
  const index = indexOf(items);

  it.each([
    ["the enhancer comes before the model it feeds, each once", "M2", ["E", "M1"]],
    ["a model's own chain", "M1", ["E"]],
    ["a prompt needs nothing", "P1", []],
  ])("%s", (_name, root, chain) => {
    expect(upstreamChain(index, root)).toEqual(chain);
  });

  it("joins the text inputs in input order, then the node's own text, skipping empty ones", () => {
    expect(composePrompt(index.get("M2")!, index)).toBe("рыжий кот\n\nв шляпе");
    expect(composePrompt(index.get("M2")!, index, new Map([["E", " огромный рыжий кот "]]))).toBe("огромный рыжий кот\n\nв шляпе");
    expect(composePrompt(index.get("M1")!, index)).toBe("рыжий кот");
  });
});

describe("call counts", () => {
  it.each([
    ["cloud pictures take the count in one call", PROVIDERS.cloud!, { count: 3 }, [3]],
    ["local engines take it in one call", PROVIDERS.local!, { count: 3 }, [3]],
    ["another provider is called once per picture", PROVIDERS.other!, { count: 3 }, [1, 1, 1]],
    ["missing count", PROVIDERS.other!, null, [1]],
    ["below one", PROVIDERS.cloud!, { count: 0 }, [1]],
    ["above eight, cut", PROVIDERS.cloud!, { count: 9.7 }, [8]],
    ["not a number", PROVIDERS.cloud!, { count: "3" }, [1]],
  ])("%s", (_name, provider, opts, counts) => {
    expect(callCounts(provider, opts)).toEqual(counts);
    expect(askedCount(opts)).toBe(counts.reduce((a, b) => a + b, 0));
  });
});

describe("result signature", () => {
  const reference = (s: string): string => {
    let h = 5381n;
    for (let i = 0; i < s.length; i++) h = ((h * 33n) ^ BigInt(s.charCodeAt(i))) & 0xffffffffn;
    return `${s.length.toString(36)}-${h.toString(36)}`;
  };
  const long = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  it.each([
    ["the payload after the first comma", "data:image/png;base64,a", "1-3t1g"],
    ["an address without a comma as a whole", "a", "1-3t1g"],
    ["a comma in the payload stays", "x,a,b", `3-${reference("a,b").split("-")[1]}`],
    ["a long payload wraps at 32 bits", `data:image/png;base64,${long}`, reference(long)],
    ["an empty payload has none", "data:image/png;base64,", ""],
    ["an empty address has none", "", ""],
  ])("%s", (_name, url, sig) => {
    expect(resultSignature(url)).toBe(sig);
  });
});

describe("references", () => {
  it.each([
    ["a plain picture", { id: "a", type: "img", src: "library://a", w: 100, h: 100 }, true],
    ["a turned picture", { id: "a", type: "img", src: "library://a", rot: 10 }, false],
    ["a flipped picture", { id: "a", type: "img", src: "library://a", flip: -1 }, false],
    ["a half-transparent picture", { id: "a", type: "img", src: "library://a", opacity: 0.5 }, false],
    ["a masked picture", { id: "a", type: "img", src: "library://a", masks: [{ id: "m" }] }, false],
    ["a frame", { id: "f", type: "frame", w: 100, h: 100 }, false],
    ["a node's result", gen("n", "model"), true],
  ])("%s reads as its file: %s", (_name, item, file) => {
    expect(readsAsFile(item as CanvasItem)).toBe(file);
  });

  it.each([
    [{ w: 500, h: 300 }, 2],
    [{ w: 4096, h: 100 }, 1],
    [{ w: 1000, h: 8192 }, 0.5],
  ])("a board item %o is drawn at %s", (box, scale) => {
    expect(drawScale({ id: "x", type: "frame", ...box })).toBe(scale);
  });
});

// ---- the run

class Board implements RunBoard {
  items_: CanvasItem[];
  patches: { id: string; patch: Partial<CanvasItem> }[] = [];
  projectId: string | null = "proj";
  constructor(items: CanvasItem[]) {
    this.items_ = items;
  }
  items = () => this.items_;
  readOnly = () => false;
  patch = (id: string, patch: Partial<CanvasItem>) => {
    this.patches.push({ id, patch });
    this.items_ = this.items_.map((i) => (i.id === id ? { ...i, ...patch } : i));
  };
  node = (id: string) => this.items_.find((i) => i.id === id)!;
  add = (item: CanvasItem) => void (this.items_ = [...this.items_, item]);
  textColour = () => "#ffffff";
}

interface Fake extends RunClient {
  calls: GenCall[];
  installedUpscalers: string[];
  upscaled: [string, string, number][];
  enhanced: string[];
  said: { text: string; ok: boolean }[];
  kept: string[];
  acked: string[];
  attempts: (string | null)[];
  /** The user declines the paid service's offer. */
  declines: boolean;
  consents: number;
  /** Answers of the video start in order: an error code to throw, or a job id. */
  starts: (number | string)[];
  startKeys: string[];
  statuses: (string | number)[];
  fetched: string[];
  /** The answer of the next sound job, or an error code to throw. */
  audio: { audio?: string; text?: string; seconds?: number; tokens?: number | null } | number;
  audioCalls: { idempotencyKey: string; kind: string; model: string; params: Record<string, unknown>; audioRef: string }[];
  times: () => Record<string, number[]>;
}

const pic = (n: number): string => `data:image/png;base64,PIC${n}`;

function fakeClient(answer: (call: GenCall, n: number) => Promise<GenAnswer> | GenAnswer): Fake {
  let clock = 0;
  let ids = 0;
  let attemptN = 0;
  const times: Record<string, number[]> = {};
  const c: Fake = {
    calls: [],
    installedUpscalers: ["esrgan-fast"],
    upscaled: [],
    enhanced: [],
    said: [],
    kept: [],
    acked: [],
    attempts: [],
    declines: false,
    consents: 0,
    provider: (id) => PROVIDERS[id] ?? null,
    starts: [],
    startKeys: [],
    statuses: [],
    fetched: [],
    videoFamily: (id) => (id === "vid" ? { variants: ["v-fast", "v-pro"], sound: true, maxRefs: 3 } : null),
    async startVideo(req) {
      c.startKeys.push(req.idempotencyKey);
      c.calls.push({ providerId: "vid", task: "generate", prompt: String(req.params.prompt), box: BOX, refs: (req.params.references as string[]) ?? [], opts: req.params, job: req.model, seed: -1, count: 1, attempt: null, onRetry: () => undefined });
      const next = c.starts.shift() ?? "job-1";
      if (typeof next === "number") throw Object.assign(new Error(`http ${next}`), { code: next });
      return { jobId: next, status: "queued", reservedTokens: 40 };
    },
    async videoStatus() {
      clock += 5000;
      const next = c.statuses.shift() ?? "running";
      if (typeof next === "number") throw Object.assign(new Error(`http ${next}`), { code: next });
      return { status: next, reservedTokens: 0, chargedTokens: next === "completed" ? 30 : null, message: "" };
    },
    async fetchVideo(jobId) {
      c.fetched.push(jobId);
      if (c.fetched.length === 1 && c.statuses.includes("fetch-fails")) throw new Error("gone");
      return `local-media://${jobId}.mp4`;
    },
    keepFile: async (stored) => ({ ref: `library://${stored.slice(14)}`, path: `/media/${stored.slice(14)}`, v: "1" }),
    videoMeta: async () => ({ w: 1280, h: 720, dur: 5 }),
    audio: { audio: "local-media://voice.mp3", tokens: 2 },
    audioCalls: [],
    audioKind: (id) =>
      id === "tts" ? { id: "speech", label: "Озвучка", takes: "text", models: ["voice-turbo", "voice-hd"] } : id === "asr" ? { id: "transcribe", label: "Расшифровка", takes: "audio", models: ["asr", "asr-cheap"] } : null,
    async runAudio(req) {
      c.audioCalls.push(req);
      if (typeof c.audio === "number") throw Object.assign(new Error(`http ${c.audio}`), { code: c.audio });
      return { audio: c.audio.audio ?? "", text: c.audio.text ?? "", seconds: c.audio.seconds ?? 0, tokens: c.audio.tokens ?? null };
    },
    filePath: async (ref) => `/disk/${ref.slice(ref.indexOf("//") + 2)}`,
    async consent() {
      c.consents += 1;
      if (c.declines) throw Object.assign(new Error("legal:offer"), { code: 451 });
    },
    timeKey: (id, opts) => `${id}@${String(opts.count ?? 1)}`,
    async generate(call) {
      c.calls.push(call);
      clock += 1500;
      return answer(call, c.calls.length);
    },
    attempt(key) {
      c.attempts.push(key);
      return { key: key ?? `att-${++attemptN}`, t0: clock };
    },
    async keep(url) {
      c.kept.push(url);
      return { ref: `library://${url.slice(-4)}`, path: `/media/${url.slice(-4)}.png`, v: "1" };
    },
    async ack(key) {
      c.acked.push(key);
    },
    abort: async () => undefined,
    classify: (e) => {
      const code = (e as { code?: number }).code ?? 0;
      const server = code === 0 || code >= 500;
      return { kind: server ? "server" : code === 402 ? "credits" : "other", text: `класс ${code}`, retry: server, code };
    },
    elements: () => [],
    elementSrc: (id) => `library://${id}`,
    route: (ask) => ({ text: ask.text, going: [], overflow: [], conflicts: [] }),
    routeMessage: () => "",
    upscaler: async (preferred) => (c.installedUpscalers.includes(preferred) ? preferred : (c.installedUpscalers[0] ?? "")),
    async upscale(modelId, png, factor) {
      c.upscaled.push([modelId, png, factor]);
      return { src: "local-media://big.png", w: 64 * factor, h: 32 * factor, on: "CPU" };
    },
    async enhance(source) {
      c.enhanced.push(source);
      return { text: `${source}, подробно`, ok: true, note: "" };
    },
    assistantModel: () => "qwen",
    enhanceBusy: () => undefined,
    times: () => times,
    addTime: (key, ms) => void (times[key] = [...(times[key] ?? []), ms]),
    say: (text, ok) => void c.said.push({ text, ok: ok === true }),
    warnConsole: () => undefined,
    localBegin: () => undefined,
    localEnd: () => undefined,
    lost: () => undefined,
    now: () => clock,
    frame: async () => undefined,
    newId: () => `id${++ids}`,
    reader: { file: async (src) => `data:image/png;base64,${src}`, draw: async () => "data:image/png;base64,drawn" },
  };
  return c;
}

let answers = 0;
const answerWith = (urls: string[], extra: Partial<GenAnswer> = {}): GenAnswer => {
  answers += 1;
  return { urls, keys: urls.map((_, i) => `key${answers}.${i}`), width: 1024, height: 1024, ...extra };
};
const withPrompt = (model: CanvasItem, rest: CanvasItem[] = []): CanvasItem[] => [gen("P", "prompt", { text: "кот" }), { ...model, inputs: ["P", ...((model.inputs as string[]) ?? [])] }, ...rest];
const run = (board: Board, client: RunClient, id = "M") => runNode({ board, client, cat }, id);
const texts = (c: Fake) => c.said.map((s) => s.text);
const said = (c: Fake) => c.said;

afterEach(() => {
  resetGenProgress();
  retries.clearAll();
  answers = 0;
});

describe("a picture run", () => {
  it("asks a cloud model once for three pictures, files them and lets their keys go only after keeping", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "cloud", opts: { count: 3 } })));
    const client = fakeClient(() => answerWith([pic(1), pic(2), pic(3)], { tokens: 6, charged: 600 }));
    await run(board, client);
    expect(client.calls.map((c) => [c.count, c.job, c.task, c.seed, c.box])).toEqual([[3, "gen:M", "generate", -1, { w: 1024, h: 1024 }]]);
    expect(client.calls[0]!.prompt).toBe("кот");
    const results = resultsOf(board.node("M"));
    expect(results.map((r) => [r.src, r.key, r.sig])).toEqual([
      ["library://PIC1", "key1.0", resultSignature(pic(1))],
      ["library://PIC2", "key1.1", resultSignature(pic(2))],
      ["library://PIC3", "key1.2", resultSignature(pic(3))],
    ]);
    expect(results[0]!.url).toBeUndefined();
    expect(client.acked).toEqual(["key1.0", "key1.1", "key1.2"]);
    // The attempt's key is on the node while the run lasts and gone once pictures came.
    expect(board.patches.find((p) => "attemptKey" in p.patch)!.patch.attemptKey).toBe("att-1");
    expect(board.node("M").attemptKey).toBeNull();
    expect(client.times()).toEqual({ "cloud@3": [1500] });
    expect(texts(client)).toEqual([t("credits.spent", { v0: "6 QNT" })]);
    expect(registry.list()).toEqual([]);
  });

  it("calls another provider once per picture under numbered sub-jobs and reports the part that failed", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "other", opts: { count: 3 } })));
    const client = fakeClient((_call, n) => (n === 2 ? Promise.reject(Object.assign(new Error("упало"), { code: 500 })) : answerWith([pic(n)])));
    await run(board, client);
    expect(client.calls.map((c) => [c.count, c.job])).toEqual([
      [1, "gen:M#0"],
      [1, "gen:M#1"],
      [1, "gen:M#2"],
    ]);
    expect(resultsOf(board.node("M"))).toHaveLength(2);
    expect(texts(client)).toEqual([t("gen.partial_done", { v0: 2, v1: 3, v2: "класс 500" })]);
  });

  it("says when fewer pictures came than were asked for", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "local", opts: { count: 4 } })));
    const client = fakeClient(() => answerWith([pic(1), pic(2)]));
    await run(board, client);
    expect(texts(client)).toEqual([t("gen.short_of_memory", { v0: 4, v1: 2 })]);
  });

  it("files a repeated picture and says the service gave it again", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "cloud", results: [result("old", { sig: resultSignature(pic(7)), key: "k-old" })] })));
    const client = fakeClient(() => answerWith([pic(7)], { tokens: 2 }));
    await run(board, client);
    expect(resultsOf(board.node("M"))).toHaveLength(2);
    expect(texts(client)).toEqual([`${t("credits.spent", { v0: "2 QNT" })} ${t("gen.same_again")}`]);

    // A second run of the same node is filed as well; without a charge only the repeat is told.
    const free = fakeClient(() => answerWith([pic(7)]));
    await run(board, free);
    expect(resultsOf(board.node("M"))).toHaveLength(3);
    expect(texts(free)).toEqual([t("gen.same_again")]);
  });

  it("keeps the newest results when the history is full", async () => {
    const full = Array.from({ length: MAX_RESULTS }, (_, i) => result(`r${i}`, { key: `k${i}` }));
    const board = new Board(withPrompt(gen("M", "model", { provider: "local", results: full })));
    await run(board, fakeClient(() => answerWith([pic(1)], { keys: ["fresh"] })));
    const results = resultsOf(board.node("M"));
    expect(results).toHaveLength(MAX_RESULTS);
    expect(results[0]!.id).toBe("r1");
    expect(results[MAX_RESULTS - 1]!.key).toBe("fresh");
    expect(board.node("M").pick).toBe(MAX_RESULTS - 1);
  });

  it("keeps an answer that lands after a stop in the library only", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "cloud" })));
    let release!: () => void;
    const client = fakeClient(() => new Promise<GenAnswer>((ok) => (release = () => ok(answerWith([pic(1)])))));
    const running = run(board, client);
    await new Promise((r) => setTimeout(r, 0));
    expect(registry.list()).toEqual(["M"]);
    await registry.stop("M");
    release();
    await running;
    expect(client.kept).toEqual([pic(1)]);
    expect(resultsOf(board.node("M"))).toEqual([]);
    expect(client.acked).toEqual(["key1.0"]);
    expect(texts(client)).toEqual([`${t("gen.cancelled_n", { v0: 0 })} ${t("gen.saved_to_library", { v0: 1 })}`]);
  });

  it.each([
    ["a board without a project", (b: Board) => void (b.projectId = null), t("cv.no_project")],
    ["an empty prompt", (b: Board) => void (b.items_ = [gen("M", "model", { provider: "local", text: "  " })]), t("cv.empty_prompt")],
  ])("stops before any call for %s", async (_name, spoil, error) => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "local" })));
    spoil(board);
    const client = fakeClient(() => answerWith([pic(1)]));
    await run(board, client);
    expect(client.calls).toEqual([]);
    expect(runState.of("M").error).toBe(error);
  });

  it.each([
    ["a lost connection keeps the key for the next run", 0, "att-1"],
    ["a server failure keeps it", 503, "att-1"],
    ["a refusal clears it", 400, null],
  ])("%s", async (_name, code, kept) => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "cloud" })));
    const client = fakeClient(() => Promise.reject(Object.assign(new Error("нет"), { code })));
    await run(board, client);
    expect(board.node("M").attemptKey).toBe(kept);
    expect(runState.of("M").error).toBe(`класс ${code}`);
    await run(board, client);
    expect(client.attempts).toEqual([null, kept]);
    expect(client.calls.map((c) => c.attempt?.key)).toEqual(["att-1", kept ?? "att-2"]);
  });

  it("marks a node whose account ran out of tokens", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "cloud" })));
    await run(board, fakeClient(() => Promise.reject(Object.assign(new Error("402"), { code: 402 }))));
    expect(runState.of("M")).toMatchObject({ credits: true, error: "класс 402" });
  });

  it("runs an upstream model without a result first and sends its picture as a reference", async () => {
    const items = [
      gen("P", "prompt", { text: "кот" }),
      gen("U", "model", { provider: "local", inputs: ["P"] }),
      gen("M", "model", { provider: "cloud", inputs: ["P", "U"] }),
    ];
    const board = new Board(items);
    const client = fakeClient((call) => answerWith([call.providerId === "local" ? pic(1) : pic(2)]));
    await run(board, client);
    expect(client.calls.map((c) => [c.providerId, c.task, c.refs])).toEqual([
      ["local", "generate", []],
      ["cloud", "reference", ["data:image/png;base64,library://PIC1"]],
    ]);
    expect(resultsOf(board.node("M"))).toHaveLength(1);
  });

  it("does not start a node that is muted, unknown or already running", async () => {
    const board = new Board([...withPrompt(gen("M", "model", { provider: "local" })), gen("Q", "model", { provider: "local", mute: true, text: "x" }), gen("Z", "model", { provider: "nope", text: "x" })]);
    const client = fakeClient(() => new Promise<GenAnswer>(() => undefined));
    void run(board, client);
    await new Promise((r) => setTimeout(r, 0));
    await run(board, client);
    await run(board, client, "Q");
    await run(board, client, "Z");
    expect(client.calls).toHaveLength(1);
  });
});

describe("the enhancer", () => {
  const fnv = (s: string, seed: number): string => {
    let h = BigInt(seed);
    for (let i = 0; i < s.length; i++) h = ((h ^ BigInt(s.charCodeAt(i))) * 16777619n) & 0xffffffffn;
    return h.toString(36);
  };
  it.each([
    ["cloud", "", "кот"],
    ["", "стиль", ""],
    ["local", "длинная инструкция ".repeat(20), "текст"],
  ])("fingerprints target %j, instruction and source", (target, system, source) => {
    const s = `${target}\0${system}\0${source}`;
    expect(enhanceFingerprint(target, system, source)).toBe(`e2:${fnv(s, 2166136261)}.${fnv(s, 3141592653)}.${s.length}`);
  });

  it("takes the wired texts without skills, else its own text, else the last input when its text is the last answer", () => {
    const items = [
      gen("P", "prompt", { text: "кот" }),
      gen("S", "skill", { text: "правило" }),
      gen("E", "enhance", { inputs: ["S", "P"], text: "старое" }),
      gen("F", "enhance", { text: "ответ", enhOut: "ответ", enhIn: "вход" }),
      gen("G", "enhance", { text: "свой" }),
      gen("M", "model", { provider: "cloud", inputs: ["F"] }),
    ];
    const index = indexOf(items);
    expect([enhanceSource(index.get("E")!, index), enhanceSource(index.get("F")!, index), enhanceSource(index.get("G")!, index)]).toEqual(["кот", "вход", "свой"]);
    expect([enhanceTarget("F", items), enhanceTarget("G", items)]).toEqual(["cloud", ""]);
  });

  it("enhances once in a chain and gives its stored text while the fingerprint holds", async () => {
    const board = new Board([gen("P", "prompt", { text: "кот" }), gen("E", "enhance", { inputs: ["P"] }), gen("M", "model", { provider: "local", inputs: ["E"] })]);
    const client = fakeClient(() => answerWith([pic(1)]));
    await run(board, client);
    await run(board, client);
    expect(client.enhanced).toEqual(["кот"]);
    expect(client.calls.map((c) => c.prompt)).toEqual(["кот, подробно", "кот, подробно"]);
    expect(board.node("E")).toMatchObject({ text: "кот, подробно", enhIn: "кот", enhOut: "кот, подробно", enhModel: "qwen", enhSrc: enhanceFingerprint("local", "", "кот") });
  });

  it("with nothing to enhance says so on itself, and the model stops only when the whole prompt is empty", async () => {
    const board = new Board([gen("E", "enhance"), gen("M", "model", { provider: "local", text: "маяк", inputs: ["E"] })]);
    const client = fakeClient(() => answerWith([pic(1)]));
    await run(board, client);
    expect(runState.of("E").error).toBe(t("cv.nothing_to_enhance"));
    expect(client.calls.map((c) => c.prompt)).toEqual(["маяк"]);

    const bare = new Board([gen("E", "enhance"), gen("M", "model", { provider: "local", inputs: ["E"] })]);
    await run(bare, client);
    expect(runState.of("M").error).toBe(t("cv.empty_prompt"));
    expect(client.calls).toHaveLength(1);
  });
});

describe("a batch", () => {
  const items = () => [
    gen("P", "prompt", { text: "кот" }),
    gen("A", "model", { provider: "cloud", inputs: ["P"] }),
    gen("B", "model", { provider: "cloud", inputs: ["P", "A"] }),
    gen("C", "model", { provider: "local", inputs: ["P"] }),
    gen("D", "model", { provider: "cloud", mute: true, inputs: ["P"] }),
  ];
  const batchEnv = (board: Board, client: Fake, balance: number | null) => ({
    board,
    client,
    cat,
    price: async (node: CanvasItem) => (node.id === "C" ? { tokens: 0, known: true } : node.id === "B" ? { tokens: 0, known: false } : { tokens: 5, known: true }),
    balance: async () => balance,
  });

  it("runs the selected nodes in waves, the one that reads another after it, and counts what came", async () => {
    const board = new Board(items());
    const client = fakeClient((call) => answerWith([call.providerId === "local" ? pic(3) : pic(client.calls.length)], { tokens: 1 }));
    await runBatch(batchEnv(board, client, 100), "B", ["A", "B", "C", "D"]);
    const jobs = client.calls.map((c) => c.job);
    // One wave runs at once: A and C in either order, B after both.
    expect([...jobs.slice(0, 2)].sort()).toEqual(["gen:A", "gen:C"]);
    expect(jobs[2]).toBe("gen:B");
    expect(client.calls[2]!.task).toBe("reference");
    const said = texts(client);
    expect(said[0]).toBe(t("gen.batch.started_some", { v0: 3, v1: "5 QNT", v2: 1 }));
    expect(said.at(-1)).toBe(t("gen.batch.done", { v0: 3, v1: 0 }));
  });

  it("starts nothing when the known total is more than the balance", async () => {
    const board = new Board(items());
    const client = fakeClient(() => answerWith([pic(1)]));
    await runBatch(batchEnv(board, client, 4), "A", ["A", "B", "C"]);
    expect(client.calls).toEqual([]);
    expect(texts(client)).toEqual([t("gen.batch.short", { v0: "1 QNT", v1: 3 })]);
  });

  it("is an ordinary run when the pressed node is not selected", async () => {
    const board = new Board(items());
    const client = fakeClient(() => answerWith([pic(1)]));
    await runBatch(batchEnv(board, client, 0), "C", ["A", "B"]);
    expect(client.calls.map((c) => c.job)).toEqual(["gen:C"]);
  });
});

describe("before a paid run", () => {
  const budget = (tokens: number | null, balance: number | null) => ({
    price: async () => (tokens === null ? { tokens: 0, known: false } : { tokens, known: true }),
    balance: async () => balance,
  });
  it.each([
    ["declined offer", "cloud", true, budget(1, 10), false, "класс 451", false],
    ["price over the balance", "cloud", false, budget(6, 5), false, t("gen.short_one", { v0: "1 QNT" }), true],
    ["price within the balance", "cloud", false, budget(5, 5), true, "", false],
    ["unknown price", "cloud", false, budget(null, 5), true, "", false],
    ["unknown balance", "cloud", false, budget(50, null), true, "", false],
    ["a local model asks nothing", "local", true, budget(50, 0), true, "", false],
  ])("%s", async (_name, provider, declines, money, runs, error, credits) => {
    const board = new Board(withPrompt(gen("M", "model", { provider })));
    const client = fakeClient(() => answerWith([pic(1)]));
    client.declines = declines;
    await runNode({ board, client, cat, ...money }, "M");
    expect(client.calls.length > 0).toBe(runs);
    expect(client.consents).toBe(provider === "local" ? 0 : 1);
    expect(runState.of("M").error).toBe(error);
    expect(runState.of("M").credits).toBe(credits);
  });

  it("does not ask the upstream chain to spend when the root is refused", async () => {
    const board = new Board([gen("P", "prompt", { text: "кот" }), gen("A", "model", { provider: "local", inputs: ["P"] }), gen("M", "model", { provider: "cloud", inputs: ["A"] })]);
    const client = fakeClient(() => answerWith([pic(1)]));
    await runNode({ board, client, cat, ...budget(9, 1) }, "M");
    expect(client.calls).toEqual([]);
  });
});

describe("an upscale node", () => {
  const pictureIn = { id: "I", type: "img", name: "Фото", x: 0, y: 0, w: 64, h: 32, src: "library://photo", flip: 1, rot: 0 };

  it("enlarges its first wired picture by the factor of its options with the installed model", async () => {
    const board = new Board([pictureIn, gen("U", "upscale", { provider: "esrgan-quality", opts: { factor: 4 }, inputs: ["I"] })]);
    const client = fakeClient(() => answerWith([]));
    await runNode({ board, client, cat }, "U");
    expect(client.upscaled).toEqual([["esrgan-fast", "library://photo", 4]]);
    expect(resultsOf(board.node("U")).map((r) => [r.src, r.url, r.w, r.h])).toEqual([["local-media://big.png", "local-media://big.png", 256, 128]]);
    expect(said(client)).toEqual([{ text: t("cv.upscaled_to", { v0: 256, v1: 128, v2: "CPU" }), ok: true }]);
  });

  it("first runs the model that feeds it, and takes factor 2 for anything but 4", async () => {
    const board = new Board([gen("P", "prompt", { text: "кот" }), gen("M", "model", { provider: "local", inputs: ["P"] }), gen("U", "upscale", { opts: { factor: 3 }, inputs: ["M"] })]);
    const client = fakeClient(() => answerWith([pic(1)]));
    await runNode({ board, client, cat }, "U");
    expect(client.calls.map((c) => c.job)).toEqual(["gen:M"]);
    expect(client.upscaled).toEqual([["esrgan-fast", "library://PIC1", 2]]);
  });

  it.each([
    ["no upscaling model is installed", [], [pictureIn], t("cv.no_upscaler")],
    ["no picture is wired in", ["esrgan-fast"], [], t("cv.wire_image_in")],
  ])("says so when %s", async (_name, installed, inputs, error) => {
    const board = new Board([...(inputs as CanvasItem[]), gen("U", "upscale", { inputs: inputs.map((i) => i.id) })]);
    const client = fakeClient(() => answerWith([]));
    client.installedUpscalers = installed as string[];
    await runNode({ board, client, cat }, "U");
    expect(client.upscaled).toEqual([]);
    expect(runState.of("U").error).toBe(error);
  });
});

describe("a result put on the board", () => {
  const node = gen("M", "model", { x: 100, y: 50, w: 200, h: 100 });
  it.each([
    ["beside the node at its size", [], { w: 640, h: 480 }, { x: 500, y: 50, w: 640, h: 480 }],
    ["1024 square when the size is not known", [], {}, { x: 500, y: 50, w: 1024, h: 1024 }],
    ["stepped past an item in the way", [{ id: "a", type: "rect", x: 500, y: 50, w: 60, h: 60 }], { w: 10, h: 10 }, { x: 580, y: 130, w: 10, h: 10 }],
  ])("%s", (_name, others, size, box) => {
    const item = resultItem(node, result("r", { src: "library://r", ...size }), [node, ...(others as CanvasItem[])], "new", "Генерация");
    expect(item).toMatchObject({ ...box, type: "img", src: "library://r", flip: 1, rot: 0, ai: true, name: "Генерация" });
  });

  it.each([
    ["a wide video shrunk to 480 wide", { kind: "video", w: 1920, h: 1080 }, "localvideo", { w: 480, h: 270 }],
    ["a small video at its size", { kind: "video", w: 320, h: 240 }, "localvideo", { w: 320, h: 240 }],
    ["a video of unknown size", { kind: "video" }, "localvideo", { w: 480, h: 270 }],
    ["a thin video kept at least 80 × 45", { kind: "video", w: 4800, h: 100 }, "localvideo", { w: 480, h: 45 }],
    ["a sound", { kind: "audio", w: 0 }, "audio", { w: 300, h: 86 }],
  ])("%s", (_name, extra, type, size) => {
    const item = resultItem(node, result("r", extra), [node], "new", "Генерация");
    expect(item).toMatchObject({ type, x: 500, y: 50, ...size });
  });

});

describe("a video node", () => {
  const family = { variants: ["v-fast", "v-pro"], sound: true, maxRefs: 3 };
  const node = (extra: Partial<CanvasItem> = {}) => withPrompt(gen("M", "model", { provider: "vid", opts: { duration: 5.4, resolution: "720p", aspect: "16:9" }, ...extra }));

  it.each([
    ["no frame mode: references up to the family's limit", { frames: "" }, ["a", "b", "c", "d"], { references: ["a", "b", "c"] }],
    ["first and last frames take two of three", { frames: "both" }, ["a", "b", "c"], { references: ["a", "b"], frames: ["first", "last"] }],
    ["one reference for two slots names one", { frames: "both" }, ["a"], { references: ["a"], frames: ["first"] }],
    ["no references, no frames", { frames: "first" }, [], {}],
    ["sound off", { audio: false }, [], { generate_audio: false }],
  ])("%s", (_name, opts, refs, extra) => {
    const s = videoSettings({ duration: 0.2, resolution: "1080p", aspect: "9:16", ...opts }, family);
    expect(videoParams(s, family, "волны", refs)).toEqual({ prompt: "волны", duration: 1, resolution: "1080p", aspect_ratio: "9:16", generate_audio: true, ...extra });
  });

  it("starts the job with the first variant and keeps it on the node", async () => {
    const board = new Board(node());
    const client = fakeClient(() => answerWith([]));
    client.starts = ["job-7"];
    await run(board, client);
    expect(client.calls[0]!.job).toBe("v-fast");
    expect(client.calls[0]!.opts).toMatchObject({ prompt: "кот", duration: 5, generate_audio: true });
    expect(board.node("M").job).toEqual({ id: "job-7", status: "queued", model: "v-fast", reserved: 40, at: 0, charged: null, message: "" });
    expect(board.node("M").attemptKey).toBeNull();
  });

  it.each([
    ["a server error keeps the key for the next run", 503, true],
    ["a lost connection keeps it", 0, true],
    ["a refusal clears it", 400, false],
  ])("%s", async (_name, code, kept) => {
    const board = new Board(node());
    const client = fakeClient(() => answerWith([]));
    client.starts = [code, "job-2"];
    await run(board, client);
    expect(board.node("M").job).toBeUndefined();
    expect(runState.of("M").error).toBe(`класс ${code}`);
    await run(board, client);
    expect(client.startKeys[1] === client.startKeys[0]).toBe(kept);
    expect(board.node("M").job).toMatchObject({ id: "job-2" });
  });

  it("says so when the service names no job", async () => {
    const board = new Board(node());
    const client = fakeClient(() => answerWith([]));
    client.starts = [""];
    await run(board, client);
    expect(runState.of("M").error).toBe(t("gen.no_job_id"));
    expect(board.node("M").attemptKey).toBeTruthy();
  });

  it("polls a job to its end, times it, fetches its video once and files it", async () => {
    const job = { id: "job-1", status: "queued", model: "v-fast", reserved: 40, at: 1, charged: null, message: "" };
    const board = new Board(node({ job }));
    const client = fakeClient(() => answerWith([]));
    client.statuses = ["running", "completed"];
    const poll = videoPoll(board, client);
    // Two ticks at once make one request.
    await Promise.all([poll.tick(), poll.tick()]);
    expect(board.node("M").job).toMatchObject({ status: "running", reserved: 40 });
    expect(pollCandidates(board.items()).map((i) => i.id)).toEqual(["M"]);
    await poll.tick();
    expect(board.node("M").job).toMatchObject({ status: "completed", charged: 30 });
    expect(client.times()).toEqual({ "vid@v-fast@5": [9999] });
    expect(resultsOf(board.node("M"))).toMatchObject([{ kind: "video", src: "library://job-1.mp4", job: "job-1", w: 1280, h: 720, dur: 5, model: "v-fast" }]);
    await poll.tick();
    expect(client.fetched).toEqual(["job-1"]);
    expect(pollCandidates(board.items())).toEqual([]);
  });

  it("fetches a completed job again after a failed fetch, and ignores status errors", async () => {
    const board = new Board(node({ job: { id: "job-3", status: "completed", model: "v-pro", reserved: 0, at: 0, charged: 3, message: "" } }));
    const client = fakeClient(() => answerWith([]));
    client.statuses = ["fetch-fails"];
    const poll = videoPoll(board, client);
    await poll.tick();
    expect(resultsOf(board.node("M"))).toEqual([]);
    await poll.tick();
    expect(client.fetched).toEqual(["job-3", "job-3"]);
    expect(resultsOf(board.node("M"))).toHaveLength(1);

    const other = new Board(node({ job: { id: "job-4", status: "queued", model: "v-pro", reserved: 0, at: 0, charged: null, message: "" } }));
    const failing = fakeClient(() => answerWith([]));
    failing.statuses = [503];
    await videoPoll(other, failing).tick();
    expect(other.node("M").job).toMatchObject({ status: "queued" });
  });
});

describe("the video job card", () => {
  const job = (extra: Partial<VideoJob>): VideoJob => ({ id: "j", status: "queued", model: "v-fast", reserved: 40, at: 1_000_000, charged: null, message: "", ...extra });
  const none = { running: false, clock: "", ratio: null, charged: "", failure: [] };
  it.each([
    ["queued, 65 s in, not timed before", job({}), 1_065_500, null, { ...none, word: "В очереди", running: true, clock: "1:05" }],
    ["running at the typical time fills the bar to 0.9", job({ status: "processing" }), 1_030_000, 30, { ...none, word: "Считается", running: true, clock: "0:30", ratio: 0.9 }],
    ["running without a start time shows no clock", job({ status: "processing", at: 0 }), 1_030_000, 30, { ...none, word: "Считается", running: true }],
    ["done for less than reserved tells what came back", job({ status: "completed", charged: 30 }), 0, null, { ...none, word: "Готово", charged: `${t("vid.charged", { v0: "30 QNT" })} · ${t("vid.returned", { v0: "10 QNT" })}` }],
    ["done for all that was reserved", job({ status: "completed", charged: 40 }), 0, null, { ...none, word: "Готово", charged: t("vid.charged", { v0: "40 QNT" }) }],
    ["failed keeps the service's message", job({ status: "failed", message: "nsfw" }), 0, null, { ...none, word: "Не получилось", failure: ["nsfw"] }],
    ["a refusal over music rights advises turning the sound off", job({ status: "failed", message: "Copyright audio" }), 0, null, { ...none, word: "Не получилось", failure: ["Copyright audio", t("gen.job.rights")] }],
  ])("%s", (_name, j, now, typical, view) => {
    expect(jobCardView(j, now, typical)).toEqual(view);
  });
});

describe("a sound node", () => {
  it("speaks the prompt with the node's model and files the sound", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "tts", opts: { audioModel: "voice-hd" } })));
    const client = fakeClient(() => answerWith([]));
    await run(board, client);
    expect(client.audioCalls).toEqual([{ idempotencyKey: "att-1", kind: "speech", model: "voice-hd", params: { text: "кот" }, audioRef: "" }]);
    expect(resultsOf(board.node("M"))).toMatchObject([{ kind: "audio", src: "library://voice.mp3" }]);
    expect(board.node("M").attemptKey).toBeNull();
    expect(said(client)).toEqual([{ text: t("vid.charged", { v0: "2 QNT" }), ok: true }]);
  });

  it("transcribes the wired recording under the old model id, keeps the text and puts it beside the node", async () => {
    const rec = { id: "R", type: "audio", x: 0, y: 0, w: 300, h: 86, src: "local-media://talk.wav" };
    const board = new Board([rec, gen("M", "model", { provider: "asr", x: 100, y: 40, w: 200, opts: { audioModel: "asr-quality" }, inputs: ["R"] })]);
    const client = fakeClient(() => answerWith([]));
    client.audio = { text: "привет", seconds: 3.5 };
    await run(board, client);
    expect(client.audioCalls[0]).toMatchObject({ kind: "transcribe", model: "asr", params: {}, audioRef: "/disk/talk.wav" });
    expect(board.node("M")).toMatchObject({ transcript: "привет", transcriptSeconds: 3.5 });
    expect(board.items().find((i) => i.type === "text")).toMatchObject({ text: "привет", x: 500, y: 40, w: 320, h: 120, size: 14 });
  });

  it.each([
    ["a transcription without a recording asks for one", "asr", [], 0, t("aud.no_audio_in")],
    ["a speech node with an empty prompt makes no call", "tts", [], 0, t("cv.empty_prompt")],
  ])("%s", async (_name, provider, inputs, calls, error) => {
    const board = new Board([gen("M", "model", { provider, inputs })]);
    const client = fakeClient(() => answerWith([]));
    await run(board, client);
    expect(client.audioCalls).toHaveLength(calls);
    expect(runState.of("M").error).toBe(error);
  });

  it("reuses its attempt after a server error", async () => {
    const board = new Board(withPrompt(gen("M", "model", { provider: "tts" })));
    const client = fakeClient(() => answerWith([]));
    client.audio = 502;
    await run(board, client);
    client.audio = { audio: "local-media://voice.mp3" };
    await run(board, client);
    expect(client.audioCalls.map((c) => c.idempotencyKey)).toEqual(["att-1", "att-1"]);
  });
});

describe("automatic retries", () => {
  const fail = (code: number) => Object.assign(new Error(`http ${code}`), { code });
  /** Lets the timers of the given pause fire and the run they start finish. */
  const pass = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  };

  it("tries a cloud picture run again by itself under the same attempt after a server error", async () => {
    vi.useFakeTimers();
    try {
      const board = new Board(withPrompt(gen("M", "model", { provider: "cloud" })));
      const replies: (GenAnswer | number)[] = [503, 0, answerWith([pic(1)])];
      const client = fakeClient(() => {
        const next = replies.shift()!;
        return typeof next === "number" ? Promise.reject(fail(next)) : next;
      });
      await run(board, client);
      expect(retries.pending("M")).toBe(true);
      await pass(RETRY_DELAYS_MS[0]! - 1);
      expect(client.calls).toHaveLength(1);
      await pass(1);
      expect(client.calls).toHaveLength(2);
      await pass(RETRY_DELAYS_MS[1]!);
      expect(client.calls.map((c) => c.attempt?.key)).toEqual(["att-1", "att-1", "att-1"]);
      expect(resultsOf(board.node("M"))).toHaveLength(1);
      expect(board.node("M").attemptKey).toBeNull();
      expect(runState.of("M").error).toBe("");
      expect(retries.pending("M")).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a refusal is not tried again", "cloud", 400, 1],
    ["a node out of credits is not", "cloud", 402, 1],
    ["server errors are tried until the pauses are used up", "cloud", 503, RETRY_DELAYS_MS.length + 1],
    ["a sound job is tried again under its attempt", "tts", 502, RETRY_DELAYS_MS.length + 1],
    ["a video start is not, its client already tried three times", "vid", 503, 1],
  ])("%s", async (_name, provider, code, calls) => {
    vi.useFakeTimers();
    try {
      const board = new Board(withPrompt(gen("M", "model", { provider })));
      const client = fakeClient(() => Promise.reject(fail(code)));
      client.audio = code;
      client.starts = Array.from({ length: 8 }, () => code);
      await run(board, client);
      for (const ms of RETRY_DELAYS_MS) await pass(ms);
      await pass(60 * 60 * 1000);
      const keys = provider === "tts" ? client.audioCalls.map((c) => c.idempotencyKey) : provider === "vid" ? client.startKeys : client.calls.map((c) => c.attempt?.key);
      expect(keys).toHaveLength(calls);
      expect(new Set(keys).size).toBe(1);
      expect(retries.pending("M")).toBe(false);
      expect(runState.of("M").error).toBe(`класс ${code}`);
    } finally {
      vi.useRealTimers();
    }
  });

  it("drops a scheduled retry when the user stops the node or starts it again", async () => {
    vi.useFakeTimers();
    try {
      const board = new Board(withPrompt(gen("M", "model", { provider: "cloud" })));
      const client = fakeClient(() => Promise.reject(fail(503)));
      await run(board, client);
      await registry.stop("M");
      await pass(RETRY_DELAYS_MS[0]!);
      expect(client.calls).toHaveLength(1);

      await run(board, client);
      await pass(RETRY_DELAYS_MS[0]! - 1);
      await run(board, client);
      await pass(RETRY_DELAYS_MS[0]! - 1);
      // The user's start counts anew, so the pause is the first one again, and only one retry is waiting.
      expect(client.calls).toHaveLength(3);
      await pass(1);
      expect(client.calls).toHaveLength(4);
    } finally {
      vi.useRealTimers();
    }
  });
});
