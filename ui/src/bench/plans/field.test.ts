// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// A clock the stand's waits move on, a file of one frame size behind every
// element, and the live budget's setting.
const stand = vi.hoisted(() => ({ clock: 0, w: 3840, h: 2160, readyUpTo: Infinity, opened: 0, settings: {} as Record<string, unknown>, panMs: (_n: number): number => 16, boards: [] as number[] }));
vi.mock("../io", async (real) => ({ ...(await real<typeof import("../io")>()), sleep: async (ms: number) => void (stand.clock += ms), writeQuiet: async () => undefined }));
vi.mock("../../core/store", () => ({ appStore: { getState: () => ({ data: { settings: stand.settings } }) } }));
vi.mock("../../media/player/mediaPlayer", () => ({
  playInto: async (v: HTMLVideoElement) => {
    stand.opened++;
    if (stand.opened <= stand.readyUpTo) for (const [k, value] of [["readyState", 4], ["videoWidth", stand.w], ["videoHeight", stand.h]] as const) Object.defineProperty(v, k, { value, configurable: true });
    return () => undefined;
  },
}));
vi.mock("../measure/stats", async (real) => ({ ...(await real<typeof import("../measure/stats")>()), frames: async () => ({ avgMs: 16, worstMs: 17 }) }));
vi.mock("../measure/probes", async (real) => ({ ...(await real<typeof import("../measure/probes")>()), workset: async () => ({ totalMb: 500 }), gpuStat: async () => ({ mineMb: null, allMb: null, adapterMb: null, sharedMb: null, smi: [] }) }));
// A board of n local videos puts n elements on the page, the first `readyUpTo` of them ready.
vi.mock("../scenes/open", async (real) => ({
  ...(await real<typeof import("../scenes/open")>()),
  applyScene: async (board: { items: unknown[] }) => {
    document.body.replaceChildren();
    stand.boards.push(board.items.length);
    board.items.forEach((_, i) => {
      const v = document.createElement("video");
      Object.defineProperty(v, "readyState", { value: i < stand.readyUpTo ? 4 : 0 });
      document.body.append(v);
    });
    return {};
  },
}));
vi.mock("../measure/board", async (real) => ({ ...(await real<typeof import("../measure/board")>()), measurePan: async () => ({ avgMs: stand.panMs(stand.boards[stand.boards.length - 1]!), worstMs: 30 }) }));

const { workingTimeline } = await import("./exports");
const { familyWords } = await import("../select");
const { badFrameMs, DECODERS_STOP, filterGrid, filterMpx, filterVerdict, MPX_LIMIT, notesPages, picturesMb, realClipsDoc, runDecoders, runVramLadder, SOAK_PARTS, soakSummary, videoBoard } = await import("./field");
import type { FilterRow } from "./field";

describe("real content plan", () => {
  it("prices a filter combination in megapixels and skips the ones past the limit", () => {
    expect(filterMpx(200, 150, 1, 1)).toBe(0.17);
    expect(filterMpx(1412, 957, 0, 1000)).toBe(0);
    expect(filterMpx(1412, 957, 1, 1000)).toBeGreaterThan(MPX_LIMIT);
    expect(filterMpx(200, 150, 3, 1000)).toBe(514.8);
    expect(filterMpx(200, 150, 5, 1000)).toBeGreaterThan(MPX_LIMIT);
  });

  it("lays the filter grid out in square columns with the gap", () => {
    const items = filterGrid(10, 200, 150, 2, false).items as { id: string; x: number; y: number; effects: unknown[] }[];
    expect(items.map((i) => [i.x, i.y]).slice(0, 5)).toEqual([[0, 0], [240, 0], [480, 0], [720, 0], [0, 190]]);
    expect(items[9]!.id).toBe("x9");
    expect(items.every((i) => i.effects.length === 2)).toBe(true);
  });

  it("finds the cheapest row on screen that broke 16 ms and the dearest that held", () => {
    const rows: FilterRow[] = [
      { mpx: 10, count: 10, drawn: 10, avgMs: 12, zoomAvgMs: 15 },
      { mpx: 40, count: 10, drawn: 5, avgMs: 14, zoomAvgMs: 20 },
      { mpx: 90, count: 10, drawn: 10, avgMs: 30, zoomAvgMs: 30 },
      { mpx: 900, count: 1000, skipped: "слишком велико для замера" },
      { mpx: 5, count: 10, error: "упало" },
    ];
    const { broke, held } = filterVerdict(rows);
    expect(rows.map((r) => r.mpxOnScreen)).toEqual([10, 20, 90, undefined, undefined]);
    expect(broke).toBe(rows[1]);
    expect(held).toBe(rows[0]);
    expect(filterVerdict([rows[3]!]).held).toBeNull();
  });

  it("sizes the picture memory at 16:9 in MiB", () => {
    expect([picturesMb(100, 1024), picturesMb(500, 3840)]).toEqual([225, 15820]);
  });

  it("puts each real clip on a track of its own at the start", () => {
    const tl = workingTimeline(realClipsDoc("bclip1", 3));
    expect(tl.clips.map((c) => [c.id, c.trackId, c.at, c.in, c.out, c.muted])).toEqual([
      ["c0", "t0", 0, 0, 6, true],
      ["c1", "t1", 0, 0, 6, true],
      ["c2", "t2", 0, 0, 6, true],
    ]);
  });

  it("lays the board's local videos out on square columns, 360 across and 220 down, named by the file", () => {
    const items = videoBoard("/media/Клип 1.mp4", 5).items;
    expect(items.map((i) => [i.id, i.x, i.y])).toEqual([["v0", 0, 0], ["v1", 360, 0], ["v2", 720, 0], ["v3", 0, 220], ["v4", 360, 220]]);
    expect(items[4]).toMatchObject({ type: "localvideo", w: 320, h: 180, src: "/media/Клип 1.mp4", name: "Клип 1.mp4" });
  });

  it("shares the pictures between all notes pages, titled from one", () => {
    const pages = notesPages(2, ["media://a", "media://b"], "2026-01-01T00:00:00.000Z");
    expect(pages.map((p) => [p.id, p.title, p.ownerKind, p.parentId])).toEqual([["np0", "Нота 1", null, null], ["np1", "Нота 2", null, null]]);
    const blocks = JSON.parse(String(pages[0]!.content)) as { type: string; props: { url?: string; previewWidth?: number } }[];
    expect(blocks.filter((b) => b.type === "image").map((b) => [b.props.url, b.props.previewWidth])).toEqual([["media://a", 512], ["media://b", 512]]);
  });
});

describe("bare decoder elements", () => {
  beforeEach(() => {
    Object.assign(stand, { clock: 0, opened: 0, readyUpTo: Infinity, settings: {} });
    vi.spyOn(performance, "now").mockImplementation(() => stand.clock);
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  // A file's elements weigh its frame area over 1080p against the editor's budget of 16.
  it.each<[string, number, number, Record<string, unknown>, number, number, string]>([
    ["4K stops at 4", 3840, 2160, {}, 80, 4, DECODERS_STOP.budget],
    ["DCI 4K stops at 3", 4096, 2160, {}, 80, 3, DECODERS_STOP.budget],
    ["1080p stops at 16", 1920, 1080, {}, 80, 16, DECODERS_STOP.budget],
    ["4K under a budget of 8 stops at 2", 3840, 2160, { editMediaMax: 8 }, 80, 2, DECODERS_STOP.budget],
    ["720p within the budget opens all it was asked for", 1280, 720, {}, 10, 10, DECODERS_STOP.all],
  ])("%s", async (_n, w, h, settings, max, opened, stop) => {
    Object.assign(stand, { w, h, settings });
    const rec = await runDecoders("/media/clip.mp4", max);
    expect(rec).toMatchObject({ kind: "decoders", url: "/media/clip.mp4", ceiling: null, opened, stop });
    expect(stand.opened).toBe(opened);
    expect(rec.rows.at(-1)).toMatchObject({ ready: true, alive: opened });
    expect(document.querySelectorAll("video")).toHaveLength(0);
  });

  it("stops at the first element that is not ready in 4 s and names it the ceiling", async () => {
    Object.assign(stand, { w: 1920, h: 1080, readyUpTo: 2 });
    const rec = await runDecoders("/media/clip.mp4", 80);
    expect(rec).toMatchObject({ ceiling: 3, opened: 3, stop: DECODERS_STOP.notReady });
    expect(rec.rows.map((r) => [r.n, r.ready, r.alive])).toEqual([[1, true, 1], [2, true, 2], [3, false, 2]]);
    expect(stand.clock).toBeGreaterThanOrEqual(4000);
  });
});

describe("laptop plan", () => {
  it("runs the twenty-minute soaks only when named", () => {
    const all = familyWords("laptop", "laptop", SOAK_PARTS);
    expect([all("laptop:floor"), all("laptop:soak"), all("laptop:soakheavy")]).toEqual([true, false, false]);
    const named = familyWords("laptop:soak", "laptop", SOAK_PARTS);
    expect([named("laptop:floor"), named("laptop:soak"), named("laptop:soakheavy")]).toEqual([false, true, false]);
  });

  it("measures the soak's growth from its first row to its last", () => {
    const smi = (tempC: string) => ({ name: "gpu", usedMb: "", totalMb: "", tempC, clockMhz: "", clockMaxMhz: "", utilPct: "", powerW: "" });
    expect(soakSummary([{ minute: 0, avgMs: 16, smi: smi("50") }, { minute: 1, avgMs: 18, smi: null }, { minute: 2, avgMs: 20, smi: smi("71") }])).toEqual({ growPct: 25, tempFirst: "50", tempLast: "71" });
    expect(soakSummary([])).toEqual({ growPct: null, tempFirst: null, tempLast: null });
  });
});

describe("video memory ladder", () => {
  beforeEach(() => {
    stand.boards = [];
    stand.readyUpTo = Infinity;
    stand.panMs = () => 16;
  });

  it.each([
    ["runs every count when all come ready in good frames", Infinity, () => 16, [1, 5, 20], null],
    ["stops at the first count with a video that did not come ready", 7, () => 16, [1, 5, 20], 20],
    ["stops at the first count whose frames pass four floors", Infinity, (n: number) => (n >= 5 ? 70 : 16), [1, 5], 5],
  ] as const)("%s", async (_what, readyUpTo, panMs, boards, ceiling) => {
    stand.readyUpTo = readyUpTo;
    stand.panMs = panMs;
    const out = await runVramLadder("/media/clip.mp4", [1, 5, 20], 16.7);
    expect(stand.boards).toEqual(boards);
    expect(out.ceiling).toBe(ceiling);
    expect(out.rows.map((r) => [r.n, r.videos, r.alive])).toEqual(boards.map((n) => [n, n, Math.min(n, readyUpTo)]));
  });

  it("takes four idle frames as a bad one, and 60 ms without a floor", () => {
    expect([badFrameMs(16.7), badFrameMs(null), badFrameMs(0)]).toEqual([66.8, 60, 60]);
  });
});
