// What real video costs the editor: live video elements as clips stack or
// butt-join, readiness, scrubbing, playback, entering a new stretch and a
// short export. The runners serve the field and GPU plans too.
import { mediaApi } from "../../core/native/media";
import { wcStats } from "../../media/decode/wcPool";
import { appStore } from "../../core/store";
import { fileKeyOf } from "../../media/viewer/frameSnapshots";
import { DEFAULT_MEDIA_MAX, fileWeight, liveClips, mediaMaxOf } from "../../media/viewer/liveBudget";
import { benchStage, errorText, isoNow, round, sleep } from "../io";
import { mediaFiles, NO_MEDIA_SKIP, videosOf, type MediaFile } from "../media";
import { partRunner, type PartReport } from "../parts";
import { wordList } from "../select";
import { mediaCount, memory, nodeCount, rulerEl, transportButton } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat, workset } from "../measure/probes";
import { goToStart, rulerClick, rulerMove, rulerPress, rulerRelease } from "../measure/ruler";
import { frames } from "../measure/stats";
import { makeClipDoc, randomSuffix, sampleSize, sampleSource, track, type TimelineDoc } from "../scenes/timelines";
import { benchCleanup, benchMediaRow, openClipDoc, viewCopies } from "../scenes/open";
import { runEditMedia, runFloor, seekStats } from "./base";
import { allowAsset, encoderExport } from "./exports";

export const VIDEOMEM_FILE = "videomem-report.json";
const COUNTS = [1, 5, 20, 50, 100, 200] as const;
export const NO_RULER = "линейки нет";

export const pool = () => mediaCount(() => { try { return wcStats(); } catch { return null; } });

/** How many of `count` elements of one weight the live budget keeps playing at once. */
export const budgetCount = (count: number, weight: number, max: number): number =>
  liveClips(Array.from({ length: count }, (_, i) => ({ id: String(i), audible: false, selected: false, warm: false, paint: i, weight })), max).size;

/** What one clip of the sample weighs against the live budget, as the viewer weighs it. */
export function sampleWeight(mediaId: string): number {
  const src = { mediaId, proxy: null, ...sampleSize(mediaId) };
  return fileWeight(fileKeyOf({}, src, false), src);
}

/** The live budget the editor's settings give now. */
export const mediaMaxNow = (): number => mediaMaxOf(appStore.getState().data?.settings);

/** The video elements a timeline of n clips, k to a track, should keep live: one a track, as many as the budget holds. */
export const wantedVideos = (n: number, k: number, weight = 1, max = DEFAULT_MEDIA_MAX): number => budgetCount(k === 1 ? n : Math.ceil(n / k), weight, max);

/** The same over the sample's clips, worked out again at each call: an element's first frame can change the weight. */
export const wantedNow = (mediaId: string, n: number, k: number): number => wantedVideos(n, k, sampleWeight(mediaId), mediaMaxNow());

/** The largest samples (3 unless told) in MiB with one decimal. */
export const mediaUsed = (videos: readonly MediaFile[], count = 3) => videos.slice(0, count).map((v) => ({ mb: round(v.bytes / (1024 * 1024), 1), path: v.path }));

const isReady = (v: HTMLVideoElement): boolean => v.readyState >= 2 && v.videoWidth > 0;

/**
 * Whether the video elements that came after this call hold `want()` ready
 * ones. The last step's elements stay a moment after a new document opens,
 * and under the live budget they can be as many as the new step wants.
 */
export function newElementsReady(want: () => number): () => boolean {
  const before = new Set(videos());
  return () => {
    const fresh = videos().filter((v) => !before.has(v));
    const n = want();
    return fresh.length >= n && fresh.filter(isReady).length >= n;
  };
}

export async function runVideoMemStep(mediaId: string, n: number, k: number, label: string) {
  const done = newElementsReady(() => wantedNow(mediaId, n, k));
  const opened = openClipDoc(makeClipDoc(mediaId, n, k, 6), label);
  while (!done() && performance.now() - opened < 30000) await sleep(100);
  const readyMs = round(performance.now() - opened, 1);
  await sleep(1500);
  const stats = await frames(() => undefined, 900);
  const after = pool();
  const tracks = k === 1 ? n : Math.ceil(n / k);
  return { label, clips: n, perTrack: k, tracks, readyMs, videosInDom: after.inDom, videosReady: after.ready, pool: after.pool, avgMs: stats.avgMs, worstMs: stats.worstMs, p95Ms: stats.p95Ms, fps: stats.fps, nodes: nodeCount(), ws: await workset(), gpu: await gpuStat(), heap: memory() };
}

export function span(ruler: HTMLElement): { left: number; right: number } {
  const r = ruler.getBoundingClientRect();
  return { left: Math.max(0, r.left) + 10, right: Math.min(window.innerWidth, r.right) - 10 };
}

/** One left-to-right drag over the ruler that lasts `ms`, with the frame times it cost. */
export async function scrubRuler(ruler: HTMLElement, pointerId: number, ms: number) {
  const { left, right } = span(ruler);
  const stats = await frames((t) => {
    const x = left + (right - left) * Math.min(1, t / ms);
    if (t < 30) rulerPress(x, pointerId);
    else rulerMove(x, pointerId);
  }, ms + 200);
  rulerRelease(right, pointerId);
  return { left, right, stats };
}

export async function toStart(ruler: HTMLElement, pointerId: number): Promise<void> {
  rulerClick(ruler.getBoundingClientRect().left + 20, pointerId);
  await sleep(150);
  goToStart();
  await sleep(900);
}

export async function runScrubAcross(mediaId: string, n: number, k: number, label: string) {
  openClipDoc(makeClipDoc(mediaId, n, k, 6), label);
  await sleep(6000);
  const ruler = rulerEl();
  if (!ruler) return { label, kind: "scrub", opened: false, note: NO_RULER };
  await toStart(ruler, 7);
  const { left, right, stats } = await scrubRuler(ruler, 7, 6000);
  await sleep(300);
  const after = pool();
  return { label, kind: "scrub", opened: true, clips: n, perTrack: k, spanPx: round(right - left, 1), avgMs: stats.avgMs, worstMs: stats.worstMs, p95Ms: stats.p95Ms, frames: stats.frames, videosInDom: after.inDom, videosReady: after.ready, pool: after.pool, ws: await workset(), gpu: await gpuStat() };
}

export const videos = (): HTMLVideoElement[] => Array.from(document.querySelectorAll("video"));

function space(): void {
  const init = { key: " ", code: "Space", bubbles: true, cancelable: true };
  document.body.dispatchEvent(new KeyboardEvent("keydown", init));
  document.body.dispatchEvent(new KeyboardEvent("keyup", init));
}

const glyph = (): string => (transportButton()?.textContent ?? "").trim();

export async function runPlayback(mediaId: string, n: number, label: string) {
  openClipDoc(makeClipDoc(mediaId, n, 1, 20), label);
  await sleep(4000 + n * 60);
  const before = pool();
  const glyphBefore = transportButton() ? glyph() : "нет кнопки";
  space();
  await sleep(1200);
  let startedBy = "space";
  if (!videos().some((v) => !v.paused)) {
    const button = transportButton();
    if (!button) startedBy = "нечем";
    else if (glyph() === "▶") {
      button.click();
      await sleep(1200);
      startedBy = "button";
    } else startedBy = "уже идёт";
  }
  const list = videos();
  const diag = {
    glyphBefore,
    glyphAfter: transportButton() ? glyph() : "нет кнопки",
    focus: document.hasFocus(),
    visibility: document.visibilityState,
    videosPaused: list.map((v) => `${v.paused ? "стоит" : "идёт"}/rs${v.readyState}/m${v.muted ? 1 : 0}/${v.currentTime.toFixed(2)}`),
  };
  const playingEls = list.filter((v) => !v.paused).length;
  const first = list[0];
  const t0 = first?.currentTime ?? 0;
  const stats = await frames(() => undefined, 4000);
  const advancedSec = first ? round(first.currentTime - t0, 2) : -1;
  space();
  await sleep(400);
  const after = pool();
  return { label, kind: "play", clips: n, playingEls, startedBy, advancedSec, diag, avgMs: stats.avgMs, worstMs: stats.worstMs, p95Ms: stats.p95Ms, fps: stats.fps, videosBefore: before.inDom, videosInDom: after.inDom, videosReady: after.ready, pool: after.pool, ws: await workset(), gpu: await gpuStat() };
}

/** The twenty slots of the span in the scattered order the entry test visits them. */
export const enterSlots = (): number[] => Array.from({ length: 20 }, (_, d) => (((d * 7) % 20) + 0.5) / 20);

export function changed(before: Map<HTMLVideoElement, number>): boolean {
  const now = videos();
  if (now.length !== before.size) return true;
  return now.some((v) => !before.has(v) || Math.abs(v.currentTime - before.get(v)!) > 0.1);
}

/** Clicks the ruler and polls until the page shows a change and every video is ready; null past the limit. */
export async function clickAndEnter(x: number, pointerId: number, limitMs: number): Promise<number | null> {
  const before = new Map(videos().map((v) => [v, v.currentTime]));
  const start = performance.now();
  rulerClick(x, pointerId);
  while (performance.now() - start < limitMs) {
    if (changed(before) && videos().every((v) => v.readyState >= 2 && !v.seeking)) return round(performance.now() - start, 1);
    await sleep(8);
  }
  return null;
}

export async function runEnterWindow(mediaId: string, n: number, label: string) {
  openClipDoc(makeClipDoc(mediaId, n, 40, 6), label);
  await sleep(6000);
  const ruler = rulerEl();
  if (!ruler) return { label, kind: "enter", opened: false, note: NO_RULER };
  await toStart(ruler, 9);
  const { left, right } = span(ruler);
  const all: number[] = [];
  for (const slot of enterSlots()) {
    const ms = await clickAndEnter(left + (right - left) * slot, 9, 4000);
    if (ms !== null) all.push(ms);
    await sleep(350);
  }
  return { label, kind: "enter", opened: true, clips: n, tries: 20, got: all.length, ...seekStats(all), all, pool: pool().pool };
}

/** Two clips of the sample with a cut, the second moved, scaled and colour-corrected. */
export function exportDoc(mediaId: string): TimelineDoc {
  const id = `bexp${randomSuffix()}`;
  const clips = [
    { id: "e1", trackId: "bt0", sourceId: "bsrc", at: 0, in: 0, out: 2, muted: true, z: 1 },
    { id: "e2", trackId: "bt0", sourceId: "bsrc", at: 2, in: 5, out: 7, muted: true, z: 0, x: 40, y: 20, scale: 1.2, effects: [{ id: "fx1", type: "color", on: true, exposure: 0.2, contrast: 0.15 }] },
  ];
  const tl = { id, name: "Стенд экспорт", fps: 25, w: 1920, h: 1080, snap: true, tracks: [track("bt0", "Видео 1")], clips };
  return { v: 2, sources: [sampleSource(mediaId, 30)], bins: [], timelines: [tl], activeId: id, openComps: [id] };
}

export async function runExportLive(mediaId: string, label: string) {
  const run = await encoderExport(exportDoc(mediaId), "h264", "bench-export");
  let probe: unknown = null;
  if (run.path) probe = await mediaApi.probe(run.path).catch((e) => `отказ: ${errorText(e)}`);
  return { label, kind: "export", ms: run.ms, clips: run.clips, path: run.path, error: run.error, probe };
}

export async function runVideoMemAll(plan: string): Promise<Record<string, unknown>> {
  const report: PartReport = { at: isoNow(), diag: await benchDiag(), parts: {}, errors: [] };
  const parts = partRunner(VIDEOMEM_FILE, report, wordList(plan, "videomem"));
  report.baseWorkset = await workset();
  report.gpuIdle = await gpuStat();
  report.power = await powerStat();
  await parts.save();
  await benchStage("videomem: floor");
  await parts.run("videomem:floor", () => runFloor());
  const list = videosOf(await mediaFiles());
  if (list.length === 0) {
    report.parts.videomem = NO_MEDIA_SKIP;
    await parts.save();
    return report;
  }
  for (const v of list) await allowAsset(v.path);
  report.mediaUsed = mediaUsed(list);
  const main = list[0]!;
  const id = await benchMediaRow(main.path);
  report.viewCopies = viewCopies();
  await parts.save();
  const each = async (items: readonly number[], body: (n: number) => Promise<unknown>, store: (partial: unknown) => Promise<void>) => {
    const out: unknown[] = [];
    for (const n of items) {
      out.push(await body(n));
      await store(out);
    }
    return out;
  };
  await benchStage("videomem: parts");
  await parts.run("videomem:same", (store) => each(COUNTS, (n) => runVideoMemStep(id, n, 1, `Одновременно: ${n}`), store));
  await parts.run("videomem:seq", (store) => each(COUNTS, (n) => runVideoMemStep(id, n, 40, `Встык по 40: ${n}`), store));
  await parts.run("videomem:seek", () => runEditMedia(main.path, "Головка: 1080p", 1920, 1080));
  await parts.run("videomem:scrub", () => runScrubAcross(id, 200, 40, "Протяжка: 200 клипов встык"));
  await parts.run("videomem:play", (store) => each([3, 10, 15], (n) => runPlayback(id, n, `Воспроизведение: ${n}`), store));
  await parts.run("videomem:export", () => runExportLive(id, "Экспорт: два клипа со склейкой"));
  await parts.run("videomem:enter", () => runEnterWindow(id, 200, "Вход в окно: 200 клипов встык"));
  benchCleanup();
  await sleep(1200);
  report.endWorkset = await workset();
  report.endGpu = await gpuStat();
  await parts.save();
  return report;
}
