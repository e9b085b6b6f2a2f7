// Seeking, playback, many layers, scrubbing and proxies on three decoding
// paths: plain video elements ("video"), the engine fed by video elements
// ("engine") and the engine fed by the web view's WebCodecs decoders ("wc").
// Each run leaves the flags of the opposite run.
import { onWcEvent, wcStats } from "../../media/decode/wcPool";
import { engineModuleReady, frameRendererState } from "../../media/viewer/frameRenderer";
import { errorText, isoNow, round, sleep } from "../io";
import { mergeFlags, readFlags, type Flags } from "../flags";
import { baseName, byName, mediaFiles, type MediaFile } from "../media";
import { partRunner, type PartReport } from "../parts";
import { listenPageErrors, quietStore } from "../quiet";
import { kindList } from "../select";
import { memory, rulerEl, transportButton, transportPlaying } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat, workset } from "../measure/probes";
import { goToStart, rulerClick, rulerMove, rulerPress, rulerRelease } from "../measure/ruler";
import { pixelDump } from "../measure/shots";
import { DEFAULT_PERIOD_MS, dropStats, sampleIntervals } from "../measure/stats";
import { goldenMontageScenes, type GoldenMedia } from "../scenes/golden";
import { makeClipDoc, randomSuffix, type TimelineDoc } from "../scenes/timelines";
import { benchCleanup, benchMediaRow, openClipDoc } from "../scenes/open";
import { floorMedian, runFloor, seekSpan, waitSeeked } from "./base";
import { allowAsset } from "./exports";
import { glyph, openCopyAt, registerGolden } from "./golden";
import { exportPart, shownFlags } from "./gpu06";
import { pool, videos } from "./videomem";

type Rec = Record<string, unknown>;
type Mode = "video" | "engine" | "wc";

const WC_FLAGS = ["render", "montage", "color", "fx", "webcodecs"] as const;
export const NO_RULER = "нет линейки";

/** The start set: the route on without WebCodecs, or all six off. */
export const startSet = (on: boolean): Flags => ({ enabled: on, render: on, montage: on, color: on, fx: on, webcodecs: false });

export const gpu07File = (on: boolean): string => `gpu07${on ? "on" : "off"}-report.json`;

/** The kinds after the first ":" pick the parts; the floor runs always, its idle median is the frame period. */
export function gpu07Parts(plan: string): (part: string) => boolean {
  const kinds = kindList(plan);
  return (part) => part === "floor" || kinds(part);
}

const webcodecsOn = (): boolean => readFlags().webcodecs === true;

/** The WebCodecs module's figures, only while its flag reads true. */
export function wcSnap(on: boolean = webcodecsOn()): Rec | null {
  if (!on) return null;
  try {
    const s = wcStats() as unknown as Rec;
    const pick = ["decoders", "cache", "frames", "served", "late", "fallbacks", "legacy", "poolFull", "copyFast", "copyExact", "copyFail", "materials", "proxies"];
    return { ...Object.fromEntries(pick.map((k) => [k, s[k]])), decoderStats: s.perDecoder };
  } catch (error) {
    return { error: errorText(error) };
  }
}

/** The growth of a counter between two snapshots; null when either lacks it. */
export function wcDelta(a: Rec | null, b: Rec | null, key: string): number | null {
  const x = a?.[key];
  const y = b?.[key];
  return typeof x === "number" && typeof y === "number" ? y - x : null;
}

/** {median, p95, worst, n} over the known values, or null for none. */
export function spread(values: readonly (number | null | undefined)[]): { median: number; p95: number; worst: number; n: number } | null {
  const known = values.filter((v): v is number => typeof v === "number" && Number.isFinite(v)).sort((a, b) => a - b);
  if (known.length === 0) return null;
  return { median: known[Math.floor(known.length / 2)]!, p95: known[Math.min(known.length - 1, Math.floor(0.95 * known.length))]!, worst: known[known.length - 1]!, n: known.length };
}

/** Drops against the period, leaving out the first two intervals of a stretch. */
export const stretchDrops = (intervals: readonly number[], periodMs: number) => dropStats(intervals.slice(2), periodMs);

/** n stacked 20 s clips, clip i starting at (i × 1.37 mod 9) s of the source. */
export function playDoc(mediaId: string, n: number): TimelineDoc {
  const doc = makeClipDoc(mediaId, n, 1, 20);
  const tl = doc.timelines[0]!;
  const clips = (tl.clips as Rec[]).map((c, i) => {
    const from = round((i * 1.37) % 9, 2);
    return { ...c, in: from, out: from + 20 };
  });
  doc.timelines[0] = { ...tl, clips };
  return doc;
}

const montageState = (): unknown => {
  try {
    return (frameRendererState() as unknown as Rec).montage;
  } catch (error) {
    return { error: errorText(error) };
  }
};
const activeNow = (): unknown => (montageState() as Rec | undefined)?.active;

export function wcRoute(): Rec {
  const note = document.querySelector("[data-wc-note]")?.textContent ?? "";
  return { fr: montageState(), canvases: document.querySelectorAll("[data-gpu-frame]").length, note };
}

const wsOf = async (): Promise<Rec> => {
  const w = await workset();
  return { totalMb: w.totalMb, privateMb: w.privateMb, procs: w.procs };
};
const gpuOf = async (): Promise<Rec> => {
  const g = await gpuStat();
  return { mineMb: g.mineMb, allMb: g.allMb, smi: g.smi };
};

const pathName = (mode: Mode, flags: Flags): string => (mode === "wc" ? "webcodecs" : flags.montage === true ? "engine+video" : "video");

async function openedRuler(doc: TimelineDoc, label: string, pointerId: number, inset: number): Promise<HTMLElement | null> {
  openClipDoc(doc, label);
  await sleep(4500);
  const ruler = rulerEl();
  if (!ruler) return null;
  rulerClick(ruler.getBoundingClientRect().left + inset, pointerId);
  await sleep(150);
  goToStart();
  await sleep(900);
  return ruler;
}

interface SeekRow {
  frameMs: number | null;
  exactMs: number | null;
  paintedMs: number;
  p?: number;
  t?: number;
}

const nextFrame = (): Promise<number> => new Promise((done) => requestAnimationFrame(done));

async function wcSeek(x: number): Promise<SeekRow | null> {
  let frameMs: number | null = null;
  let exactMs: number | null = null;
  let p: number | undefined;
  const start = performance.now();
  const off = onWcEvent((ev) => {
    if (ev.type !== "ready" || ev.mode !== "exact") return;
    const at = round(performance.now() - start, 1);
    if (!ev.exact && frameMs === null && exactMs === null) {
      frameMs = at;
      p = ev.p;
    } else if (ev.exact && exactMs === null && (p === undefined || ev.p === p)) {
      exactMs = at;
      frameMs ??= at;
      p ??= ev.p;
    }
  });
  try {
    rulerClick(x, 5);
    while (exactMs === null && performance.now() - start < 4000) await sleep(2);
  } finally {
    off();
  }
  if (frameMs === null && exactMs === null) return null;
  await nextFrame();
  return { frameMs, exactMs, paintedMs: round(performance.now() - start, 1), ...(p === undefined ? {} : { p }) };
}

async function videoSeek(x: number): Promise<SeekRow | null> {
  const video = document.querySelector("video");
  if (!video) return null;
  const seeked = waitSeeked(video, 4000);
  const start = performance.now();
  rulerClick(x, 5);
  if (!(await seeked)) return null;
  const frameMs = round(performance.now() - start, 1);
  await nextFrame();
  return { frameMs, exactMs: null, paintedMs: round(performance.now() - start, 1), t: round(video.currentTime, 3) };
}

async function seekTest(mediaId: string, mode: Mode, label: string): Promise<Rec> {
  const ruler = await openedRuler(makeClipDoc(mediaId, 1, 1, 30), label, 5, 30);
  if (!ruler) return { label, opened: false, note: NO_RULER };
  const span = seekSpan(ruler);
  const list: (SeekRow | null)[] = [];
  for (let i = 0; i < 40; i++) {
    const x = span.x0 + (span.x1 - span.x0) * ((i % 2 === 1 ? 0.5 : 0) + Math.floor(i / 2) / 40);
    list.push(mode === "wc" ? await wcSeek(x) : await videoSeek(x));
    await sleep(250);
  }
  const got = list.filter((r): r is SeekRow => r !== null);
  return {
    label,
    path: pathName(mode, readFlags()),
    seeks: got.length,
    misses: list.length - got.length,
    byClip: span.byClip,
    ruler: { x0: round(span.x0, 1), x1: round(span.x1, 1) },
    frame: spread(got.map((r) => r.frameMs)),
    exact: spread(got.map((r) => r.exactMs)),
    painted: spread(got.map((r) => r.paintedMs)),
    list,
    route: wcRoute(),
    wc: wcSnap(),
  };
}

const droppedByVideos = (): number =>
  videos().reduce((sum, v) => sum + (typeof v.getVideoPlaybackQuality === "function" ? v.getVideoPlaybackQuality().droppedVideoFrames : 0), 0);

async function startPlayback(): Promise<boolean> {
  window.dispatchEvent(new KeyboardEvent("keydown", { key: " ", code: "Space", bubbles: true, cancelable: true }));
  await sleep(1200);
  if (glyph() === "▶") {
    transportButton()?.click();
    await sleep(1200);
  }
  return transportPlaying();
}

async function pausePlayback(waitMs: number): Promise<void> {
  if (transportPlaying()) transportButton()?.click();
  await sleep(waitMs);
}

async function playTest(mediaId: string, n: number, period: number): Promise<Rec> {
  openClipDoc(playDoc(mediaId, n), `play ${n}`);
  await sleep(4000 + n * 80);
  const videosBefore = pool().inDom;
  const wc0 = wcSnap();
  const played = await startPlayback();
  try {
    const drop0 = droppedByVideos();
    const intervals = await sampleIntervals(null, 4000);
    const drop1 = droppedByVideos();
    const wc1 = wcSnap();
    const cache = (wc1?.cache as { bytes?: unknown } | undefined)?.bytes;
    return {
      clips: n,
      played,
      ...stretchDrops(intervals, period),
      videoDroppedFrames: drop1 - drop0,
      videosBefore,
      videosPlaying: videos().filter((v) => !v.paused).length,
      wcLate: wcDelta(wc0, wc1, "late"),
      wcFallbacks: wcDelta(wc0, wc1, "fallbacks"),
      wcLegacy: wcDelta(wc0, wc1, "legacy"),
      wcDecoders: wc1?.decoders ?? null,
      wcCacheMb: typeof cache === "number" ? round(cache / (1024 * 1024), 1) : null,
      route: wcRoute(),
      ws: await wsOf(),
      gpu: await gpuOf(),
    };
  } finally {
    await pausePlayback(500);
  }
}

async function layersTest(mediaId: string, n: number): Promise<Rec> {
  const wc0 = wcSnap();
  const served0 = typeof wc0?.served === "number" ? wc0.served : null;
  const opened = openClipDoc(makeClipDoc(mediaId, n, 1, 6), "200 слоёв");
  const start = performance.now();
  const done = (): boolean => {
    if (served0 !== null) {
      const now = wcSnap()?.served;
      return typeof now === "number" && now - served0 >= n;
    }
    const list = videos();
    return list.length >= 16 && list.filter((v) => v.readyState >= 2).length >= 16;
  };
  while (!done() && performance.now() - start < 30000) await sleep(50);
  const readyMs = round(performance.now() - opened, 1);
  await sleep(1500);
  const stats = stretchDrops(await sampleIntervals(null, 900), DEFAULT_PERIOD_MS);
  await sleep(3500);
  const list = videos();
  return { layers: n, readyMs, ...stats, videosInDom: list.length, videosReady: list.filter((v) => v.readyState >= 2).length, ws: await wsOf(), gpu: await gpuOf(), heap: memory(), route: wcRoute(), wc: wcSnap() };
}

/** The scrub span: inside the ruler, the window and the clip, 10 px in. */
export function scrubSpan(ruler: { left: number; right: number }, clip: { left: number; right: number } | null, windowWidth: number): { x0: number; x1: number } {
  const x0 = Math.max(ruler.left, clip?.left ?? ruler.left) + 10;
  const x1 = Math.min(windowWidth, ruler.right, clip?.right ?? ruler.right) - 10;
  return { x0, x1 };
}

async function scrubTest(mediaId: string, period: number): Promise<Rec> {
  const ruler = await openedRuler(makeClipDoc(mediaId, 1, 1, 30), "протяжка", 7, 20);
  if (!ruler) return { opened: false, note: NO_RULER };
  const clip = document.querySelector("[data-clip-id]")?.getBoundingClientRect() ?? null;
  const { x0, x1 } = scrubSpan(ruler.getBoundingClientRect(), clip, window.innerWidth);
  const wc0 = wcSnap();
  const intervals = await sampleIntervals((t) => {
    const x = x0 + (x1 - x0) * Math.min(1, t / 6000);
    if (t < 16) rulerPress(x, 7);
    else rulerMove(x, 7);
  }, 6000);
  rulerRelease(x1, 7);
  await sleep(600);
  const wc1 = wcSnap();
  return { opened: true, ...stretchDrops(intervals, period), spanPx: Math.round(x1 - x0), wcServed: wcDelta(wc0, wc1, "served"), wcFallbacks: wcDelta(wc0, wc1, "fallbacks"), route: wcRoute(), ws: await wsOf(), gpu: await gpuOf() };
}

/** Waits up to `limitMs` for an exact ready event of the WebCodecs module. */
function exactReady(limitMs: number): Promise<boolean> {
  return new Promise((done) => {
    const timer = setTimeout(() => finish(false), limitMs);
    const off = onWcEvent((ev) => ev.type === "ready" && ev.exact && finish(true));
    function finish(ok: boolean) {
      clearTimeout(timer);
      off();
      done(ok);
    }
  });
}

async function pauseShots(media: GoldenMedia, mode: Mode, store: (partial: unknown) => Promise<void>): Promise<Rec[]> {
  const rows: Rec[] = [];
  for (const scene of goldenMontageScenes(media).filter((s) => /^m0[1-8]-/.test(s.id))) {
    const t = scene.shots[0]!;
    const wc = mode === "wc";
    const seen = wc ? exactReady(8000) : Promise.resolve(false);
    await openCopyAt(scene.doc, `${scene.id}-${randomSuffix(6)}`, `gpu07 pause ${scene.id}`, t);
    const exactSeen = await seen;
    await sleep(3500);
    const name = `gpu07-${mode}-${scene.id}`;
    const dump = await pixelDump(name);
    rows.push({ id: scene.id, t, file: dump ? `${name}.rgba.b64` : null, w: dump?.w ?? null, h: dump?.h ?? null, exactSeen, route: wcRoute(), wc: wcSnap() });
    await store(rows);
  }
  return rows;
}

const proxyDone = (wc: Rec | null): boolean => ((wc?.proxies ?? []) as { status?: unknown }[]).some((p) => p.status !== "building");

async function proxyWatch(path: string, label: string): Promise<Rec> {
  const id = await benchMediaRow(path);
  openClipDoc(makeClipDoc(id, 1, 1, 4), `прокси ${label}`);
  const start = performance.now();
  const notes: Rec[] = [];
  let lastNote: string | null = null;
  let lastActive: unknown = undefined;
  let doneAt: number | null = null;
  const at = () => Math.round(performance.now() - start);
  while (performance.now() - start < 90000) {
    const r = wcRoute();
    if (r.note !== lastNote) {
      lastNote = String(r.note);
      notes.push({ at: at(), note: r.note, active: activeNow(), videos: videos().length });
    }
    if (doneAt === null && proxyDone(wcSnap())) doneAt = performance.now();
    if (doneAt !== null && performance.now() - doneAt >= 3000) break;
    await sleep(250);
  }
  const second = performance.now();
  while (performance.now() - second < 10000) {
    const r = wcRoute();
    const active = activeNow();
    if (r.note !== lastNote || active !== lastActive) {
      lastNote = String(r.note);
      lastActive = active;
      notes.push({ at: at(), note: r.note, active, videos: videos().length });
    }
    if (active === "gpu" && performance.now() - second >= 2500) break;
    await sleep(250);
  }
  return { label, notes, after: wcRoute(), wc: wcSnap(), ms: at() };
}

async function rollback(mediaId: string, period: number): Promise<Rec[]> {
  openClipDoc(makeClipDoc(mediaId, 3, 1, 20), "откат");
  await sleep(4500);
  await startPlayback();
  await sleep(1000);
  const steps: Rec[] = [];
  try {
    for (const [name, webcodecs] of [["webcodecs выкл", false], ["webcodecs вкл", true]] as const) {
      const flags = await mergeFlags({ webcodecs }, 1500);
      const intervals = await sampleIntervals(null, 1500);
      steps.push({ name, flags: shownFlags(flags, WC_FLAGS), playing: transportPlaying(), videos: videos().length, route: wcRoute(), frame: stretchDrops(intervals, period), wc: wcSnap() });
    }
  } finally {
    await pausePlayback(400);
  }
  return steps;
}

async function modeRun(run: (name: string, body: () => Promise<unknown>) => Promise<void>, id: string, mode: Mode, period: number): Promise<void> {
  await run(`seek:${mode}`, () => seekTest(id, mode, `перемотка ${mode}`));
  await run(`play:${mode}`, async () => {
    const rows: Rec[] = [];
    for (const n of [1, 2, 3, 5, 8, 20]) rows.push(await playTest(id, n, period));
    return rows;
  });
  await run(`layers200:${mode}`, () => layersTest(id, 200));
  await run(`ladder:${mode}`, async () => [await layersTest(id, 50), await layersTest(id, 100)]);
  await run(`scrub:${mode}`, () => scrubTest(id, period));
}

export async function runGpu07All(plan: string): Promise<Record<string, unknown>> {
  const on = plan.startsWith("gpu07on");
  const stopErrors = listenPageErrors(50);
  const report: PartReport = { at: isoNow(), plan, diag: await benchDiag(), parts: {}, errors: [] };
  const parts = partRunner(gpu07File(on), report, gpu07Parts(plan));
  const run = (name: string, body: () => Promise<unknown>) => parts.run(name, body);
  try {
    report.quieted = await quietStore();
    report.power = await powerStat();
    report.gpuIdle = await gpuStat();
    report.wsIdle = await workset();
    benchCleanup();
    report.flagsBefore = readFlags();
    report.flags = shownFlags(await mergeFlags(startSet(on)), WC_FLAGS);
    if (on) {
      await engineModuleReady().catch(() => null);
      await sleep(3000);
    }
    await sleep(3000);
    await parts.save();
    await parts.run("floor", () => runFloor());
    const period = floorMedian(report.parts.floor) ?? DEFAULT_PERIOD_MS;
    report.period = period;

    const files = await mediaFiles();
    for (const f of files) await allowAsset(f.path);
    const src = byName(files, "src1080.mp4");
    const srcId = src ? await benchMediaRow(src.path) : null;
    report.media = { src1080: src?.path ?? null, files: files.map((f: MediaFile) => baseName(f.path)) };
    const golden = await registerGolden(report.errors);
    await parts.save();

    if (!on) {
      if (srcId) await modeRun(run, srcId, "video", period);
      await run("export:off", () => exportPart(goldenMontageScenes(golden.media), "gpu07-export-off"));
    } else {
      if (srcId) await modeRun(run, srcId, "engine", period);
      await parts.run("pause:engine", (store) => pauseShots(golden.media, "engine", store));
      report.flagsWc = shownFlags(await mergeFlags({ webcodecs: true }, 1500), WC_FLAGS);
      await parts.save();
      if (srcId) await modeRun(run, srcId, "wc", period);
      await parts.run("pause:wc", (store) => pauseShots(golden.media, "wc", store));
      const proxy = async (part: string, file: string, label: string, more?: (f: MediaFile) => Promise<Rec>) => {
        const f = byName(files, file);
        if (f) await run(part, async () => ({ ...(await proxyWatch(f.path, label)), ...(more ? await more(f) : {}) }));
      };
      await proxy("proxy:prores", "prores.mov", "prores");
      await proxy("proxy:longgop", "h264-longgop.mp4", "длинный GOP", async (f) => {
        const id = await benchMediaRow(f.path);
        return { seek: await seekTest(id, "wc", "перемотка длинный GOP"), scrub: await scrubTest(id, period) };
      });
      await proxy("proxy:webm", "vp9.webm", "webm");
      if (srcId) await run("rollback", () => rollback(srcId, period));
      await run("export:on", () => exportPart(goldenMontageScenes(golden.media), "gpu07-export-on"));
      await run("frames:end", async () => {
        benchCleanup();
        await sleep(1500);
        const before = wcSnap();
        await mergeFlags({ webcodecs: false }, 2000);
        const s = wcStats() as unknown as Rec;
        return { before: before?.frames ?? null, after: s.frames, decoders: s.decoders, cache: s.cache };
      });
    }
  } finally {
    report.endWs = await workset().catch(() => null);
    report.endGpu = await gpuStat().catch(() => null);
    // The opposite run's flags: after "on" all off, after "off" the route on without WebCodecs.
    report.flagsAfter = shownFlags(await mergeFlags(startSet(!on)).catch(() => readFlags()), WC_FLAGS);
    benchCleanup();
    await sleep(800);
    report.pageErrors = stopErrors();
    await parts.save();
  }
  return report;
}
