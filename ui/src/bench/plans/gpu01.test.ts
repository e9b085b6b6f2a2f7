// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const files = new Map<string, string>();
const calls: string[] = [];
const world = { flags: {} as Record<string, boolean>, settings: {} as Record<string, unknown>, media: [] as string[], failFrames: false, clock: 0, opened: null as (() => void) | null };

vi.mock("../io", async (real) => ({
  ...(await real<typeof import("../io")>()),
  sleep: async (ms: number) => {
    world.clock += ms;
    world.opened?.();
    world.opened = null;
  },
  writeQuiet: async (name: string, text: string) => void files.set(name, text),
}));
vi.mock("../flags", () => ({
  mergeFlags: async (changes: Record<string, boolean>) => {
    calls.push(`flags ${JSON.stringify(changes)}`);
    world.flags = { ...world.flags, ...changes };
    return { ...world.flags };
  },
}));
vi.mock("../../core/store", () => ({
  appStore: {
    getState: () => ({
      data: { settings: world.settings },
      persist: (doc: { settings: Record<string, unknown> }) => {
        calls.push(`editMediaMax ${String(doc.settings.editMediaMax)}`);
        world.settings = doc.settings;
      },
      flush: async () => undefined,
    }),
  },
}));
vi.mock("../media", async (real) => ({ ...(await real<typeof import("../media")>()), mediaFiles: async () => world.media.map((path) => ({ bytes: 1 << 20, path })) }));
vi.mock("../quiet", () => ({ quietStore: async () => false }));
vi.mock("../measure/diag", () => ({ benchDiag: async () => ({}) }));
vi.mock("../measure/probes", () => ({ workset: async () => ({ totalMb: 100 }), gpuStat: async () => ({ mineMb: 10 }), powerStat: async () => ({ onAc: true }) }));
vi.mock("../measure/stats", () => ({
  frames: async () => {
    if (world.failFrames) throw new Error("no frames");
    return { avgMs: 16, worstMs: 20, p95Ms: 18, frames: 50 };
  },
}));
// A document's clip elements come a moment after it opens; the last one's stay until then.
const page = vi.hoisted(() => ({ live: 16, w: 1920 }));
const element = (w: number) => Object.defineProperties(document.createElement("video"), { readyState: { value: 4 }, videoWidth: { value: w } });
vi.mock("../scenes/open", () => ({
  benchCleanup: () => undefined,
  benchMediaRow: async () => "bclip1",
  openClipDoc: () => {
    world.opened = () => document.body.replaceChildren(...Array.from({ length: page.live }, () => element(page.w)));
    return world.clock;
  },
}));
vi.mock("./exports", () => ({ allowAsset: async () => undefined }));
vi.mock("./base", async (real) => ({ ...(await real<typeof import("./base")>()), runFloor: async () => (calls.push("floor"), { kind: "floor" }) }));
vi.mock("./field", () => ({ runSelectAll: async (n: number) => (calls.push(`selectall ${n}`), { kind: "selectall", n }) }));
const ready: { readyState: number; videoWidth: number; seeking: boolean }[] = [];
const readyOf = (n: number, videoWidth: number) => ready.splice(0, ready.length, ...Array.from({ length: n }, () => ({ readyState: 4, videoWidth, seeking: false })));
vi.mock("./videomem", async (real) => ({
  ...(await real<typeof import("./videomem")>()),
  pool: () => ({ inDom: 16, ready: 16, pool: null }),
  videos: () => ready,
  runEnterWindow: async (_: string, n: number, label: string) => (calls.push(label), { label, kind: "enter", clips: n }),
  runScrubAcross: async (_: string, n: number, _k: number, label: string) => (calls.push(label), { label, kind: "scrub", clips: n }),
}));

const { GPU01_FILE, GPU01_NO_MEDIA, needsSwitch, perLayer, poolCap, runGpu01All, selectionDoc, splitCounts } = await import("./gpu01");
const { wordList } = await import("../select");
const { noteSampleSize } = await import("../scenes/timelines");

beforeEach(() => {
  world.clock = 0;
  vi.spyOn(performance, "now").mockImplementation(() => world.clock);
  readyOf(16, 1920);
  Object.assign(page, { live: 16, w: 1920 });
  document.body.replaceChildren();
  noteSampleSize("bclip1", 0, 0);
  files.clear();
  calls.length = 0;
  world.flags = { enabled: false, montage: false };
  world.settings = { editMediaMax: null };
  world.media = ["/m/big.mp4"];
  world.failFrames = false;
});

const ON = 'flags {"enabled":true,"montage":true}';
const OFF = 'flags {"enabled":false,"montage":false}';

describe("the pool plan's parts", () => {
  it.each([
    ["gpu01", true],
    ["gpu01 gpu01:return", false],
    ["gpu01:ladder gpu01:split", false],
    ["gpu01:cacheon", true],
    ["gpu01:return gpu01:selall2000on", true],
  ])("%s switches the montage route on: %s", (plan, on) => {
    expect(needsSwitch(wordList(plan, "gpu01"))).toBe(on);
  });

  it("runs only the named part after the media, without the floor or a flag switch", async () => {
    const report = await runGpu01All("gpu01 gpu01:return");
    expect(calls).toEqual(["return: 200 clips seq"]);
    expect(Object.keys(report.parts as object)).toEqual(["gpu01:return"]);
    expect(report.mediaUsed).toEqual({ mb: 1, path: "/m/big.mp4" });
    expect(JSON.parse(files.get(GPU01_FILE)!).parts["gpu01:return"].clips).toBe(200);
  });

  it("runs the frame cache inside the route's switch and puts the pool limit and the flags back", async () => {
    const report = await runGpu01All("gpu01:cacheon");
    expect(calls).toEqual([ON, "editMediaMax 8", "editMediaMax null", OFF]);
    expect(report.flagOn).toBe(true);
    const part = (report.parts as Record<string, { at16: unknown; at8: unknown }>)["gpu01:cacheon"]!;
    expect(part.at16).toMatchObject({ shown: { fromCache: 0, total: 0 }, ws: 100, gpu: 10 });
    expect(report.endFlagOff).toHaveProperty("cache");
  });

  it("switches the route off and the limit back even when the part fails", async () => {
    world.failFrames = true;
    const report = await runGpu01All("gpu01:cacheon gpu01:ladderoff");
    expect(calls).toEqual([ON, "editMediaMax null", OFF, "editMediaMax 100000", "editMediaMax null"]);
    expect((report.errors as { name: string }[]).map((e) => e.name)).toEqual(["gpu01:cacheon", "gpu01:ladderoff"]);
    expect(world.flags).toEqual({ enabled: false, montage: false });
  });

  it("ends after the floor with the skipped entry when there is no video", async () => {
    world.media = [];
    const report = await runGpu01All("gpu01");
    expect(calls).toEqual(["floor"]);
    expect(report.parts).toEqual({ "gpu01:floor": { kind: "floor" }, "gpu01:media": GPU01_NO_MEDIA });
    expect(report.plan).toBe("gpu01");
  });

  // The viewer keeps 16 live 1080p clips or 4 live 4K ones: each step ends once the budget's count is ready.
  it.each([
    ["1080p", 1920, 1080, 16, [10, 16, 16, 16]],
    ["4K", 3840, 2160, 4, [4, 4, 4, 4]],
  ])("the ladder over a %s sample waits for what the live budget gives, on the new document's elements", async (_n, w, h, live, want) => {
    noteSampleSize("bclip1", w, h);
    readyOf(live, w);
    Object.assign(page, { live, w });
    const report = await runGpu01All("gpu01:ladder");
    const rows = (report.parts as Record<string, { want?: number; timedOut?: boolean; readyMs?: number }[]>)["gpu01:ladder"]!.slice(0, 4);
    expect(rows.map((r) => r.want)).toEqual(want);
    expect(rows.map((r) => [r.timedOut, r.readyMs])).toEqual(want.map(() => [false, 50]));
  });

  it("skips lifting the pool limit when no setting holds it", async () => {
    world.settings = {};
    const report = await runGpu01All("gpu01:ladderoff");
    expect((report.parts as Record<string, unknown>)["gpu01:ladderoff"]).toEqual({ skipped: "pool cap is a constant in this build (before B)" });
    expect(calls).toEqual([]);
  });
});

describe("the pool plan's figures", () => {
  it.each([
    [{ editMediaMax: null }, { cap: 16, settable: true }],
    [{ editMediaMax: 8 }, { cap: 8, settable: true }],
    [{ editMediaMax: 0 }, { cap: 16, settable: true }],
    [{}, { cap: 16, settable: false }],
  ])("pool limit of %j", (settings, want) => {
    expect(poolCap(settings)).toEqual(want);
  });

  it.each<[string, number, number, number[]]>([
    ["1080p", 1, 16, [10, 16]],
    ["4K", 4, 16, [4]],
    ["1080p with the pool off", 1, 100000, [10, 50, 100, 200]],
    ["720p under a budget of 50", 1, 50, [10, 50]],
  ])("the split ladder of %s elements stops at the live budget", (_n, weight, max, counts) => {
    expect(splitCounts(weight, max)).toEqual(counts);
  });

  it("divides each step's growth by the element count, null where a figure is missing", () => {
    const at = (ws: number, gpu: number | null) => ({ ws, gpu, heap: 5 });
    const out = perLayer({ base: at(100, 10), el: at(110, 10), meta: at(130, null), frame: at(160, 40), shown: at(170, 50) }, 10);
    expect(out.ws).toEqual({ el: 1, meta: 2, frame: 3, shown: 1, total: 7 });
    expect(out.gpu).toEqual({ el: 0, meta: null, frame: null, shown: 1, total: 4 });
    expect(out.heap.total).toBe(0);
  });

  it("puts the far clip on a track of its own at 600 s", () => {
    const tl = selectionDoc("m").timelines[0] as { tracks: { id: string }[]; clips: { id: string; trackId: string; at: number }[] };
    expect(tl.clips).toHaveLength(201);
    expect(tl.tracks.at(-1)!.id).toBe("tfar");
    expect(tl.clips.at(-1)).toMatchObject({ id: "cfar", trackId: "tfar", at: 600 });
  });
});
