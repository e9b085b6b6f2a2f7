import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The native side as far as paid jobs reach it: the registry of job answers
// by key (which outlives a reload of the page) and a service whose answers
// each test scripts per attempt.
type Answer = { ok: unknown } | { err: unknown };
interface Run {
  job: string;
  kind: string;
  page: string;
  run: number;
  answer?: Answer;
  waiters: (() => void)[];
}

const jobs = new Map<string, Run>();
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
let service: (req: Record<string, unknown>) => Promise<unknown> = async () => ({});

const reply = (more: object = {}) => ({
  result: { data: [{ b64_json: "QUJD" }] },
  credits_charged: 5,
  credits_left: 95,
  tokens_in: 10,
  tokens_out: 20,
  tokens_charged: 1.25,
  token_rate_kopecks: 4,
  ...more,
});

async function generate(req: Record<string, unknown>): Promise<unknown> {
  const key = String(req.idempotency_key);
  const run: Run = { job: String(req.job), kind: "agg", page: String(req.page), run: (jobs.get(key)?.run ?? 0) + 1, waiters: [] };
  jobs.set(key, run);
  const finish = (answer: Answer) => {
    if (jobs.get(key) !== run) return;
    run.answer = answer;
    for (const wake of run.waiters.splice(0)) wake();
  };
  try {
    const value = await service(req);
    finish({ ok: value });
    return value;
  } catch (e) {
    finish({ err: e });
    throw e;
  }
}

async function claim(key: string): Promise<unknown> {
  const run = jobs.get(key);
  if (!run) throw { code: 0, message: "прогон не найден: ответ уже забрали или он устарел" };
  if (!run.answer) await new Promise<void>((wake) => run.waiters.push(wake));
  jobs.delete(key);
  if ("ok" in run.answer!) return run.answer.ok;
  throw run.answer!.err;
}

const native = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
  calls.push({ cmd, args });
  switch (cmd) {
    case "agg_generate":
      return generate(args.req as Record<string, unknown>);
    case "job_pending":
      return [...jobs].map(([key, r]) => ({ key, job: r.job, kind: r.kind, page: r.page, done: r.answer !== undefined, started_ms: 1000 }));
    case "job_peek": {
      const r = jobs.get(String(args.key));
      return r?.answer ?? null;
    }
    case "job_claim":
      return claim(String(args.key));
    case "job_ack":
      jobs.delete(String(args.key));
      return null;
    case "abort_job":
      return String(args.key).endsWith("#1");
    case "agg_price":
      return { priced: true, tokens: 12, token_rate_kopecks: 4, price_kopecks: 48, reason: "" };
    default:
      throw new Error(`unexpected command ${cmd}`);
  }
};
vi.mock("../core/bridge", () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => native(cmd, args) }));

// Two imports are two lives of the page, the second after a reload: each
// has its own page id and knows nothing the other learnt.
const page = await import("./paid");
const money = await import("./paidMoney");
vi.resetModules();
const reloaded = await import("./paid");

const failure = (code: number, message = `http ${code}`, retry = 0) => ({ code, message, retry_after_seconds: retry });
const sent = () => calls.filter((c) => c.cmd === "agg_generate").map((c) => c.args.req as Record<string, unknown>);
const named = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  money.resetPaidMoney();
  jobs.clear();
  calls.length = 0;
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("starting a paid job", () => {
  it("sends the request with the page's id and answers the usage with its key", async () => {
    const paid = page;
    service = async () => reply();
    const done = await paid.startPaidJob({ idempotencyKey: "k1", kind: "image", model: "m", job: "gen:n1", timeoutSec: 89.6 });
    expect(sent()).toEqual([{ idempotency_key: "k1", kind: "image", model: "m", params: {}, job: "gen:n1", page: paid.PAGE_ID, timeout_sec: 90 }]);
    expect(done).toEqual({ result: { data: [{ b64_json: "QUJD" }] }, charged: 5, left: 95, tokensIn: 10, tokensOut: 20, tokens: 1.25, key: "k1" });
    expect([money.knownBalance(), money.knownRate()]).toEqual([95, 4]);
    await paid.startPaidJob({ idempotencyKey: "k2", kind: "audio", model: "m", params: { a: 1 }, timeoutSec: -3 });
    expect(sent()[1]).toMatchObject({ params: { a: 1 }, job: "", timeout_sec: null });
  });

  it("retries network failures after 5, 15, 30 and 60 s with the same key", async () => {
    const paid = page;
    const answers = [failure(503), failure(0, "нет сети"), failure(502), failure(504), failure(504)];
    service = async () => {
      const next = answers.shift();
      if (next) throw next;
      return reply();
    };
    const retries: unknown[] = [];
    const job = paid.startPaidJob({ idempotencyKey: "same", kind: "image", model: "m", onRetry: (r) => retries.push(r) });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent().length).toBe(1);
    for (const [i, wait] of [5, 15, 30, 60, 60].entries()) {
      await vi.advanceTimersByTimeAsync(wait * 1000 - 1);
      expect(sent().length).toBe(i + 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(sent().length).toBe(i + 2);
    }
    await expect(job).resolves.toMatchObject({ key: "same" });
    expect(new Set(sent().map((r) => `${String(r.idempotency_key)} ${String(r.page)}`)).size).toBe(1);
    expect(retries).toEqual([
      { attempt: 1, why: "http 503", nextSec: 5, lost: true },
      { attempt: 2, why: "нет сети", nextSec: 15, lost: true },
      { attempt: 3, why: "http 502", nextSec: 30, lost: true },
      { attempt: 4, why: "http 504", nextSec: 60, lost: true },
      { attempt: 5, why: "http 504", nextSec: 60, lost: true },
    ]);
    expect(named("job_ack")).toEqual([]);
  });

  it.each([
    ["no credits", failure(402), 402, "http 402"],
    ["the offer not accepted", failure(451, "legal:offer"), 451, "legal:offer"],
    ["a refused request", failure(400), 400, "http 400"],
    ["a cancellation", failure(0, "Запрос отменён"), 0, "Запрос отменён"],
  ])("gives up at once on %s and forgets the stored answer", async (_name, error, code, message) => {
    const paid = page;
    service = async () => {
      throw error;
    };
    const retried = vi.fn();
    await expect(paid.startPaidJob({ idempotencyKey: "k", kind: "image", model: "m", onRetry: retried })).rejects.toMatchObject({ code, message });
    expect([sent().length, retried.mock.calls.length, named("job_ack")]).toEqual([1, 0, [{ key: "k" }]]);
  });

  it("stops retrying when the next wait would pass two hours from the start, as expired", async () => {
    const paid = page;
    service = async () => {
      throw failure(502);
    };
    const job = paid.startPaidJob({ idempotencyKey: "old", startedAt: Date.now() - (2 * 3600 - 40) * 1000, kind: "image", model: "m" });
    const outcome = expect(job).rejects.toMatchObject({ code: 410, message: "gen:expired" });
    await vi.advanceTimersByTimeAsync(20_000);
    await outcome;
    // 40 s before the limit: waits of 5 and 15 s fit, the 30 s after the third attempt does not.
    expect([sent().length, named("job_ack")]).toEqual([3, [{ key: "old" }]]);
  });

  it("refuses with 451 before anything is sent when the offer is declined", async () => {
    const paid = page;
    paid.setOfferGate(() => Promise.reject(new Error("declined")));
    await expect(paid.startPaidJob({ idempotencyKey: "k", kind: "image", model: "m" })).rejects.toMatchObject({ code: 451, message: "legal:offer" });
    expect(calls).toEqual([]);
    paid.setOfferGate(() => Promise.resolve());
  });

  it("after a reload finds the earlier run of the same job and claims its answer instead of paying again", async () => {
    const first = page;
    let deliver: (v: unknown) => void = () => {};
    service = () => new Promise((resolve) => (deliver = resolve));
    const action = first.newGeneration();
    void action.run({ kind: "image", model: "m", job: "gen:n7" }).catch(() => undefined);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent().length).toBe(1);

    const second = reloaded; // the page was reloaded while the job ran
    expect(second.PAGE_ID).not.toBe(first.PAGE_ID);
    expect(await second.earlierGeneration("gen:other")).toBeNull();
    const again = (await second.earlierGeneration("gen:n7"))!;
    expect([again.key, again.t0]).toEqual([action.key, 1000]);
    const resumed = again.run({ kind: "image", model: "m", job: "gen:n7" });
    await vi.advanceTimersByTimeAsync(0);
    deliver(reply({ credits_charged: 7 }));
    await expect(resumed).resolves.toMatchObject({ key: action.key, charged: 7 });
    expect(sent().length).toBe(1);
    expect(named("job_claim")).toEqual([{ key: action.key }]);
    expect(await second.pendingJobs()).toEqual([]);
    expect(await second.earlierGeneration("gen:n7")).toBeNull();
  });

  it("starts a failed earlier run afresh with its key, and claims a finished one", async () => {
    const paid = page;
    service = async () => {
      throw failure(402);
    };
    await expect(paid.startPaidJob({ idempotencyKey: "twice", kind: "image", model: "m" })).rejects.toMatchObject({ code: 402 });
    jobs.set("twice", { job: "", kind: "agg", page: "earlier", run: 1, answer: { err: failure(402) }, waiters: [] });
    service = async () => reply();
    await expect(paid.startPaidJob({ idempotencyKey: "twice", kind: "image", model: "m" })).resolves.toMatchObject({ charged: 5 });
    expect(sent().length).toBe(2);
    jobs.set("done", { job: "", kind: "agg", page: "earlier", run: 1, answer: { ok: reply({ credits_charged: 9 }) }, waiters: [] });
    await expect(paid.startPaidJob({ idempotencyKey: "done", kind: "image", model: "m" })).resolves.toMatchObject({ charged: 9 });
    expect(sent().length).toBe(2);
  });
});

describe("the job registry", () => {
  it("claims, acknowledges and aborts by key; failures become service errors or false", async () => {
    const paid = page;
    await expect(paid.claimJob("gone")).rejects.toMatchObject({ name: "AggError", code: 0, message: /прогон не найден/ });
    await paid.ackJob("");
    expect(named("job_ack")).toEqual([]);
    expect(await paid.abortJob("")).toBe(false);
    await paid.abortJobs("gen:n1", 3);
    expect(named("abort_job").map((a) => a.key)).toEqual(["gen:n1", "gen:n1#0", "gen:n1#1", "gen:n1#2"]);
  });

  it.each([
    ["chat", "c1", "chat:c1"],
    ["chat", "", ""],
    ["gen", null, ""],
  ])("makes the key of %s and %j: %j", async (prefix, id, key) => {
    const paid = page;
    expect(paid.jobKey(prefix, id)).toBe(key);
  });

  it.each([
    ["gen", "gen:n7", "n7"],
    ["gen", "gen:n7#2", "n7"],
    ["gen", "gen:#2", "#2"],
    ["gen", "chat:n7", ""],
  ])("takes the id of prefix %s out of %s: %j", async (prefix, key, id) => {
    const paid = page;
    expect(paid.jobIdOf(prefix, key)).toBe(id);
  });
});

describe("pictures of a result", () => {
  // A PNG header of 640 × 480.
  const header = Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 2, 128, 0, 0, 1, 224, 8, 6, 0, 0, 0]);
  const png = `data:image/png;base64,${Buffer.from(header).toString("base64")}`;

  it("turns every base-64 text into a data address and keeps one that is one", async () => {
    const paid = page;
    expect(paid.imagesOf({ data: [{ b64_json: "QUJD" }, { b64_json: "" }, { url: "x" }, { b64_json: png }] })).toEqual(["data:image/png;base64,QUJD", png]);
    expect(paid.imagesOf(null)).toEqual([]);
  });

  it.each([
    [png, { width: 640, height: 480 }],
    [`data:image/png;base64,${Buffer.from("GIF89a-not-a-png-at-all-000").toString("base64")}`, { width: 0, height: 0 }],
    ["data:image/png;base64,@@@", { width: 0, height: 0 }],
    ["https://x/y.png", { width: 0, height: 0 }],
  ])("reads the size of %s", async (url, size) => {
    const paid = page;
    expect(paid.pngSize(url)).toEqual(size);
  });
});
