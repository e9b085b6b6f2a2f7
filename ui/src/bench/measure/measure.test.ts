// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { boardEvent, hitPoint, measureHit, measurePan, zoomBack, zoomLadder } from "./board";
import { boardEl } from "./counters";
import { fnv1a, domFingerprint } from "./fingerprint";
import { parseGpuStat, parsePowerStat, parseWorkset } from "./probes";
import { dropStats, frameStats, idleStats, sampleIntervals } from "./stats";

describe("frame statistics", () => {
  it("an empty list gives zeros and the capped rate", () => {
    expect(frameStats([])).toEqual({ frames: 0, avgMs: 0, worstMs: 0, p95Ms: 0, fps: 1000000 });
    expect(idleStats([])).toBeNull();
  });

  it("takes the 95th percentile at floor(0.95 × count) of the ascending list", () => {
    const list = Array.from({ length: 20 }, (_, i) => 20 - i);
    expect(frameStats(list)).toEqual({ frames: 20, avgMs: 10.5, worstMs: 20, p95Ms: 20, fps: 95.2 });
    expect(frameStats([16.666, 16.667, 33.333])).toMatchObject({ avgMs: 22.22, p95Ms: 33.33, fps: 45 });
  });

  it("idle: the median at floor(count / 2), rounded to 3 places", () => {
    expect(idleStats([8.3333, 16.6666, 16.6667, 50])).toEqual({ frames: 4, medianMs: 16.667, hz: 60, avgMs: 22.917, worstMs: 50 });
  });

  it("drops: every interval past 1.5 P adds the frames it swallowed, at least one", () => {
    // P 6.9: 10.4 ms is late by a hair (round 1.5 − 1 = 1 → max 1), 27.6 ms swallows 3.
    const stats = dropStats([6.9, 6.9, 10.4, 27.6, 17], 6.9);
    expect(stats).toMatchObject({ frames: 5, dropped: 1 + 3 + 1, lateFrames: 3, over16: 2 });
    expect(stats.droppedPct).toBe(50);
    expect(dropStats([10.3], 6.9).dropped).toBe(0);
  });

  it("samples nothing on a hidden page that gets no animation frames", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const ticks: number[] = [];
    const done = sampleIntervals((t) => ticks.push(t), 100);
    await vi.runAllTimersAsync();
    const intervals = await done;
    vi.useRealTimers();
    expect(intervals).toEqual([]);
    expect(ticks.length).toBeGreaterThan(1);
    expect(frameStats(intervals).fps).toBe(1000000);
  });
});

describe("board counters and hit testing", () => {
  it("without a board the body stands in", () => {
    document.body.innerHTML = '<div tabindex="0"><span>no items</span></div>';
    expect(boardEl()).toBe(document.body);
  });

  it("walks the hit points by 37 across and 53 down inside the board less 20 px", () => {
    const rect = { left: 10, top: 5, width: 140, height: 100 };
    expect([0, 1, 2, 3].map((i) => hitPoint(rect, i))).toEqual([
      { x: 30, y: 25 },
      { x: 67, y: 78 },
      { x: 104, y: 71 },
      { x: 41, y: 64 },
    ]);
    expect(hitPoint({ left: 0, top: 0, width: 30, height: 30 }, 5)).toEqual({ x: 20, y: 20 });
  });

  it("counts a hit for an item or anything inside one", () => {
    document.body.innerHTML = '<div id="b" tabindex="0"><div data-item="k0"><i id="in"></i></div><p id="out"></p></div>';
    const inner = document.getElementById("in")!;
    const outer = document.getElementById("out")!;
    let i = 0;
    document.elementFromPoint = () => (i++ % 2 === 0 ? inner : outer);
    expect(measureHit(10)).toMatchObject({ hits: 5, of: 10 });
  });
});

describe("board gestures", () => {
  // The focusable board wraps the surface that listens, as a board with side panels does.
  function nestedBoard(visibleFor: (zoomedOut: number) => number) {
    document.body.innerHTML = '<div id="wrap" tabindex="0"><aside id="side"></aside><div id="surface"></div></div>';
    const surface = document.getElementById("surface")!;
    const side = document.getElementById("side")!;
    let out = 0;
    const draw = () => {
      surface.innerHTML = Array.from({ length: visibleFor(out) }, (_, i) => `<div data-item="k${i}"></div>`).join("");
    };
    surface.addEventListener("wheel", (e) => {
      out += e.deltaY > 0 ? 1 : -1;
      draw();
    });
    draw();
    return { surface, side, zoomedOut: () => out, under: (el: Element) => (document.elementFromPoint = () => el) };
  }

  it("sends the event to the element under the point when it lies on the board, else to the board", () => {
    const board = nestedBoard(() => 3);
    const seen: string[] = [];
    document.getElementById("wrap")!.addEventListener("pointerdown", (e) => seen.push((e.target as HTMLElement).id || "item"));
    board.under(board.surface.firstElementChild!);
    boardEvent("pointerdown", { x: 5, y: 5 }, { button: 1, buttons: 4 });
    boardEvent("wheel", { x: 5, y: 5 }, { deltaY: 120 });
    expect(board.zoomedOut()).toBe(1);
    board.under(document.body);
    boardEvent("pointerdown", { x: 5, y: 5 });
    boardEvent("wheel", { x: 5, y: 5 }, { deltaY: 120 });
    expect(board.zoomedOut()).toBe(1);
    expect(seen).toEqual(["item", "wrap"]);
  });

  it("a pan leaves the view where it began", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => setTimeout(() => f(performance.now()), 16));
    const board = nestedBoard(() => 3);
    board.under(board.surface);
    // The surface pans by the moves made with the middle button held, as the board does.
    let held: { x: number; y: number } | null = null;
    const offset = { x: 0, y: 0 };
    board.surface.addEventListener("pointerdown", (e) => (held = { x: e.clientX, y: e.clientY }));
    board.surface.addEventListener("pointermove", (e) => {
      if (!held || e.buttons !== 4) return;
      offset.x += e.clientX - held.x;
      offset.y += e.clientY - held.y;
      held = { x: e.clientX, y: e.clientY };
    });
    board.surface.addEventListener("pointerup", () => (held = null));
    const ran = measurePan();
    await vi.runAllTimersAsync();
    expect((await ran).frames).toBeGreaterThan(0);
    vi.useRealTimers();
    vi.unstubAllGlobals();
    expect(offset).toEqual({ x: 0, y: 0 });
  });

  it("the zoom ladder climbs while zooming out shows more items, stops at the first still rung, and zooms back", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => setTimeout(() => f(performance.now()), 16));
    // Each rung's four steps show 40 more items until all 200 are on screen.
    const board = nestedBoard((out) => Math.min(200, 40 + 10 * out));
    board.under(board.surface);
    const ran = zoomLadder();
    await vi.runAllTimersAsync();
    const { rungs, ticks } = await ran;
    expect(rungs.map((r) => r.items)).toEqual([80, 120, 160, 200, 200]);
    expect(ticks).toBe(20);
    const back = zoomBack(ticks);
    await vi.runAllTimersAsync();
    await back;
    vi.useRealTimers();
    vi.unstubAllGlobals();
    expect(board.zoomedOut()).toBe(0);
  });
});

describe("probe parsers", () => {
  it("a GPU text with only the counter error keeps the message up to its next '=' and no sizes", () => {
    expect(parseGpuStat("gpu_counter_error=Счётчик не найден: a=b\r\n")).toEqual({
      mineMb: null,
      allMb: null,
      adapterMb: null,
      sharedMb: null,
      smi: [],
      counterError: "Счётчик не найден: a",
    });
  });

  it("reads sizes and one record per smi line", () => {
    const text = "gpu_mine_mb=512.5\r\ngpu_all_mb=2048\r\nadapter_dedicated_mb=3000.1\r\ngpu_mine_shared_mb=12\r\nsmi=RTX 4060, 812, 8188, 51, 2535, 3105, 12, 24.5\r\n";
    const stat = parseGpuStat(text);
    expect(stat).toMatchObject({ mineMb: 512.5, allMb: 2048, adapterMb: 3000.1, sharedMb: 12 });
    expect(stat.smi).toEqual([{ name: "RTX 4060", usedMb: "812", totalMb: "8188", tempC: "51", clockMhz: "2535", clockMaxMhz: "3105", utilPct: "12", powerW: "24.5" }]);
    expect(stat.counterError).toBeUndefined();
  });

  it("reads the working set and the power state; absent fields stay null", () => {
    const ws = parseWorkset("total_ws_mb=812.3\r\ntotal_private_mb=640\r\nprocs=5\r\nproc=qn|pid=1|ws_mb=400\r\nproc=WebKitWebProcess|pid=2|ws_mb=300\r\n");
    expect(ws).toEqual({ totalMb: 812.3, privateMb: 640, procs: 5, top: ["proc=qn|pid=1|ws_mb=400", "proc=WebKitWebProcess|pid=2|ws_mb=300"] });
    expect(parseWorkset("")).toEqual({ totalMb: null, privateMb: null, procs: null, top: [] });
    expect(parsePowerStat("battery_present=1\r\nbattery_percent=84\r\nbattery_status=2\r\non_ac=1\r\nscheme=Сбалансированная\r\n")).toEqual({
      battery: true,
      onAc: true,
      percent: 84,
      scheme: "Сбалансированная",
    });
    expect(parsePowerStat("battery_present=0\n")).toEqual({ battery: false, onAc: null, percent: null, scheme: null });
  });
});

describe("DOM fingerprint", () => {
  it.each([
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
  ])("FNV-1a of %j", (text, hash) => {
    expect(fnv1a(text)).toBe(hash);
  });

  it("hashes the outer HTML and counts the elements inside", () => {
    document.body.innerHTML = "<div id=f><b>x</b><i></i></div>";
    const el = document.getElementById("f")!;
    expect(domFingerprint(el)).toEqual({ len: el.outerHTML.length, hash: fnv1a(el.outerHTML), nodes: 2 });
  });
});
