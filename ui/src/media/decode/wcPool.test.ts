import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bufferReader, FakeChunkClass, FakeDecoder, fixture } from "./decoder.test-util";
import { indexVideo } from "./demux";
import type { RangeReader } from "./rangeRead";
import {
  _wcReset,
  IDLE_BYTES,
  IDLE_MS,
  onWcEvent,
  wcAvailable,
  wcConfigure,
  wcHeld,
  wcLastShown,
  wcLayer,
  wcProxyOf,
  wcRelease,
  wcStats,
  wcTick,
  type WcAnswer,
  type WcEnv,
  type WcEvent,
  type WcFrame,
} from "./wcPool";

// Files by URL: "bframes" (64 × 48, 24 fps, open groups), "gop3s", "big", and junk.
const files: Record<string, ArrayBuffer> = {
  bframes: fixture("bframes.mp4"),
  gop3s: fixture("gop3s.mp4"),
  big: fixture("big.mp4"),
  lead: fixture("lead.mp4"),
  ten: fixture("ten.mp4"),
  junk: new Uint8Array(2048).fill(3).buffer,
};
const fileOf = (url: string) => files[url.replace(/^(\w+).*$/, "$1")] ?? files.bframes!;
const reader: RangeReader = (url, a, b) => bufferReader(fileOf(url))(url, a, b);

interface Setup {
  clock: { t: number };
  events: WcEvent[];
  copies: number[];
  yuv: unknown[][];
  builds: { path: string; kind: string }[];
  finishBuild: (out: string | null) => void;
  /** Each build's signal, in start order. */
  signals: AbortSignal[];
}

function setup(over: Partial<WcEnv> = {}): Setup {
  const s: Setup = { clock: { t: 1000 }, events: [], copies: [], yuv: [], builds: [], finishBuild: () => undefined, signals: [] };
  const env: WcEnv = {
    VideoDecoder: FakeDecoder as never,
    EncodedVideoChunk: FakeChunkClass as never,
    read: reader,
    engine: {
      copyFrame: (handle) => (s.copies.push(handle), true),
      copyYuv: (...args) => (s.yuv.push(args), true),
    },
    makeProxy: (path, kind, _onRatio, signal) => {
      s.builds.push({ path, kind });
      s.signals.push(signal);
      // Like the encoder's job: cancelling it rejects.
      return new Promise((resolve, reject) => {
        s.finishBuild = resolve;
        signal.addEventListener("abort", () => reject(new Error("cancelled")));
      });
    },
    urlOf: (path) => `${path}#url`,
    now: () => s.clock.t,
    ...over,
  };
  wcConfigure(env);
  onWcEvent((e) => s.events.push(e));
  return s;
}

const req = (over: Partial<Parameters<typeof wcLayer>[0]> = {}) => ({ layer: "L1", url: "bframes", path: "/m/bframes.mp4", t: 0, mode: "exact" as const, ...over });

/** Asks until the answer passes the check (each try a new drawn frame). */
async function until(r: Parameters<typeof wcLayer>[0], ok: (a: WcAnswer) => boolean): Promise<WcAnswer> {
  let a: WcAnswer = null;
  await vi.waitFor(
    () => {
      wcTick();
      a = wcLayer(r);
      expect(ok(a)).toBe(true);
    },
    { timeout: 4000, interval: 5 },
  );
  return a;
}
const isFinal = (a: WcAnswer): a is WcFrame => !!a && !("legacy" in a) && a.final;
const isLegacy = (a: WcAnswer) => !!a && "legacy" in a;

beforeEach(() => {
  FakeDecoder.reset();
  _wcReset();
});
afterEach(() => {
  wcRelease();
  vi.useRealTimers();
});

describe("availability", () => {
  it("needs both the decoder and the chunk", () => {
    expect(wcAvailable({ VideoDecoder: FakeDecoder, EncodedVideoChunk: FakeChunkClass })).toBe(true);
    expect(wcAvailable({ VideoDecoder: FakeDecoder })).toBe(false);
    expect(wcAvailable({})).toBe(false);
  });
});

describe("serving a paused frame", () => {
  it("loads, decodes from the key frame and answers the exact conversion", async () => {
    const s = setup();
    expect(wcLayer(req())).toBeNull(); // the file is being indexed
    const a = (await until(req({ t: 5 / 24 }), isFinal)) as WcFrame;
    expect(a).toMatchObject({ w: 64, h: 48, exact: true, final: true, p: 5, route: "original", onProxy: false });
    expect(s.events).toContainEqual({ type: "material", url: "bframes", route: "original", why: "" });
    expect(s.events).toContainEqual(expect.objectContaining({ type: "ready", url: "bframes", p: 5, exact: true, mode: "exact" }));
    // One decoder, fed from the first key frame, flushed for the exact frame.
    expect(FakeDecoder.made).toHaveLength(1);
    const dec = FakeDecoder.made[0]!;
    expect(dec.cfg).toMatchObject({ codec: "avc1.4d400a", codedWidth: 64, codedHeight: 48, hardwareAcceleration: "no-preference", optimizeForLatency: true });
    expect(dec.chunks[0]!.type).toBe("key");
    // The YUV upload: three 8-bit planes, BT.709 from the frame, limited range, 8 bits.
    const [handle, bytes, cls, w, h, offsets, strides, matrix, full, ten] = s.yuv[0]!;
    expect(handle).toBe(a.handle);
    expect((bytes as Uint8Array).byteLength).toBe(64 * 48 * 1.5);
    expect([cls, w, h, offsets, strides, matrix, full, ten]).toEqual([0, 64, 48, [0, 3072, 3840], [64, 32, 32], 1, false, false]);
    expect(wcLastShown()).toMatchObject({ layer: "L1", t: 5 / 24 });
    expect(wcLastShown()!.pts).toBeCloseTo(5 / 24, 6);
    expect(wcHeld()).toContain(a.handle);
    // Asked again, it is a cache hit and nothing more is decoded.
    const fed = dec.chunks.length;
    expect(wcLayer(req({ t: 5 / 24 }))).toMatchObject({ handle: a.handle, final: true });
    expect(dec.chunks.length).toBe(fed);
  });

  it.each([
    ["a software decoder when it is offered", true, "prefer-software"],
    ["the hardware one otherwise", false, "no-preference"],
  ])("converts an exact 10-bit frame into a float texture through %s", async (_name, softOk, accel) => {
    FakeDecoder.supported = (cfg) => softOk || cfg.hardwareAcceleration !== "prefer-software";
    FakeDecoder.format = "I420P10";
    FakeDecoder.matrix = null; // the colour box's BT.2020 decides
    const s = setup();
    const a = (await until(req({ url: "ten", t: 0.2 }), isFinal)) as WcFrame;
    expect(a).toMatchObject({ exact: true, p: 2 });
    expect(FakeDecoder.made.at(-1)!.cfg!.hardwareAcceleration).toBe(accel);
    const [, , cls, , , offsets, strides, matrix, , ten] = s.yuv.at(-1)!;
    expect([cls, offsets, strides, matrix, ten]).toEqual([2, [0, 6144, 7680], [128, 64, 64], 2, true]);
    expect(wcStats().materials[0]).toMatchObject({ ten: true, softOk, codec: "avc1.6e000a" });
  });

  it("starts a leading frame of an open group at the key frame before its own", async () => {
    setup();
    const ix = await indexVideo("bframes", reader);
    await until(req({ t: 0 }), isFinal);
    const dec = FakeDecoder.made[0]!;
    // Presentation 11 is decoded after the I frame shown 12th, but needs the group before it.
    await until(req({ t: 11 / 24 }), (a) => isFinal(a) && a.p === 11);
    const run = dec.chunks.map((c) => c.timestamp);
    const ts = (s: number) => Math.round(ix.pts[s]! * 1e6);
    expect(run[0]).toBe(ts(0));
    expect(dec.chunks[0]!.type).toBe("key");
    expect(run).toContain(ts(ix.order[12]!));
  });

  it("takes the fast copy as final once the exact conversion fails, without decoding again", async () => {
    const s = setup({ engine: { copyFrame: () => true, copyYuv: () => false } });
    const a = await until(req({ t: 4 / 24 }), (x) => isFinal(x));
    expect(a).toMatchObject({ p: 4, exact: false });
    expect(s.events).toContainEqual(expect.objectContaining({ type: "ready", p: 4, exact: false, mode: "exact" }));
    expect(wcStats().copyFail).toBe(1);
    const fed = FakeDecoder.made[0]!.chunks.length;
    for (let i = 0; i < 5; i++) {
      wcTick();
      expect(wcLayer(req({ t: 4 / 24 }))).toMatchObject({ p: 4, final: true });
    }
    await new Promise((r) => setTimeout(r, 20));
    expect(FakeDecoder.made[0]!.chunks.length).toBe(fed);
  });

  it("answers a substitute while the wanted frame decodes", async () => {
    setup();
    await until(req({ t: 2 / 24 }), isFinal);
    // Scrubbing far ahead: the earlier cached frame stands in, not final.
    wcTick();
    const sub = wcLayer(req({ t: 30 / 24, mode: "scrub" }));
    expect(sub).toMatchObject({ p: 2, final: false });
    await until(req({ t: 30 / 24, mode: "scrub" }), (a) => isFinal(a) && a.p === 30);
    expect(wcStats().fallbacks).toBeGreaterThan(0);
  });

  it("feeds further past the wanted frame for a decoder that holds more frames back", async () => {
    FakeDecoder.hold = 7;
    setup();
    await until(req({ t: 0, mode: "scrub" }), () => true);
    const a = await until(req({ t: 30 / 24, mode: "scrub" }), (x) => isFinal(x) && x.p === 30);
    expect(a).toMatchObject({ p: 30, exact: false });
    expect(wcStats().perDecoder[0]!.lag).toBeGreaterThanOrEqual(3);
    expect(wcStats().perDecoder[0]).toMatchObject({ flushes: 0 });
  });

  it("closes every decoded frame exactly once", async () => {
    setup();
    await until(req({ t: 20 / 24, mode: "scrub" }), isFinal);
    await until(req({ t: 40 / 24 }), isFinal);
    wcRelease();
    expect(FakeDecoder.frames.length).toBeGreaterThan(0);
    expect(FakeDecoder.frames.every((f) => f.closes === 1)).toBe(true);
    expect(wcStats().frames).toMatchObject({ open: 0 });
  });

  it("decodes ahead while playing and drops the frame just passed", async () => {
    setup();
    await until(req({ t: 0, mode: "play" }), isFinal);
    // Decoded ahead: copied, or held until a draw asks for them.
    const ahead = () => wcStats().cache.entries + wcStats().frames.held;
    await vi.waitFor(() => expect(ahead()).toBeGreaterThanOrEqual(4));
    wcTick();
    expect(wcLayer(req({ t: 1 / 24, mode: "play" }))).toMatchObject({ p: 1, final: true });
    wcTick();
    expect(wcLayer(req({ t: 2 / 24, mode: "play" }))).toMatchObject({ p: 2, final: true });
    expect(wcStats().served).toBeGreaterThanOrEqual(3);
  });
});

describe("decoding each sample once", () => {
  it.each([
    ["takes chunks as they are fed", false],
    ["takes them a task later", true],
  ])("playing frame by frame to the end decodes each sample once when the decoder %s", async (_name, queued) => {
    FakeDecoder.queued = queued;
    setup();
    const n = (await indexVideo("bframes", reader)).n;
    for (let p = 0; p < n; p++) await until(req({ t: p / 24 + 1e-4, mode: "play" }), (a) => isFinal(a) && a.p === p);
    // The last frame stays under the playhead for a few draws.
    for (let i = 0; i < 5; i++) await until(req({ t: (n - 1) / 24, mode: "play" }), isFinal);
    await new Promise((r) => setTimeout(r, 20));
    expect(wcStats().perDecoder).toMatchObject([{ fed: n, resets: 0, jumps: 0, errors: 0 }]);
  });

  it("copies a frame decoded ahead only once a draw shows it, and closes every frame once", async () => {
    const s = setup();
    // Draws that come every fourth frame of the file, as on a busy page.
    const shown = [0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44];
    for (const p of shown) await until(req({ t: p / 24 + 1e-4, mode: "play" }), (a) => isFinal(a) && a.p === p);
    expect(s.copies).toHaveLength(shown.length);
    expect(wcStats().frames.held).toBeGreaterThan(0);
    wcRelease();
    expect(FakeDecoder.frames.every((f) => f.closes === 1)).toBe(true);
    expect(wcStats().frames).toMatchObject({ open: 0, held: 0 });
  });

  it("while the decoder is behind the playhead, shows the newest decoded frame rather than the one shown before", async () => {
    setup();
    await until(req({ t: 0, mode: "play" }), (a) => isFinal(a) && a.p === 0);
    await vi.waitFor(() => expect(wcStats().frames.held).toBeGreaterThanOrEqual(4));
    const decoded = wcStats().perDecoder[0]!.out;
    wcTick();
    // Far ahead: the frames decoded since frame 0 stand in, the latest of them.
    const a = wcLayer(req({ t: 30 / 24 + 1e-4, mode: "play" })) as WcFrame;
    expect(a).toMatchObject({ final: false });
    expect(a.p).toBe(decoded - 1);
  });

  it("feeds an exact frame only the usual few samples past it, not a whole queue", async () => {
    FakeDecoder.queued = true;
    setup();
    const ix = await indexVideo("bframes", reader);
    const p = 30;
    await until(req({ t: p / 24 + 1e-4 }), (a) => isFinal(a) && a.p === p && a.exact);
    const chunks = FakeDecoder.made[0]!.chunks;
    const key = ix.pts.findIndex((s) => Math.round(s * 1e6) === chunks[0]!.timestamp);
    expect(chunks.length).toBeLessThanOrEqual(ix.order[p]! - key + 1 + 4);
    expect(wcStats().perDecoder[0]!.lag).toBeLessThanOrEqual(FakeDecoder.hold);
  });
});

describe("the pool of decoders", () => {
  it("serves nine files by stealing a decoder idle for over 500 ms, else answers pool-full", async () => {
    const s = setup();
    const layer = (i: number, t = 0) => req({ layer: `L${i}`, url: `bframes?${i}`, t });
    for (let i = 1; i <= 9; i++) await until(layer(i), (a) => a === null || !isLegacy(a) || (a as { why: string }).why === "pool-full");
    for (let i = 1; i <= 8; i++) await until(layer(i), isFinal);
    // All eight decoders used just now and claimed in this tick: the ninth gets the page element.
    for (let i = 1; i <= 8; i++) wcLayer(layer(i, 0.5));
    expect(wcLayer(layer(9))).toMatchObject({ legacy: true, why: "pool-full" });
    expect(wcStats().poolFull).toBeGreaterThan(0);
    // Later, the others idle: the ninth steals the least recently used.
    s.clock.t += 600;
    wcLayer(layer(3, 0.75));
    s.clock.t += 10;
    const before = FakeDecoder.made.length;
    await until(layer(9), isFinal);
    expect(wcStats().steals).toBe(1);
    expect(FakeDecoder.made.length).toBe(before + 1);
    expect(wcStats().decoders.n).toBe(8);
    expect(wcStats().perDecoder.map((d) => d.url)).toContain("bframes?9");
    expect(FakeDecoder.made.filter((d) => d.state === "closed")).toHaveLength(1);
  });

  it("keeps a layer on its own decoder and a second layer of the same file on another", async () => {
    setup();
    await until(req({ layer: "A", t: 0 }), isFinal);
    await until(req({ layer: "B", t: 40 / 24 }), isFinal);
    expect(FakeDecoder.made).toHaveLength(2);
    await until(req({ layer: "A", t: 3 / 24 }), isFinal);
    await until(req({ layer: "B", t: 44 / 24 }), isFinal);
    expect(FakeDecoder.made).toHaveLength(2);
  });
});

describe("routes and proxies", () => {
  it.each([
    ["gop3s", "proxy-scrub", "gop"],
    ["big", "proxy-scrub", "size"],
    ["junk", "proxy", "container"],
  ])("%s routes %s with why %s", async (url, route, why) => {
    const s = setup();
    await until(req({ url, path: `/m/${url}`, mode: "scrub" }), (a) => a !== null || s.events.some((e) => e.type === "material"));
    expect(s.events).toContainEqual({ type: "material", url, route, why });
    expect(s.builds).toEqual([{ path: `/m/${url}`, kind: route === "proxy" ? "view" : "scrub" }]);
    expect(wcStats().materials[0]).toMatchObject({ route, why });
  });

  it("routes an unsupported configuration to the view proxy and serves it once built", async () => {
    FakeDecoder.supported = (cfg) => cfg.codec !== "avc1.4d400a" || false;
    const s = setup();
    const r = req({ url: "bframes", path: "/m/b.mp4", mode: "scrub" });
    const waiting = await until(r, isLegacy);
    expect(waiting).toMatchObject({ legacy: true, why: "proxy-building:codec", route: "proxy" });
    expect(wcProxyOf("/m/b.mp4", "proxy")).toMatchObject({ status: "building", kind: "view" });
    FakeDecoder.supported = () => true; // the proxy's own configuration is fine
    s.finishBuild("/p/b-view.mp4");
    const a = await until(r, isFinal);
    expect(a).toMatchObject({ onProxy: true, route: "proxy" });
    expect(s.events).toContainEqual({ type: "proxy", path: "/m/b.mp4", kind: "view", status: "ready" });
  });

  it("scrubs a large file on its proxy once built and takes exact frames from the file", async () => {
    const s = setup();
    const r = req({ url: "big", path: "/m/big.mp4", mode: "scrub" });
    const first = await until(r, isFinal);
    expect(first).toMatchObject({ onProxy: false, route: "proxy-scrub" }); // building: the file serves meanwhile
    s.finishBuild("lead-proxy.mp4");
    await until(r, (a) => isFinal(a) && a.onProxy);
    const exact = await until({ ...r, mode: "exact" }, (a) => isFinal(a) && a.exact);
    expect(exact).toMatchObject({ onProxy: false, w: 2560, h: 1440 });
  });

  it.each([
    ["a builder that returns nothing", { build: null as string | null }, "no proxy"],
    ["no builder", { noBuilder: true }, "no-proxy-builder"],
  ])("fails the proxy with %s", async (_name, how, error) => {
    const s = setup("noBuilder" in how ? { makeProxy: undefined as never } : {});
    const r = req({ url: "junk", path: "/m/junk" });
    await until(r, isLegacy);
    if (!("noBuilder" in how)) s.finishBuild(null);
    const a = await until(r, (x) => isLegacy(x) && (x as { why: string }).why.startsWith("proxy-failed"));
    expect(a).toMatchObject({ why: "proxy-failed:container" });
    expect(wcProxyOf("/m/junk", "proxy")).toMatchObject({ status: "failed", error });
  });

  it("cancels on a reset the builds asked for before it; the next build waits for the cancelled one to end", async () => {
    const s = setup();
    await until(req({ url: "junk", path: "/m/1" }), isLegacy);
    await until(req({ url: "junk?2", path: "/m/2" }), isLegacy);
    _wcReset();
    expect(s.signals.map((x) => x.aborted)).toEqual([true]);
    await until(req({ url: "junk?3", path: "/m/3" }), isLegacy);
    // The queued build never starts; the new one follows the cancelled one.
    await vi.waitFor(() => expect(s.builds.map((b) => b.path)).toEqual(["/m/1", "/m/3"]));
    expect(s.signals[1]!.aborted).toBe(false);
    expect(wcProxyOf("/m/3", "proxy")).toMatchObject({ status: "building" });
    expect(wcProxyOf("/m/1", "proxy")).toBeNull();
    expect(s.events.filter((e) => e.type === "proxy" && e.path !== "/m/3")).toEqual([]);
  });

  it("builds proxies one at a time in request order", async () => {
    const s = setup();
    await until(req({ url: "junk", path: "/m/1" }), isLegacy);
    await until(req({ url: "junk?2", path: "/m/2" }), isLegacy);
    expect(s.builds.map((b) => b.path)).toEqual(["/m/1"]);
    s.finishBuild("/p/1");
    await vi.waitFor(() => expect(s.builds.map((b) => b.path)).toEqual(["/m/1", "/m/2"]));
  });

  it("answers legacy before it is configured", async () => {
    vi.resetModules();
    const pool = await import("./wcPool");
    expect(pool.wcConfigured()).toBe(false);
    expect(pool.wcLayer(req())).toMatchObject({ legacy: true, why: "not-configured" });
  });
});

describe("idle sweep", () => {
  it("closes decoders left idle for longer than the idle time", async () => {
    const s = setup();
    await until(req({ t: 0 }), isFinal);
    await until(req({ t: 30 / 24, mode: "scrub" }), isFinal);
    expect(wcStats().decoders.n).toBe(1);
    s.clock.t += 5000;
    wcTick();
    expect(wcStats().decoders.n).toBe(0);
    expect(wcStats().idleClosed).toBe(1);
    expect(FakeDecoder.made[0]!.state).toBe("closed");
  });

  // Four 2560 × 1440 files of two frames: eight fast copies of 14 MiB each, over the idle bound.
  const fillCache = async () => {
    for (let i = 1; i <= 4; i++) await until(req({ layer: `L${i}`, url: `big?${i}`, mode: "scrub" }), isFinal);
    await vi.waitFor(() => expect(wcStats().cache.entries).toBe(8), { interval: 5 });
  };
  const FRAME = 2560 * 1440 * 4;

  it("trims the cache down to the idle bound once the decoders have gone idle, oldest frames first", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const s = setup();
    await fillCache();
    expect(s.events.filter((e) => e.type === "trim")).toEqual([]);
    const oldest = wcStats().cache.bytes;
    s.clock.t += IDLE_MS + 1000;
    wcTick();
    vi.advanceTimersByTime(IDLE_MS + 250);
    expect(s.events.filter((e) => e.type === "trim")).toEqual([{ type: "trim", n: 2 }]);
    expect(wcStats()).toMatchObject({ idleTrimmed: 2, decoders: { n: 0 } });
    expect(wcStats().cache).toMatchObject({ entries: 6, bytes: oldest - 2 * FRAME, free: 2 });
    expect(wcStats().cache.bytes).toBeLessThanOrEqual(IDLE_BYTES);
    // The first file's frames went; the textures wait on the free list.
    const first = (p: number) => wcLayer(req({ layer: "L1", url: "big?1", t: p / 10, mode: "scrub" }));
    const fourth = wcLayer(req({ layer: "L4", url: "big?4", mode: "scrub" }));
    expect(fourth).toMatchObject({ final: true });
    expect(first(0)).toBeNull();
    expect(wcHeld()).toHaveLength(8);
  });

  it("keeps the cache while something played within the idle time", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const s = setup();
    await fillCache();
    s.clock.t += IDLE_MS + 1000;
    wcLayer(req({ layer: "P", url: "big?4", mode: "play" }));
    s.clock.t += IDLE_MS - 500;
    vi.advanceTimersByTime(IDLE_MS + 250);
    expect(s.events.filter((e) => e.type === "trim")).toEqual([]);
    expect(wcStats().cache.entries).toBeGreaterThanOrEqual(8);
  });
});
