import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ invoke: async () => null, listen: async () => () => undefined }));
const { appStore } = await import("../../core/store");
const { normalizeDocument } = await import("../../core/model/normalize");
const { sectionOf } = await import("../chats");
const { cancelGen, genChoose, genHead, genOptions, genState, genStep, genSummary, resumeCards, runGen } = await import("./genCard");
const { isBusy, resetGenProgress } = await import("../gen/progress");

const opts = (...ids: string[]) => ids.map((id) => ({ id, label: id.toUpperCase() }));
const models = [
  { id: "sun", label: "Sunburst", provider: "p", family: "f", variant: "v", shapes: opts("1:1", "16:9"), sizes: opts("1k", "2k"), qualities: opts("low", "high") },
  { id: "flat", label: "Flat", provider: "p", family: "f", variant: "v", shapes: [], sizes: [], qualities: [] },
];
const ask = (more: Record<string, unknown> = {}) => ({ kind: "gen" as const, prompt: "кот", models, model: "", shape: "", size: "", quality: "", count: 2, ...more });

describe("the steps of a picture card", () => {
  it.each([
    ["nothing chosen", {}, "model", ["sun", "flat"]],
    ["a model chosen", { model: "sun" }, "shape", ["1:1", "16:9"]],
    ["a shape the model does not have", { model: "sun", shape: "4:3" }, "shape", ["1:1", "16:9"]],
    ["shape chosen", { model: "sun", shape: "16:9" }, "size", ["1k", "2k"]],
    ["size chosen", { model: "sun", shape: "16:9", size: "2k" }, "quality", ["low", "high"]],
    ["all chosen", { model: "sun", shape: "16:9", size: "2k", quality: "high" }, "ready", []],
    ["a model without options", { model: "flat" }, "ready", []],
  ])("%s", (_, more, step, options) => {
    expect(genStep(ask(more))).toBe(step);
    expect(genOptions(ask(more)).map((o) => o.id)).toEqual(options);
  });

  it("a new model clears the rest of the choice; the summary joins the labels and the head cuts the prompt", () => {
    expect(genChoose("model", "flat")).toEqual({ model: "flat", shape: "", size: "", quality: "" });
    expect(genSummary(ask({ model: "sun", shape: "16:9", size: "2k" }))).toBe("Sunburst · 16:9 · 2K");
    expect(genHead(ask({ prompt: "ж".repeat(100) }))).toBe(`Чем считать: «${"ж".repeat(90)}…»`);
    expect(genHead(ask({ model: "flat" }))).toBe("Готово к счёту: «кот»");
  });
});

describe("pressing a picture card", () => {
  const card = { id: "m1", role: "note", text: "", at: 1, ask: ask({ model: "sun", shape: "16:9", size: "2k", quality: "high" }) };
  const chat = () => sectionOf(appStore.getState().data).chats[0]!;
  beforeEach(() => {
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { openId: "c", chats: [{ id: "c", title: "", at: 1, editedAt: 1, msgs: [card] }] } } });
    resetGenProgress();
  });

  it("a cancelled run aborts its jobs and its late answer changes nothing", async () => {
    let answer: ((v: { ok: true; pic: string; provider: string; spend: null }) => void) | null = null;
    const running = runGen("c", "m1", chat().msgs[0]!.ask as never, () => new Promise((ok) => (answer = ok)));
    expect(genState(chat().msgs[0]!.askDone, isBusy("m1"))).toBe("running");
    const aborted: unknown[] = [];
    await cancelGen("c", "m1", chat().msgs[0]!.ask as never, async (job, n) => void aborted.push([job, n]));
    expect(aborted).toEqual([["gen:m1", 2]]);
    answer!({ ok: true, pic: "/late.png", provider: "Sunburst", spend: null });
    await running;
    expect(genState(chat().msgs[0]!.askDone, isBusy("m1"))).toBe("cancelled");
    expect(chat().msgs.some((m) => m.pic)).toBe(false);
    expect(chat().msgs.at(-1)).toMatchObject({ text: "генерация отменена", err: true });
  });

  it("notes the count, then the picture with its spend, and books the spend under pictures", async () => {
    const jobs: unknown[] = [];
    await runGen("c", "m1", chat().msgs[0]!.ask as never, async (job) => {
      jobs.push(job);
      return { ok: true, pic: "data:image/png;base64,AA==", provider: "Sunburst", spend: { free: false, kopecks: 300, tokens: 1.5, tokensIn: 0, tokensOut: 0 } };
    });
    expect(jobs).toEqual([{ chatId: "c", prompt: "кот", count: 2, job: "gen:m1", choice: { model: "sun", shape: "16:9", size: "2k", quality: "high" } }]);
    expect(chat().msgs[0]!.askDone).toBe("done");
    expect(isBusy("m1")).toBe(false);
    expect(chat().msgs.slice(1).map((m) => m.text)).toEqual(["Считаю: Sunburst, 16:9, 2K, HIGH…", "Готово: Sunburst, 16:9, 2K, HIGH · 1.5 QNT"]);
    expect(chat().msgs.at(-1)!.pic).toBe("data:image/png;base64,AA==");
    expect(chat().cost.gen).toBe(1.5);
  });

  it.each([
    ["a failure with its reason", async () => ({ ok: false as const, error: "нет денег" }), "Не вышло: нет денег"],
    ["a failure without one", async () => ({ ok: false as const, error: "" }), "Не вышло: генерация не удалась"],
    ["a thrown error", async () => { throw new Error("сеть"); }, "Не вышло: сеть"],
  ])("%s is a note of error and books nothing", async (_, run, text) => {
    await runGen("c", "m1", chat().msgs[0]!.ask as never, run);
    expect(chat().msgs.at(-1)).toMatchObject({ text, err: true });
    expect(chat().msgs[0]!.askDone).toBe("failed");
    expect(chat().cost.gen).toBe(0);
  });
});

describe("taking up cards an earlier page life left running", () => {
  const pressed = (id: string, askDone: string | undefined) => ({ id, role: "note", text: "", at: 1, ask: ask({ model: "sun", shape: "16:9", size: "2k", quality: "high" }), ...(askDone ? { askDone } : {}) });
  const chat = () => sectionOf(appStore.getState().data).chats[0]!;
  beforeEach(() => {
    const msgs = [pressed("m1", "run"), pressed("m2", "run"), pressed("m3", "done"), pressed("m4", undefined)];
    appStore.setState({ data: { ...normalizeDocument({}), assistant: { openId: "c", chats: [{ id: "c", title: "", at: 1, editedAt: 1, msgs }] } } });
    resetGenProgress();
  });

  it("claims only the jobs still waited for, of pressed cards only, and shows their pictures", async () => {
    const held = new Set(["gen:m1#1", "gen:m2#0", "gen:m3#0", "gen:m4#0"]);
    const asked: string[] = [];
    const find = async (job: string) => (asked.push(job), held.has(job) ? ({ key: `k-${job}` } as never) : null);
    const runs: { job?: string; resume?: readonly { key: string }[] }[] = [];
    let answer: (() => void) | null = null;
    const taken = await resumeCards(async (j) => {
      runs.push(j);
      if (j.job === "gen:m2") await new Promise<void>((ok) => (answer = ok));
      return { ok: true, pic: `/${j.job}.png`, provider: "Sunburst", spend: null };
    }, find);
    expect(taken).toBe(2);
    expect(asked).toEqual(["gen:m1#0", "gen:m1#1", "gen:m2#0", "gen:m2#1"]);
    expect(runs.map((r) => [r.job, r.resume?.map((g) => g.key)])).toEqual([
      ["gen:m1", ["k-gen:m1#1"]],
      ["gen:m2", ["k-gen:m2#0"]],
    ]);
    // A card being taken up is busy, so a second look does not take it twice.
    expect(await resumeCards(async () => ({ ok: false, error: "twice" }), find)).toBe(0);
    answer!();
    await vi.waitFor(() => expect(chat().msgs.filter((m) => m.pic).map((m) => m.pic)).toEqual(["/gen:m1.png", "/gen:m2.png"]));
  });
});
