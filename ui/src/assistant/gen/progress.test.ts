import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../core/bridge", () => ({ invoke: async () => null, listen: () => Promise.resolve(() => undefined), isAutomation: () => false }));
const p = await import("./progress");

beforeEach(() => p.resetGenProgress());

describe("local progress", () => {
  // As the engine reports a run: two weight-loading lines, a note, then the steps.
  const recorded: [number, Record<string, unknown>][] = [
    [100, { phase: "load", step: 1, steps: 4, ratio: 0.25 }],
    [300, { phase: "load", step: 4, steps: 4, ratio: 1 }],
    [350, { phase: "note", note: "loading tensors", ratio: -1 }],
    [400, { phase: "sample", step: 0, steps: 0 }],
    [1000, { phase: "sample", step: 1, steps: 8 }],
    [1000, { phase: "sample", step: 1, steps: 8 }],
    [1500, { phase: "sample", step: 2, steps: 8 }],
    [2000, { phase: "sample", step: 3, steps: 8 }],
  ];

  it("turns a recorded sequence into phases, marks and the time left", () => {
    let s = p.freshLocal(0);
    const seen: string[] = [];
    for (const [at, payload] of recorded) {
      s = p.applyGenProgress(s, payload, at);
      seen.push(p.localText(s));
    }
    expect(seen).toEqual([
      "Читает веса — 25 %",
      "Читает веса — 100 %",
      "Читает веса — 100 %",
      "Читает веса — 100 %",
      "Шаг 1 из 8",
      "Шаг 1 из 8",
      "Шаг 2 из 8",
      "Шаг 3 из 8",
    ]);
    expect(s).toMatchObject({ phase: "sample", step: 3, steps: 8, ratio: 3 / 8, note: "loading tensors", phaseAt: 1000, phaseStep0: 1 });
    expect(s.marks).toEqual([{ step: 1, at: 1000 }, { step: 2, at: 1500 }, { step: 3, at: 2000 }]);
    // half a second per step, five steps to go
    expect(p.remainingSecs(s)).toBeCloseTo(2.5);
  });

  it("a payload without steps or a repeat leaves the state as it was", () => {
    const s = p.applyGenProgress(p.freshLocal(0), { phase: "sample", step: 2, steps: 10 }, 10);
    expect(p.applyGenProgress(s, { phase: "sample", step: 5, steps: 0 }, 20)).toBe(s);
    expect(p.applyGenProgress(s, { phase: "sample", step: 2, steps: 10 }, 30)).toBe(s);
    expect(p.applyGenProgress(s, { phase: "note", note: "" }, 30)).toBe(s);
  });

  it("keeps the last nine marks", () => {
    let s = p.freshLocal(0);
    for (let i = 1; i <= 15; i += 1) s = p.applyGenProgress(s, { phase: "sample", step: i, steps: 30 }, i * 100);
    expect(s.marks.map((m) => m.step)).toEqual([7, 8, 9, 10, 11, 12, 13, 14, 15]);
  });

  it.each([
    ["before any step", (s: ReturnType<typeof p.freshLocal>) => s, null],
    ["one mark too soon after the phase began", (s: ReturnType<typeof p.freshLocal>) => p.applyGenProgress(s, { phase: "sample", step: 1, steps: 8 }, 100), null],
    ["at the last step", (s: ReturnType<typeof p.freshLocal>) => p.applyGenProgress(p.applyGenProgress(s, { phase: "sample", step: 1, steps: 2 }, 0), { phase: "sample", step: 2, steps: 2 }, 5000), null],
  ])("no time left %s", (_n, make, want) => {
    expect(p.remainingSecs(make(p.freshLocal(0)))).toBe(want);
  });

  it("the state lives from the first begin to the last end", () => {
    const heard = vi.fn();
    const off = p.onLocalProgress(heard);
    p.localProgressBegin(5);
    p.localProgressBegin(6);
    expect(p.localProgress()?.startedAt).toBe(5);
    p.localProgressEnd();
    expect(p.localProgress()).not.toBeNull();
    p.localProgressEnd();
    expect(p.localProgress()).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    off();
  });

  it.each([
    [undefined, ""],
    [5.4, "5 с"],
    [59, "59 с"],
    [65, "1 мин 05 с"],
    [600, "10 мин 00 с"],
  ])("%s seconds read %j", (secs, text) => {
    expect(p.formatSecs(secs)).toBe(text);
  });
});

describe("cloud progress", () => {
  it("aggregates a node's jobs; other prefixes are ignored", () => {
    expect(p.cloudProgressApply({ job: "canvas:n1", phase: "load" }, 0)).toBe(false);
    expect(p.cloudProgressApply({ job: "gen:n7#0", phase: "draw" }, 1000)).toBe(true);
    p.cloudProgressApply({ job: "gen:n7#1", phase: "load", got: 1048576, total: 4194304 }, 2000);
    expect(p.nodeStatus("n7", 11_000)).toMatchObject({ phase: "draw", since: 1000, secs: 10 });
    p.cloudProgressApply({ job: "gen:n7#0", phase: "load", got: 524288, total: 0 }, 3000);
    const s = p.nodeStatus("n7", 11_000)!;
    // one loading job without a length: no total, no percentage
    expect(s).toMatchObject({ phase: "load", got: 1572864, total: 0, since: 1000 });
    expect(p.cloudText(s)).toBe("Готово, загружаю в программу: 1.5 МБ");
    p.cloudProgressApply({ job: "gen:n7#0", phase: "load", got: 1048576, total: 4194304 }, 4000);
    expect(p.cloudText(p.nodeStatus("n7")!)).toBe("Готово, загружаю в программу: 25 % (2.0 из 8.0 МБ)");
    expect(p.nodeStatus("other")).toBeNull();
  });

  it("a retry marker without jobs reads as a lost connection until progress comes again", () => {
    p.nodeLost("n2", 15, 1000);
    const s = p.nodeStatus("n2", 41_000)!;
    expect(s).toMatchObject({ phase: "draw", since: 1000, secs: 40, lost: { at: 1000, nextSec: 15 } });
    expect(p.cloudText(s)).toBe("Связь прервалась, получаю результат заново…");
    expect(p.cloudCalm(s, true)).toEqual({ calm: true, why: false });
    p.cloudProgressApply({ job: "gen:n2", phase: "queue" }, 42_000);
    expect(p.nodeStatus("n2", 42_000)?.lost).toBeNull();
    expect(p.nodeCounts(["n2", "n9"], 42_000)).toEqual({ total: 2, draw: 1, load: 1 });
  });
});

describe("busy register", () => {
  it("a late answer after a cancel is stale and cannot end the new run", () => {
    const first = p.busyBegin("n1", "gen:n1");
    p.cloudProgressApply({ job: "gen:n1", phase: "draw" }, 0);
    expect(p.busyCancel("n1")).toBe("gen:n1");
    expect(p.nodeStatus("n1")).toBeNull();
    expect(p.busyStale("n1", first)).toBe(true);
    expect(p.busyEnd("n1", first)).toBe(false);
    const second = p.busyBegin("n1");
    expect(p.busyEnd("n1", first)).toBe(false);
    expect(p.isBusy("n1")).toBe(true);
    expect(p.busyStale("n1", second)).toBe(false);
    expect(p.busyEnd("n1", second)).toBe(true);
    expect(p.anyBusy()).toBe(false);
  });

  it("waiting nodes leave with their run or the one they wait on", () => {
    p.busyBegin("a");
    p.busyWait(["a", "b", "c"], "a");
    expect([p.waitingOn("a"), p.waitingOn("b"), p.waitingOn("c")]).toEqual([null, "a", "a"]);
    p.busyBegin("b");
    expect(p.waitingOn("b")).toBeNull();
    p.busyCancel("a");
    expect(p.waitingOn("c")).toBeNull();
    expect(p.busyBegin("")).toBe(0);
  });

  it("a listener that throws does not stop the others", () => {
    const ok = vi.fn();
    const offs = [p.onBusy(() => { throw new Error("x"); }), p.onBusy(ok)];
    p.busyBegin("z");
    expect(ok).toHaveBeenCalled();
    offs.forEach((off) => off());
  });
});

describe("typical durations", () => {
  it("keeps five values a key and ignores runs under a second", () => {
    let times: Record<string, readonly number[]> = {};
    expect(p.typicalAdd(times, "k", 800)).toBe(times);
    expect(p.typicalAdd(times, "", 5000)).toBe(times);
    for (const ms of [1000, 2000, 3000, 4000, 5000, 6000]) times = { ...p.typicalAdd(times, "k", ms) };
    expect(times.k).toEqual([2000, 3000, 4000, 5000, 6000]);
    expect(p.typicalSecs(times, "k")).toBe(4);
    expect(p.typicalSecs(times, "none")).toBeNull();
    expect(p.pictureTimeKey("", 2048, 1152, 2)).toBe("?@5");
    expect(p.videoTimeKey("veo-fast", 7.6)).toBe("vid@veo-fast@8");
  });

  it("the timer bar reaches 0.9 at the typical time and stays below 0.97", () => {
    expect(p.timerRatio(10, 20)).toBeCloseTo(0.45);
    expect(p.timerRatio(20, 20)).toBeCloseTo(0.9);
    expect(p.timerRatio(60, 20)).toBeGreaterThan(0.9);
    expect(p.timerRatio(60, 20)).toBeLessThan(0.97);
  });
});

describe("stored names", () => {
  const at = new Date(2025, 2, 4, 9, 7);
  it.each([
    ["Veo 3.1: fast", "video", "", "Veo 3.1- fast 2025-03-04 09-07.mp4"],
    ["a/b\\c*?d", "audio", "local-media://x/sound.WAV?v=2", "a-b-c-d 2025-03-04 09-07.wav"],
    ["   ", "video", "", "ролик 2025-03-04 09-07.mp4"],
    ["", "audio", "file.toolongext", "звук 2025-03-04 09-07.mp3"],
    ["z-image-turbo", "image", "", "z-image-turbo 2025-03-04 09-07.png"],
    ["../../etc/passwd", "image", "", "..-..-etc-passwd 2025-03-04 09-07.png"],
  ] as const)("%j as %s is %j", (model, kind, ref, want) => {
    expect(p.storedName(model, kind, at, ref)).toBe(want);
  });
});
