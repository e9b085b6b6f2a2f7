// The editor's pool of clip video elements: how it fills as layers stack,
// returning to and scrubbing over long timelines, idling afterwards, the
// frame cache and selection, with and without the GPU montage route, and
// what bare video elements cost against it.
import { appStore } from "../../core/store";
import { cacheStats } from "../../media/previewCache";
import { DEFAULT_MEDIA_MAX, mediaMaxOf } from "../../media/viewer/liveBudget";
import { wcStats } from "../../media/decode/wcPool";
import { errorText, isoNow, round, sleep } from "../io";
import { mergeFlags } from "../flags";
import { mediaFiles, videosOf } from "../media";
import { partRunner, type PartReport } from "../parts";
import { quietStore } from "../quiet";
import { wordList } from "../select";
import { memory, nodeCount, rulerEl } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat, workset } from "../measure/probes";
import { frames } from "../measure/stats";
import { makeClipDoc, track, type TimelineDoc } from "../scenes/timelines";
import { benchCleanup, benchMediaRow, openClipDoc } from "../scenes/open";
import { runFloor, seekStats } from "./base";
import { allowAsset } from "./exports";
import { playerFeed, runSelectAll } from "./field";
import { budgetCount, clickAndEnter, enterSlots, mediaMaxNow, mediaUsed, newElementsReady, NO_RULER, pool, runEnterWindow, runScrubAcross, sampleWeight, scrubRuler, span, toStart, videos, wantedNow, wantedVideos } from "./videomem";

export const GPU01_FILE = "gpu01-report.json";
export const GPU01_NO_MEDIA = { skipped: "no QN_BENCH_MEDIA video" };
export const POOL_CONSTANT = { skipped: "pool cap is a constant in this build (before B)" };

/** The parts that run inside one switch of the montage route on. */
export const ON_PARTS = ["gpu01:ladderon", "gpu01:returnon", "gpu01:coldreturnon", "gpu01:scrubon", "gpu01:idleon", "gpu01:cacheon", "gpu01:nosel", "gpu01:selallon", "gpu01:selall2000on"] as const;

/** Whether the plan needs the montage route switched on at all. */
export const needsSwitch = (selected: (part: string) => boolean): boolean => ON_PARTS.some(selected);

type Rec = Record<string, unknown>;

export interface Snapshot {
  ws: number | null;
  gpu: number | null;
  heap: number | null;
}

export async function snapshot(): Promise<Snapshot> {
  return { ws: (await workset()).totalMb, gpu: (await gpuStat()).mineMb, heap: memory()?.usedMb ?? null };
}

const poolNow = () => pool().pool;
const settingsNow = (): Rec => (appStore.getState().data?.settings ?? {}) as Rec;
const idleDecoders = (): number => {
  try {
    return wcStats().perDecoder.filter((d) => !d.pumping).length;
  } catch {
    return -1;
  }
};

/** The pool's size limit and whether a setting can move it. */
export function poolCap(settings: Rec): { cap: number; settable: boolean } {
  const settable = Object.prototype.hasOwnProperty.call(settings, "editMediaMax");
  return { cap: settable ? mediaMaxOf(settings) : DEFAULT_MEDIA_MAX, settable };
}

/** Sets the pool limit (null gives the default back), saves and waits. */
export async function setMediaMax(value: number | null, waitMs = 600): Promise<void> {
  const state = appStore.getState();
  const doc = state.data;
  if (!doc) throw new Error("данные ещё не загружены");
  state.persist({ ...doc, settings: { ...doc.settings, editMediaMax: value } } as typeof doc);
  await state.flush().catch(() => undefined);
  await sleep(waitMs);
}

/** Per layer, each figure's growth from one snapshot to the next and in all (3 decimals; null when a figure is missing). */
export function perLayer(s: { base: Snapshot; el: Snapshot; meta: Snapshot; frame: Snapshot; shown: Snapshot }, n: number): Record<keyof Snapshot, Record<string, number | null>> {
  const step = (a: number | null, b: number | null) => (a === null || b === null || n <= 0 ? null : round((b - a) / n, 3));
  const out = {} as Record<keyof Snapshot, Record<string, number | null>>;
  for (const k of ["ws", "gpu", "heap"] as const) {
    out[k] = { el: step(s.base[k], s.el[k]), meta: step(s.el[k], s.meta[k]), frame: step(s.meta[k], s.frame[k]), shown: step(s.frame[k], s.shown[k]), total: step(s.base[k], s.shown[k]) };
  }
  return out;
}

async function pollUntil(done: () => boolean, limitMs: number, stepMs = 50): Promise<{ ms: number; timedOut: boolean }> {
  const start = performance.now();
  while (!done()) {
    if (performance.now() - start >= limitMs) return { ms: round(performance.now() - start, 1), timedOut: true };
    await sleep(stepMs);
  }
  return { ms: round(performance.now() - start, 1), timedOut: false };
}

const readyCount = () => videos().filter((v) => v.readyState >= 2 && v.videoWidth > 0).length;

const stacked = (mediaId: string, n: number): TimelineDoc => {
  const doc = makeClipDoc(mediaId, n, 1, 6);
  doc.timelines[0] = { ...doc.timelines[0], name: "bench gpu01" };
  return doc;
};

export async function ladderStep(mediaId: string, n: number, label: string) {
  const cap = poolCap(settingsNow()).cap;
  // What the live budget gives n clips of the sample, worked out again as elements load.
  const wanted = () => wantedVideos(n, 1, sampleWeight(mediaId), cap);
  const done = newElementsReady(wanted);
  openClipDoc(stacked(mediaId, n), label);
  const waited = await pollUntil(done, 60000);
  const want = wanted();
  await sleep(1500);
  const stats = await frames(() => undefined, 900);
  const list = videos();
  const snap = await snapshot();
  return {
    label,
    layers: n,
    cap,
    want,
    readyMs: waited.ms,
    timedOut: waited.timedOut,
    videosInDom: list.length,
    videosReady: readyCount(),
    widthOk: list.filter((v) => v.videoWidth > 0).length,
    pool: poolNow(),
    avgMs: stats.avgMs,
    worstMs: stats.worstMs,
    p95Ms: stats.p95Ms,
    nodes: nodeCount(),
    ...snap,
  };
}

async function poolLadder(mediaId: string, label: string, store: (partial: unknown) => Promise<void>) {
  const rows: unknown[] = [];
  for (const n of [10, 50, 100, 200]) {
    rows.push(await ladderStep(mediaId, n, `${label}: ${n}`));
    await store(rows);
  }
  benchCleanup();
  await sleep(4000);
  rows.push({ label: `${label}: closed`, ...(await snapshot()), pool: poolNow() });
  return rows;
}

async function coldReturn(mediaId: string, tries: number, pauseMs: number, label: string) {
  openClipDoc(makeClipDoc(mediaId, 200, 40, 6), label);
  await sleep(6000);
  const ruler = rulerEl();
  if (!ruler) return { label, opened: false };
  const { left, right } = span(ruler);
  const slots = enterSlots();
  const runs: { ms: number | null; idleBefore: number }[] = [];
  for (let d = 0; d < tries; d++) {
    const idleBefore = idleDecoders();
    const ms = await clickAndEnter(left + (right - left) * slots[d % slots.length]!, 11, 6000);
    runs.push({ ms, idleBefore });
    await sleep(pauseMs);
  }
  const all = runs.flatMap((r) => (r.ms === null ? [] : [r.ms]));
  benchCleanup();
  await sleep(1500);
  return { label, kind: "coldreturn", opened: true, clips: 200, tries, pauseMs, got: all.length, ...seekStats(all), runs, pool: poolNow() };
}

async function idleAfterScrub(mediaId: string, label: string) {
  const scrub = (await runScrubAcross(mediaId, 200, 40, label)) as Rec;
  await sleep(500);
  const early = { pool: poolNow(), media: pool(), ...(await snapshot()) };
  await sleep(7500);
  const late = { pool: poolNow(), media: pool(), ...(await snapshot()) };
  benchCleanup();
  await sleep(4000);
  const closed = { pool: poolNow(), ...(await snapshot()) };
  return { label, scrub: { avgMs: scrub.avgMs, worstMs: scrub.worstMs, p95Ms: scrub.p95Ms, frames: scrub.frames }, early, late, closed };
}

async function cacheShot(): Promise<Rec> {
  const pictures = Array.from(document.querySelectorAll("img"));
  const stats = await frames(() => undefined, 900);
  return {
    shown: { fromCache: pictures.filter((p) => p.src.startsWith("blob:")).length, total: pictures.length },
    cache: cacheStats(),
    media: pool(),
    ...(await snapshot()),
    avgMs: stats.avgMs,
    worstMs: stats.worstMs,
  };
}

async function frameCache(mediaId: string, label: string) {
  openClipDoc(stacked(mediaId, 200), label);
  try {
    await pollUntil(() => readyCount() >= Math.min(16, wantedNow(mediaId, 200, 1)), 30000);
    await sleep(2500);
    const at16 = await cacheShot();
    await setMediaMax(8, 2500);
    const at8 = await cacheShot();
    return { label, at16, at8 };
  } finally {
    await setMediaMax(null, 0);
    benchCleanup();
    await sleep(1500);
  }
}

/** 200 clips, 40 to a track, and one far clip at 600 s, scrubbed with or without every clip selected. */
export function selectionDoc(mediaId: string): TimelineDoc {
  const doc = makeClipDoc(mediaId, 200, 40, 6);
  const tl = doc.timelines[0]!;
  doc.timelines[0] = { ...tl, tracks: [...(tl.tracks as Rec[]), track("tfar", "far")], clips: [...(tl.clips as Rec[]), { id: "cfar", trackId: "tfar", sourceId: "bsrc", at: 600, in: 0, out: 6, muted: true }] };
  return doc;
}

async function selectionScrub(mediaId: string, label: string, selectAll: boolean) {
  openClipDoc(selectionDoc(mediaId), label);
  await sleep(6000);
  const ruler = rulerEl();
  if (!ruler) return { label, opened: false, note: NO_RULER };
  await toStart(ruler, 13);
  if (selectAll) {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a", code: "KeyA", ctrlKey: true, bubbles: true, cancelable: true }));
    await sleep(800);
  }
  const { stats } = await scrubRuler(ruler, 13, 4000);
  await sleep(400);
  const early = { pool: poolNow(), media: pool() };
  await sleep(8000);
  const late = { pool: poolNow(), media: pool(), ...(await snapshot()) };
  benchCleanup();
  await sleep(1500);
  return { label, opened: true, selectAll, scrub: { avgMs: stats.avgMs, worstMs: stats.worstMs, p95Ms: stats.p95Ms, frames: stats.frames }, early, late };
}

function hiddenHost(): HTMLDivElement {
  const host = document.createElement("div");
  Object.assign(host.style, { position: "fixed", left: "0", top: "0", width: "1920px", height: "1080px", overflow: "hidden", zIndex: "2147483000", pointerEvents: "none", visibility: "hidden", display: "flex", flexWrap: "wrap" });
  document.body.append(host);
  return host;
}

async function splitStep(path: string, n: number) {
  const host = hiddenHost();
  const videos = playerFeed();
  const list = videos.list;
  try {
    await sleep(1500);
    const base = await snapshot();
    for (let i = 0; i < n; i++) {
      const v = document.createElement("video");
      v.muted = true;
      v.playsInline = true;
      v.crossOrigin = "anonymous";
      Object.assign(v.style, { width: "96px", height: "54px", objectFit: "cover" });
      host.append(v);
      videos.keep(v);
    }
    await sleep(1500);
    const el = await snapshot();
    for (const v of list) {
      v.preload = "metadata";
      await videos.feed(v, path);
    }
    const meta = await pollUntil(() => list.every((v) => v.readyState >= 1), 30000);
    await sleep(1500);
    const states = [0, 1, 2, 3, 4].map((r) => list.filter((v) => v.readyState === r).length);
    const metaSnap = await snapshot();
    for (const v of list) {
      v.preload = "auto";
      v.currentTime = 1;
    }
    const frame = await pollUntil(() => list.every((v) => v.readyState >= 2 && !v.seeking), 60000);
    const frameReady = list.filter((v) => v.readyState >= 2).length;
    await sleep(2000);
    const frameSnap = await snapshot();
    host.style.visibility = "visible";
    await frames(() => undefined, 600);
    await sleep(2000);
    const shownStats = await frames(() => undefined, 900);
    const shownReady = list.filter((v) => v.readyState >= 2).length;
    const shown = await snapshot();
    return {
      n,
      metaMs: meta.ms,
      metaTimedOut: meta.timedOut,
      states,
      frameMs: frame.ms,
      frameReady,
      shownAvgMs: shownStats.avgMs,
      shownWorstMs: shownStats.worstMs,
      shownReady,
      base,
      el,
      meta: metaSnap,
      frame: frameSnap,
      shown,
      perLayer: perLayer({ base, el, meta: metaSnap, frame: frameSnap, shown }, n),
    };
  } finally {
    videos.drop();
    host.remove();
    await sleep(5000);
  }
}

/**
 * The split ladder's element counts that the live budget holds for elements
 * of this weight, and the budget's own count where it falls short of 200:
 * a bare 4K element costs about 620 MB, so 200 of them end in the OOM killer.
 */
export function splitCounts(weight: number, max: number): number[] {
  const fit = budgetCount(200, weight, max);
  const counts = [10, 50, 100, 200].filter((n) => n <= fit);
  return counts.includes(fit) ? counts : [...counts, fit];
}

async function splitLadder(mediaId: string, path: string, store: (partial: unknown) => Promise<void>) {
  const rows: Rec[] = [];
  const budget = { max: mediaMaxNow(), weight: round(sampleWeight(mediaId), 2) };
  for (const n of splitCounts(budget.weight, budget.max)) {
    const row: Rec = await splitStep(path, n);
    row.after = await snapshot();
    rows.push(row);
    await store(rows);
  }
  return { path, feed: "shared player", rows, budget };
}

export async function runGpu01All(plan: string): Promise<Record<string, unknown>> {
  const report: PartReport = { at: isoNow(), plan: "gpu01", diag: await benchDiag(), parts: {}, errors: [] };
  const selected = wordList(plan, "gpu01");
  const parts = partRunner(GPU01_FILE, report, selected);
  report.quieted = await quietStore();
  benchCleanup();
  await sleep(3000);
  report.baseWorkset = await workset();
  report.power = await powerStat();
  report.gpuIdle = await gpuStat();
  const cap = poolCap(settingsNow());
  report.poolCap = cap.cap;
  report.poolSettable = cap.settable;
  await parts.save();
  await parts.run("gpu01:floor", () => runFloor());

  const list = videosOf(await mediaFiles());
  if (list.length === 0) {
    report.parts["gpu01:media"] = GPU01_NO_MEDIA;
    await parts.save();
    return report;
  }
  for (const v of list) await allowAsset(v.path);
  const main = list[0]!;
  report.mediaUsed = mediaUsed([main])[0];
  const id = await benchMediaRow(main.path);
  await parts.save();

  await parts.run("gpu01:ladder", (store) => poolLadder(id, "pool default", store));
  await parts.run("gpu01:return", () => runEnterWindow(id, 200, "return: 200 clips seq"));
  await parts.run("gpu01:coldreturn", () => coldReturn(id, 8, 4500, "cold return (4.5 s pause), flag off"));
  await parts.run("gpu01:scrub", () => runScrubAcross(id, 200, 40, "scrub: 200 clips seq"));
  await parts.run("gpu01:idle", () => idleAfterScrub(id, "idle after scrub, flag off"));
  await parts.run("gpu01:selall2000", () => runSelectAll(2000));

  if (needsSwitch(selected)) {
    try {
      const on = await mergeFlags({ enabled: true, montage: true }, 600);
      report.flagOn = on.montage === true;
      await parts.save();
      await parts.run("gpu01:ladderon", (store) => poolLadder(id, "flag on", store));
      await parts.run("gpu01:returnon", () => runEnterWindow(id, 200, "return on: 200 clips seq"));
      await parts.run("gpu01:coldreturnon", () => coldReturn(id, 8, 4500, "cold return (4.5 s pause), flag on"));
      await parts.run("gpu01:scrubon", () => runScrubAcross(id, 200, 40, "scrub on: 200 clips seq"));
      await parts.run("gpu01:idleon", () => idleAfterScrub(id, "idle after scrub, flag on"));
      await parts.run("gpu01:cacheon", () => frameCache(id, "frame cache: 200 layers, one source"));
      await parts.run("gpu01:nosel", () => selectionScrub(id, "no selection, flag on (control)", false));
      await parts.run("gpu01:selallon", () => selectionScrub(id, "select all keeps idle, flag on", true));
      await parts.run("gpu01:selall2000on", () => runSelectAll(2000));
    } finally {
      await mergeFlags({ enabled: false, montage: false }, 600).catch(() => undefined);
      try {
        report.endFlagOff = { pool: poolNow(), cache: cacheStats() };
      } catch (error) {
        report.endFlagOff = { error: errorText(error) };
      }
      await parts.save();
    }
  }

  await parts.run("gpu01:ladderoff", async (store) => {
    if (!poolCap(settingsNow()).settable) return POOL_CONSTANT;
    try {
      await setMediaMax(100000);
      return await poolLadder(id, "pool off", store);
    } finally {
      await setMediaMax(null);
    }
  });
  await parts.run("gpu01:split", (store) => splitLadder(id, main.path, store));

  benchCleanup();
  await sleep(1500);
  report.endWorkset = await workset();
  report.endGpu = await gpuStat();
  report.endPool = poolNow();
  await parts.save();
  return report;
}
