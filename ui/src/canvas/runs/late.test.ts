import { describe, expect, it } from "vitest";
import { t } from "../../core/texts";
import type { CanvasItem } from "../model/types";
import { resultsOf } from "../nodes/node";
import type { RunBoard } from "./deps";
import { answerPictures, latePass, lateMemory, nodeOfKey, ORPHAN_AFTER_MS, startText, type LateDeps, type PendingEntry } from "./late";

const node = (id: string): CanvasItem => ({ id, type: "gen", kind: "model", x: 0, y: 0, w: 200, h: 100, provider: "cloud", inputs: [] });
const cloud = (...b64: string[]) => ({ result: { data: b64.map((b) => ({ b64_json: b })) }, width: 64, height: 32 });
const T0 = Date.UTC(2026, 0, 5, 9, 30);

function board(items: CanvasItem[]): RunBoard & { items_: CanvasItem[] } {
  const b = {
    items_: items,
    projectId: "proj",
    items: () => b.items_,
    readOnly: () => false,
    patch: (id: string, patch: Partial<CanvasItem>) => void (b.items_ = b.items_.map((i) => (i.id === id ? { ...i, ...patch } : i))),
    add: (item: CanvasItem) => void b.items_.push(item),
    textColour: () => "#ffffff",
  };
  return b;
}

function deps(entries: PendingEntry[], answers: Record<string, unknown>, opts: { failKeep?: string } = {}) {
  let clock = T0;
  let ids = 0;
  const d = {
    acked: [] as string[],
    claimed: [] as string[],
    kept: [] as string[],
    said: [] as string[],
    logged: [] as string[],
    advance: (ms: number) => void (clock += ms),
    pending: async () => entries.filter((e) => !d.acked.includes(e.key)),
    async claim(key: string) {
      d.claimed.push(key);
      if (!(key in answers)) throw new Error("unknown key");
      return answers[key];
    },
    ack: async (key: string) => void d.acked.push(key),
    async keep(url: string) {
      if (opts.failKeep && url.endsWith(opts.failKeep)) throw new Error("disk full");
      d.kept.push(url);
      return { ref: `library://${url.slice(-2)}`, path: `/m/${url.slice(-2)}.png`, v: "1" };
    },
    say: (text: string) => void d.said.push(text),
    log: (line: string) => void d.logged.push(line),
    now: () => clock,
    newId: () => `r${++ids}`,
    page: "this-page",
    foreign: (id: string) => id === "chatmsg",
  };
  return d satisfies LateDeps;
}

describe("late results", () => {
  it.each([
    ["gen:n1", "n1"],
    ["gen:n1#3", "n1"],
    ["gen:", null],
    ["chat:n1", null],
  ])("the job key %s names node %s", (key, id) => {
    expect(nodeOfKey(key)).toBe(id);
  });

  it.each([
    ["a local run's images", { images: ["AA", "BB"], width: 8, height: 4 }, ["data:image/png;base64,AA", "data:image/png;base64,BB"]],
    ["a local run's one image", { image: "AA" }, ["data:image/png;base64,AA"]],
    ["a cloud run's data", cloud("AA"), ["data:image/png;base64,AA"]],
    ["nothing", null, []],
  ])("reads %s", (_name, answer, urls) => {
    expect(answerPictures(answer).urls).toEqual(urls);
  });

  const entries: PendingEntry[] = [
    { key: "exp-12345678-x", job: "gen:n1", kind: "agg", page: "old", done: true, expired: true, started_ms: T0 },
    { key: "orph", job: "gen:gone", kind: "agg", page: "restored", done: true, started_ms: T0 },
    { key: "k0", job: "gen:n1#0", kind: "agg", page: "old", done: true, started_ms: T0 + 60_000 },
    { key: "k1", job: "gen:n1#1", kind: "agg", page: "old", done: true, started_ms: T0 },
    { key: "mine", job: "gen:n1", kind: "agg", page: "this-page", done: false },
    { key: "other", job: "chat:x", kind: "agg", page: "old", done: true },
    { key: "card", job: "gen:chatmsg", kind: "agg", page: "restored", done: true },
  ];
  const answers = { "exp-12345678-x": cloud("EX"), orph: cloud("O1", "O2"), k0: cloud("A0"), k1: cloud("A1") };

  it("files a node's sub-jobs, reports an expired run once, keeps a gone node's run only after 300 s and never takes this page's own", async () => {
    const b = board([node("n1")]);
    const d = deps(entries, answers);
    const memory = lateMemory(T0);
    await latePass(b, d, memory);
    expect(resultsOf(b.items_[0]!).map((r) => [r.src, r.key])).toEqual([
      ["library://A0", "k0"],
      ["library://A1", "k1"],
    ]);
    expect(d.acked).toEqual(["exp-12345678-x", "k0", "k1"]);
    expect(d.claimed).not.toContain("mine");
    expect(d.said).toEqual([
      t("gen.expired_after_restart", { v0: startText(T0), v1: "exp-1234" }),
      t("gen.late_arrival_at", { v0: startText(T0), v1: 2 }),
    ]);
    expect(d.logged).toEqual([t("gen.unclaimed_log", { v0: 7, v1: 4 })]);

    // Before 300 s the gone node's run waits; after it, it is kept and let go.
    d.said.length = 0;
    await latePass(b, d, memory);
    expect(d.said).toEqual([]);
    d.advance(ORPHAN_AFTER_MS);
    await latePass(b, d, memory);
    expect(d.kept.slice(-2)).toEqual(["data:image/png;base64,O1", "data:image/png;base64,O2"]);
    expect(d.acked).toContain("orph");
    expect(d.said).toEqual([t("gen.orphan_saved", { v0: startText(T0), v1: 2 })]);
    expect(resultsOf(b.items_[0]!)).toHaveLength(2);
    // A chat card's restored run is the chat's to take up.
    expect(d.claimed).not.toContain("card");
  });

  it("leaves an entry whose picture could not be kept for the next pass", async () => {
    const b = board([node("n1")]);
    const d = deps(entries.slice(2, 4), answers, { failKeep: "A1" });
    const memory = lateMemory(T0);
    await latePass(b, d, memory);
    expect(d.acked).toEqual(["k0"]);
    expect(resultsOf(b.items_[0]!).map((r) => r.key)).toEqual(["k0"]);
    await latePass(b, { ...d, keep: async (url: string) => ({ ref: `library://${url.slice(-2)}`, path: "/m/x.png", v: "1" }) }, memory);
    expect(d.acked).toEqual(["k0", "k1"]);
    expect(resultsOf(b.items_[0]!).map((r) => r.key)).toEqual(["k0", "k1"]);
  });

  it("lets go of an entry that cannot be claimed, and does nothing on a read-only board", async () => {
    const b = board([node("n1")]);
    const d = deps([{ key: "lost", job: "gen:n1", kind: "agg", page: "old", done: true }], {});
    await latePass({ ...b, readOnly: () => true }, d, lateMemory(T0));
    expect(d.claimed).toEqual([]);
    await latePass(b, d, lateMemory(T0));
    expect(d.acked).toEqual(["lost"]);
    expect(resultsOf(b.items_[0]!)).toEqual([]);
  });
});
