// Runners of the field plans for real content that other families share.
import { imageTasksApi } from "../../core/native/imageTasks";
import { llmApi } from "../../core/native/llm";
import { getUiPrefs, patchUiPrefs } from "../../core/settings/ui";
import { appStore } from "../../core/store";
import { playInto, type Release } from "../../media/player/mediaPlayer";
import { frameWeight } from "../../media/viewer/liveBudget";
import { errorText, isoNow, json, round, sleep, writeQuiet } from "../io";
import { mediaFiles, NO_MEDIA_SKIP, videosOf } from "../media";
import { partRunner, type PartReport, type PartRunner } from "../parts";
import { quietStore } from "../quiet";
import { familyWords, wordList } from "../select";
import { boardCentre, boardEvent, firstItemWidth, measurePan, measureZoom, zoomHome } from "../measure/board";
import { AE_ROW_SELECTOR, CLIP_SELECTOR, domCount, itemsOnScreen, memory, nodeCount, timelineDrawn } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat, workset, type SmiRow } from "../measure/probes";
import { frames, type FrameStats } from "../measure/stats";
import { filterItem, makePictures, makeReal, makeScene, noisePicture, noisePng, type Board } from "../scenes/boards";
import { makeEdit, sampleSource, track, type TimelineDoc } from "../scenes/timelines";
import { applyScene, benchCleanup, benchMediaRow, openClipDoc, openEditScene } from "../scenes/open";
import { floorMedian, runEditMedia, runFloor, runOutliner, runScene } from "./base";
import { heavyBoard, runHeavyPoint } from "./heavy";
import { allowAsset } from "./exports";
import { budgetCount, mediaMaxNow, mediaUsed, newElementsReady, wantedNow } from "./videomem";

const rowCount = (): number => document.querySelectorAll(AE_ROW_SELECTOR).length;
const nextFrame = (): Promise<number> => new Promise((done) => requestAnimationFrame(done));

/** Frames until the row count stayed put for `still` frames in a row; −1 past the limit. */
export async function settleFrames(count: () => number, still: number, limitMs: number): Promise<number> {
  const start = performance.now();
  let last = count();
  let same = 0;
  while (performance.now() - start < limitMs) {
    await nextFrame();
    const now = count();
    same = now === last ? same + 1 : 0;
    last = now;
    if (same >= still) return Math.round(performance.now() - start);
  }
  return -1;
}

/** Runs `body` with the editor's timeline in the effects view, whose rows the stack parts count, and puts the user's mode back. */
async function inEffectsView<T>(body: () => Promise<T>, settleMs = 0): Promise<T> {
  const mode = getUiPrefs().editTlMode;
  patchUiPrefs({ editTlMode: "fx" });
  if (settleMs > 0) await sleep(settleMs);
  try {
    return await body();
  } finally {
    patchUiPrefs({ editTlMode: mode });
    await sleep(500);
  }
}

/** Ctrl+A over n clips on 40 tracks in the effects view, and how long the rows take to settle. */
export const runSelectAll = (n: number) =>
  inEffectsView(async () => {
    await openEditScene(makeEdit(n, 40), `Стенд выделить всё ${n}`);
    await sleep(2500);
    const before = { rows: rowCount(), nodes: nodeCount() };
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a", code: "KeyA", ctrlKey: true, bubbles: true, cancelable: true }));
    const settleMs = await settleFrames(rowCount, 5, 30000);
    await sleep(400);
    const after = { rows: rowCount(), nodes: nodeCount() };
    const panAfter = await measurePan();
    return { kind: "selectall", n, before, after, settleMs, panAfter, ws: await workset() };
  });

// The real-content plan.

type Rec = Record<string, unknown>;

export const REAL_FILE = "real-report.json";

export async function runReal(m: number, label: string) {
  const t0 = performance.now();
  const board = await makeReal(m);
  const buildMs = Math.round(performance.now() - t0);
  const t1 = performance.now();
  await applyScene(board, `Стенд ${label}`);
  await sleep(1400);
  const openMs = Math.round(performance.now() - t1);
  const pan = await measurePan();
  const zoom = await measureZoom();
  return { kind: "real", label, mult: m, items: board.items.length, buildMs, openMs, pan, zoom, dom: domCount(), heap: memory(), ws: await workset() };
}

export const FILTER_AREAS: readonly [string, number, number][] = [
  ["мелкий", 200, 150],
  ["четверть экрана", 706, 478],
  ["полный экран", 1412, 957],
  ["вдвое больше экрана", 2824, 1914],
];

/** The filter cost in megapixels, 2 decimals; nothing without passes. */
export const filterMpx = (w: number, h: number, passes: number, count: number): number => (passes === 0 ? 0 : round(((w + 240) * (h + 240) * passes * count) / 1e6, 2));

export const MPX_LIMIT = 800;

export interface FilterRow {
  mpx: number;
  count: number;
  drawn?: number;
  avgMs?: number;
  zoomAvgMs?: number;
  skipped?: string;
  error?: string;
  mpxOnScreen?: number;
}

/** Marks each measured row's load on screen; the cheapest that broke 16 ms and the dearest that held. */
export function filterVerdict<T extends FilterRow>(rows: T[]): { broke: T | null; held: T | null } {
  const measured = rows.filter((r) => typeof r.avgMs === "number" && typeof r.drawn === "number");
  for (const r of measured) r.mpxOnScreen = round((r.mpx / r.count) * r.drawn!, 2);
  const load = (r: T) => Math.max(r.avgMs ?? 0, r.zoomAvgMs ?? 0);
  const by = (list: T[], better: (a: T, b: T) => boolean) => list.reduce<T | null>((best, r) => (best === null || better(r, best) ? r : best), null);
  return {
    broke: by(measured.filter((r) => load(r) > 16), (a, b) => a.mpxOnScreen! < b.mpxOnScreen!),
    held: by(measured.filter((r) => load(r) <= 16), (a, b) => a.mpxOnScreen! > b.mpxOnScreen!),
  };
}

export function filterGrid(count: number, w: number, h: number, passes: number, text: boolean): Board {
  const columns = Math.max(1, Math.ceil(Math.sqrt(count)));
  return { v: 2, items: Array.from({ length: count }, (_, i) => filterItem(`x${i}`, { x: (i % columns) * (w + 40), y: Math.floor(i / columns) * (h + 40) }, { w, h }, passes, text)) };
}

export async function runFilterGrid() {
  const rows: (FilterRow & Rec)[] = [];
  for (const text of [false, true])
    for (const [area, w, h] of FILTER_AREAS)
      for (const passes of [0, 1, 2, 3, 5])
        for (const count of [1, 10, 100, 1000]) {
          const mpx = filterMpx(w, h, passes, count);
          const head = { text, area, w, h, passes, count, mpx };
          if (mpx > MPX_LIMIT) {
            rows.push({ ...head, skipped: "слишком велико для замера" });
            continue;
          }
          try {
            await applyScene(filterGrid(count, w, h, passes, text), "Стенд фильтры");
            await sleep(700);
            const pan = await measurePan();
            const zoom = await measureZoom();
            rows.push({ ...head, avgMs: pan.avgMs, worstMs: pan.worstMs, fps: pan.fps, zoomAvgMs: zoom.avgMs, zoomWorstMs: zoom.worstMs, drawn: itemsOnScreen(), nodes: nodeCount() });
          } catch (error) {
            rows.push({ ...head, error: errorText(error) });
          }
          await writeQuiet("filter-grid.json", json(rows));
        }
  return { kind: "filters", rows, ...filterVerdict(rows) };
}

export const MEMORY_STEPS: readonly [number, number][] = [
  [100, 1024],
  [200, 1024],
  [500, 1024],
  [1000, 1024],
  [2000, 1024],
  [100, 3840],
  [200, 3840],
  [500, 3840],
];

export const picturesMb = (n: number, side: number): number => Math.round((n * side * side * (9 / 16) * 4) / (1024 * 1024));

async function dragAway(): Promise<void> {
  const at = boardCentre();
  boardEvent("pointerdown", at, { button: 1, buttons: 4 });
  for (let i = 1; i <= 40; i++) {
    boardEvent("pointermove", { x: at.x - (900 * i) / 40, y: at.y - (900 * i) / 40 }, { button: 1, buttons: 4 });
    await sleep(12);
  }
  boardEvent("pointerup", { x: at.x - 900, y: at.y - 900 }, { button: 1, buttons: 0 });
}

export async function runMemoryGrid() {
  const base = await workset();
  const rows: Rec[] = [];
  for (const [n, side] of MEMORY_STEPS) {
    const label = `${n} картинок ${side >= 3000 ? "4K" : "1K"}`;
    try {
      await applyScene(await makePictures(n, side), "Стенд память");
      await sleep(2000);
      const on = await workset();
      const drawn = itemsOnScreen();
      await dragAway();
      await sleep(3000);
      const off = await workset();
      rows.push({ label, n, side, pixelsMb: picturesMb(n, side), wsOnScreenMb: on.totalMb, wsOffScreenMb: off.totalMb, baseMb: base.totalMb, heap: memory(), drawn });
    } catch (error) {
      rows.push({ label, n, side, error: errorText(error) });
    }
    await writeQuiet("memory-grid.json", json(rows));
  }
  return { kind: "memory", base, rows };
}

/** Notes pages, each a paragraph and k image blocks of the shared pictures. */
export function notesPages(p: number, pictures: readonly string[], now: string): Rec[] {
  const paragraph = { id: "np-text", type: "paragraph", props: {}, content: [{ type: "text", text: "Страница с картинками для замера памяти.", styles: {} }], children: [] };
  const image = (url: string, k: number) => ({ id: `np-img${k}`, type: "image", props: { url, name: `noise-${k}.jpg`, previewWidth: 512 }, content: [], children: [] });
  const content = JSON.stringify([paragraph, ...pictures.map(image)]);
  return Array.from({ length: p }, (_, i) => ({ id: `np${i}`, title: `Нота ${i + 1}`, content, parentId: null, ownerKind: null, ownerId: null, createdAt: now, updatedAt: now }));
}

export async function runNotesMemory(p: number, k: number) {
  const base = await workset();
  const pictures: string[] = [];
  for (let s = 0; s < k; s++) pictures.push(await noisePicture(s, 1024, 576));
  const state = appStore.getState();
  const doc = state.data;
  if (!doc) throw new Error("данные ещё не загружены");
  const pages = notesPages(p, pictures, new Date().toISOString());
  state.persist({ ...doc, pages: [...doc.pages.filter((pg) => !String(pg.title ?? "").startsWith("Нота ")), ...(pages as typeof doc.pages)] });
  await sleep(4000);
  const closed = await workset();
  const images = p * k;
  return { kind: "notes", pages: p, perPage: k, images, pixelsMb: Math.round((images * 1024 * 576 * 4) / (1024 * 1024)), baseMb: base.totalMb, wsClosedMb: closed.totalMb, heap: memory() };
}

// The web view's player takes no custom scheme: an element given the asset
// address stays at ready state 0. Stand elements are fed by the shared
// player from the file's path, as the editor's own are.
export function playerFeed() {
  const stop = new AbortController();
  const releases: Release[] = [];
  const list: HTMLVideoElement[] = [];
  return {
    list,
    keep(v: HTMLVideoElement): void {
      list.push(v);
    },
    async feed(v: HTMLVideoElement, path: string): Promise<void> {
      releases.push(await playInto(v, path, { kind: "video", signal: stop.signal }));
    },
    /** Stops the feeds and empties every element. */
    drop(): void {
      stop.abort();
      for (const release of releases) release();
      for (const v of list) {
        v.pause();
        v.removeAttribute("src");
        v.load();
      }
    },
  };
}

/** Why the bare elements stopped opening. */
export const DECODERS_STOP = { budget: "бюджет живых элементов", notReady: "элемент не готов за 4 с", all: "открыты все" } as const;

/** Whether one more element, at the heaviest frames the open ones decoded, would pass the live budget. */
export const budgetFull = (open: number, weight: number, max: number): boolean => budgetCount(open + 1, weight, max) <= open;

// Bare elements hold their decoders and frames as the editor's do: they are
// opened within the editor's live budget, so a 4K file stops at 4.
export async function runDecoders(path: string, max: number) {
  const host = document.createElement("div");
  Object.assign(host.style, { position: "fixed", left: "0", top: "0", width: "320px", height: "180px", opacity: "0.01", pointerEvents: "none", zIndex: "0", overflow: "hidden" });
  document.body.append(host);
  const videos = playerFeed();
  const list = videos.list;
  const rows: Rec[] = [];
  const budget = mediaMaxNow();
  let weight = 1;
  let stop: string = DECODERS_STOP.all;
  try {
    for (let i = 1; i <= max; i++) {
      if (budgetFull(i - 1, weight, budget)) {
        stop = DECODERS_STOP.budget;
        break;
      }
      const v = document.createElement("video");
      Object.assign(v, { muted: true, loop: true, autoplay: true, playsInline: true });
      Object.assign(v.style, { width: "80px", height: "45px", objectFit: "cover" });
      host.append(v);
      videos.keep(v);
      await videos.feed(v, path);
      v.play().catch(() => undefined);
      const start = performance.now();
      while (v.readyState < 2 && performance.now() - start < 4000) await sleep(50);
      const ready = v.readyState >= 2;
      if (ready) weight = Math.max(weight, frameWeight(v.videoWidth, v.videoHeight));
      // The last element the budget lets open has its row, as a failed one has.
      if (i % 5 === 0 || i <= 10 || !ready || budgetFull(i, weight, budget)) {
        const f = await frames(() => undefined, 500);
        rows.push({ n: i, ready, alive: list.filter((x) => x.readyState >= 2).length, avgMs: f.avgMs, worstMs: f.worstMs, ws: (await workset()).totalMb });
        await writeQuiet("decoders.json", json(rows));
      }
      if (!ready) {
        stop = DECODERS_STOP.notReady;
        break;
      }
    }
  } finally {
    videos.drop();
    host.remove();
  }
  const last = rows[rows.length - 1];
  return { kind: "decoders", url: path, rows, ceiling: last && last.ready === false ? last.n : null, opened: list.length, stop, budget, weight: round(weight, 2) };
}

/** n local-video items of the file, 320 × 180, on ceil(√n) columns 360 across and 220 down; the card plays a path of the disk. */
export function videoBoard(path: string, n: number): Board {
  const columns = Math.max(1, Math.ceil(Math.sqrt(n)));
  const name = path.split(/[\\/]/).pop() ?? path;
  return { v: 2, items: Array.from({ length: n }, (_, i) => ({ id: `v${i}`, type: "localvideo", x: (i % columns) * 360, y: Math.floor(i / columns) * 220, w: 320, h: 180, src: path, name })) };
}

export async function runCanvasVideo(path: string, n: number, label: string) {
  await applyScene(videoBoard(path, n), "Стенд видео");
  await sleep(2500);
  const pan = await measurePan();
  const at = boardCentre();
  for (let i = 0; i < 12; i++) {
    boardEvent("wheel", at, { deltaY: 120 });
    await sleep(30);
  }
  await sleep(1200);
  const far = await measurePan();
  return { kind: "canvasVideo", label, n, pan, far, drawn: itemsOnScreen(), videos: document.querySelectorAll("video").length, dom: domCount(), ws: await workset() };
}

export interface VramRow {
  n: number;
  videos: number;
  alive: number;
  avgMs: number;
}

/** Four idle frames make a bad one; 60 ms when the floor is unknown. */
export function badFrameMs(floorMedianMs: number | null | undefined): number {
  return floorMedianMs && floorMedianMs > 0 ? round(floorMedianMs * 4, 3) : 60;
}

/** A row breaks when fewer videos than asked came ready or its frames went bad. */
export function vramBroke(row: VramRow, badMs: number): boolean {
  return row.alive < row.n || row.avgMs > badMs;
}

const readyVideos = (): number => Array.from(document.querySelectorAll("video")).filter((v) => v.readyState >= 2).length;

/** Local videos on the board, more at each step, until they stop coming ready or the frames go bad. */
export async function runVramLadder(path: string, counts: readonly number[], floorMedianMs: number | null) {
  const badMs = badFrameMs(floorMedianMs);
  const rows: (VramRow & Rec)[] = [];
  let ceiling: number | null = null;
  for (const n of counts) {
    await applyScene(videoBoard(path, n), `Стенд видеопамять ${n}`);
    await sleep(2500 + n * 12);
    const pan = await measurePan();
    const gpu = await gpuStat();
    const row = { n, drawn: itemsOnScreen(), videos: document.querySelectorAll("video").length, alive: readyVideos(), avgMs: pan.avgMs, worstMs: pan.worstMs, wsMb: (await workset()).totalMb, gpuMineMb: gpu.mineMb, gpuSharedMb: gpu.sharedMb, adapterMb: gpu.adapterMb, smi: gpu.smi[0] ?? null };
    rows.push(row);
    await writeQuiet("vram.json", json(rows));
    if (vramBroke(row, badMs)) {
      ceiling = n;
      break;
    }
  }
  return { kind: "vram", rows, ceiling, badMs };
}

/** n tracks with one muted 6 s clip each, all at 0, over a 10 s source. */
export function realClipsDoc(mediaId: string, n: number): TimelineDoc {
  const tracks = Array.from({ length: n }, (_, i) => track(`t${i}`, `Видео ${i + 1}`));
  const clips = Array.from({ length: n }, (_, i) => ({ id: `c${i}`, trackId: `t${i}`, sourceId: "bsrc", at: 0, in: 0, out: 6, muted: true }));
  return { v: 2, sources: [sampleSource(mediaId, 10)], bins: [], timelines: [{ id: "bmtl", name: "Стенд", fps: 25, w: 1920, h: 1080, snap: true, tracks, clips }], activeId: "bmtl", openComps: ["bmtl"] };
}

export async function runEditRealClips(mediaId: string, n: number, label: string) {
  // Clips past the live budget show a still, not an element.
  const done = newElementsReady(() => wantedNow(mediaId, n, 1));
  openClipDoc(realClipsDoc(mediaId, n), label);
  const start = performance.now();
  const list = () => Array.from(document.querySelectorAll("video"));
  while (performance.now() - start < 15000 && !done()) await sleep(250);
  const waitMs = Math.round(performance.now() - start);
  await sleep(1500);
  const f = await frames(() => undefined, 900);
  return { kind: "editReal", label, clips: n, tracks: n, videos: list().length, readyVideos: list().filter((v) => v.readyState >= 2).length, waitMs, avgMs: f.avgMs, worstMs: f.worstMs, fps: f.fps, nodes: nodeCount(), ws: await workset() };
}

function aeScroller(): HTMLElement | null {
  for (const el of Array.from(document.querySelectorAll<HTMLElement>("*"))) {
    const oy = getComputedStyle(el).overflowY;
    if ((oy === "auto" || oy === "scroll") && el.scrollHeight - el.clientHeight > 200 && el.querySelector(AE_ROW_SELECTOR)) return el;
  }
  return null;
}

function rowsCover(scroller: HTMLElement): boolean {
  const r = scroller.getBoundingClientRect();
  const hit = (f: number) => Array.from(scroller.querySelectorAll(AE_ROW_SELECTOR)).some((row) => {
    const b = row.getBoundingClientRect();
    const y = r.top + r.height * f;
    return b.top <= y && b.bottom >= y;
  });
  return hit(0.25) && hit(0.75);
}

/** The effects view's stack of layer rows scrolled by a fixed step, 60 times. */
export const runAeScroll = (n: number, step: number, label: string) => inEffectsView(() => scrollStack(n, step, label), 600);

async function scrollStack(n: number, step: number, label: string) {
  await openEditScene(makeEdit(n, 40), `Стенд ${label}`);
  await sleep(2500);
  const scroller = aeScroller();
  if (!scroller) return { kind: "aescroll", label, n, opened: false, note: "прокрутчик стопки не найден" };
  const rowsDrawn = rowCount();
  scroller.scrollTop = 0;
  await sleep(300);
  const intervals: number[] = [];
  const fills: number[] = [];
  let empty = 0;
  let maxJump = 0;
  let last = performance.now();
  for (let i = 0; i < 60; i++) {
    const before = scroller.scrollTop;
    scroller.scrollTop = before + step;
    const now = await nextFrame();
    intervals.push(now - last);
    last = now;
    maxJump = Math.max(maxJump, scroller.scrollTop - before);
    if (scroller.querySelectorAll(AE_ROW_SELECTOR).length === 0) empty++;
    if (rowsCover(scroller)) fills.push(0);
    else {
      const t = performance.now();
      for (let k = 0; k < 30 && !rowsCover(scroller); k++) await nextFrame();
      fills.push(round(performance.now() - t, 2));
      last = performance.now();
    }
  }
  const sorted = [...intervals].sort((a, b) => a - b);
  return {
    kind: "aescroll",
    label,
    n,
    step,
    opened: true,
    rowsDrawn,
    frameAvgMs: sorted.length ? round(sorted.reduce((s, v) => s + v, 0) / sorted.length, 2) : -1,
    frameP95Ms: sorted.length ? round(sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))]!, 2) : -1,
    frameWorstMs: sorted.length ? round(sorted[sorted.length - 1]!, 2) : -1,
    emptyFrames: empty,
    maxJumpPx: maxJump,
    fillAvgMs: round(fills.reduce((s, v) => s + v, 0) / Math.max(1, fills.length), 2),
    fillWorstMs: round(Math.max(0, ...fills), 2),
    fillsOverZero: fills.filter((f) => f > 0).length,
    nodes: nodeCount(),
  };
}

export async function runLaneCount(n: number, tracks: number, label: string) {
  const start = performance.now();
  void openEditScene(makeEdit(n, tracks), `Стенд ${label}`);
  let openMs = -1;
  while (performance.now() - start < 120000) {
    if (document.querySelector(`${AE_ROW_SELECTOR}, ${CLIP_SELECTOR}`)) {
      openMs = Math.round(performance.now() - start);
      break;
    }
    await sleep(50);
  }
  await sleep(1500);
  const drawn = timelineDrawn();
  return { kind: "lanes", label, clips: n, tracks, openMs, clipsOnScreen: drawn.clips, lanesOnScreen: drawn.lanes, nodes: nodeCount(), ws: await workset() };
}

/** Pans while a local upscale runs, to see what the model's work costs the board's frames. */
export async function runInference() {
  const idle = await measurePan();
  const modelsState = await llmApi.modelsStatus().catch(() => null);
  const start = performance.now();
  const job = imageTasksApi.upscale("esrgan-quality", noisePng(7, 512, 512), 4).then(
    () => ({ started: true, error: null as string | null, inferMs: Math.round(performance.now() - start) }),
    (e: unknown) => ({ started: false, error: errorText(e), inferMs: Math.round(performance.now() - start) }),
  );
  await sleep(300);
  const during = await measurePan();
  const during2 = await measurePan();
  const { started, error, inferMs } = await job;
  return { kind: "inference", modelsState, inferMs, started, error, idle, during, during2, grewMs: round(during.avgMs - idle.avgMs, 2) };
}

export async function runOpenBig(n: number) {
  const board = makeScene("rects", n);
  const docBytes = JSON.stringify(board).length;
  const start = performance.now();
  await applyScene(board, "Стенд открытие");
  while (performance.now() - start < 60000 && itemsOnScreen() === 0) await sleep(50);
  await sleep(600);
  return { kind: "open", n, docBytes, openMs: Math.round(performance.now() - start), drawn: itemsOnScreen(), dom: domCount(), ws: await workset() };
}

const sizeMb = (bytes: number) => Math.round(bytes / (1024 * 1024));

/** A part that runs its runner once for each argument, storing the list after each; a failed step keeps its error. */
const listPart = (parts: PartRunner) => <T>(name: string, args: readonly T[], body: (arg: T) => Promise<unknown>) =>
  parts.run(name, async (store) => {
    const rows: unknown[] = [];
    for (const a of args) {
      rows.push(await body(a).catch((e) => ({ error: errorText(e) })));
      await store(rows);
    }
    return rows;
  });

export async function runRealAll(plan: string): Promise<Record<string, unknown>> {
  const report: PartReport = { at: isoNow(), diag: await benchDiag(), parts: {}, errors: [] };
  const parts = partRunner(REAL_FILE, report, wordList(plan, "real"));
  const list = listPart(parts);
  try {
    report.quieted = await quietStore();
    benchCleanup();
    await sleep(1500);
    report.baseWorkset = await workset();
    await parts.save();
    await list("real:scene", [1, 2, 5, 10], (m: number) => runReal(m, `real:heaviest x${m}`));
    await parts.run("real:filters", () => runFilterGrid());
    await parts.run("real:memory", () => runMemoryGrid());
    await list("real:notes", [50, 200, 500], (p: number) => runNotesMemory(p, 20));
    const vids = videosOf(await mediaFiles());
    if (vids.length === 0) report.parts["real:media"] = NO_MEDIA_SKIP;
    else {
      for (const v of vids.slice(0, 5)) await allowAsset(v.path);
      report.mediaUsed = mediaUsed(vids, 5);
      const main = vids[0]!;
      await parts.run("real:decoders", () => runDecoders(main.path, 80));
      await list("real:canvasVideo", [1, 5, 20], (n: number) => runCanvasVideo(main.path, n, `Видео на доске: ${n}`));
      const id = await benchMediaRow(main.path);
      await list("real:editreal", [1, 5, 10, 20, 50, 100, 200], (n: number) => runEditRealClips(id, n, `Монтаж: ${n} настоящих клипов`));
      await list("real:seek", vids.slice(0, 2), (v: { path: string; bytes: number }) => runEditMedia(v.path, `Головка: ${sizeMb(v.bytes)} МБ`, 1920, 1080));
    }
    await parts.run("real:outliner", () => runOutliner(20000, "Регресс: аутлайнер на 20 000"));
    for (const step of [100, 300, 1000]) await parts.run(`real:aescroll${step}`, () => runAeScroll(2000, step, `Прокрутка стопки, шаг ${step} px`));
    for (const n of [100, 500, 2000, 8000]) await parts.run(`real:tl${n}`, () => runLaneCount(n, 40, `Регресс: ${n} слоёв`));
    await parts.run("real:inference", () => runInference());
    await list("real:open", [20000, 100000], (n: number) => runOpenBig(n));
  } finally {
    benchCleanup();
    await sleep(1200);
    report.endWorkset = await workset().catch(() => null);
    await parts.save();
  }
  return report;
}

// The laptop plan.

export const LAPTOP_FILE = "laptop-report.json";
/** Twenty minutes each: they run only when named. */
export const SOAK_PARTS = ["laptop:soak", "laptop:soakheavy"] as const;

export interface SoakRow {
  minute: number;
  avgMs: number;
  smi: SmiRow | null;
}

/** Growth of the frame time over the soak and the first adapter's temperatures at its ends. */
export function soakSummary(rows: readonly SoakRow[]): { growPct: number | null; tempFirst: string | null; tempLast: string | null } {
  if (rows.length === 0) return { growPct: null, tempFirst: null, tempLast: null };
  const first = rows[0]!;
  const last = rows[rows.length - 1]!;
  return { growPct: first.avgMs > 0 ? round(((last.avgMs - first.avgMs) / first.avgMs) * 100, 1) : null, tempFirst: first.smi?.tempC ?? null, tempLast: last.smi?.tempC ?? null };
}

export async function runSoak(minutes: number, stepS: number, heavy: boolean) {
  if (heavy) await applyScene(heavyBoard("h"), "Стенд троттлинг (5 проходов)");
  else await applyScene(await makeReal(3), "Стенд троттлинг");
  await sleep(2000);
  const homeW = heavy ? firstItemWidth() : null;
  const file = heavy ? "soak-heavy.json" : "soak.json";
  const measure = async (): Promise<{ stats: FrameStats; home: { tries: number; held: boolean } | null }> => {
    if (!heavy) return { stats: await measurePan(), home: null };
    const home = await zoomHome(homeW!);
    return { stats: await measureZoom(), home };
  };
  const rows: (SoakRow & Rec)[] = [];
  let driftRows = 0;
  const start = performance.now();
  const elapsedS = () => (performance.now() - start) / 1000;
  while (elapsedS() < minutes * 60) {
    const { stats } = await measure();
    const back = heavy ? await zoomHome(homeW!) : null;
    if (back && !back.held) driftRows++;
    const gpu = await gpuStat();
    rows.push({ minute: round(elapsedS() / 60, 2), avgMs: stats.avgMs, worstMs: stats.worstMs, p95Ms: stats.p95Ms, smi: gpu.smi[0] ?? null, gpuMineMb: gpu.mineMb, zoom: firstItemWidth(), wsMb: (await workset()).totalMb, homeW, backTries: back?.tries ?? null, held: back?.held ?? null });
    await writeQuiet(file, json(rows));
    const next = (Math.floor(elapsedS() / stepS) + 1) * stepS;
    while (elapsedS() < next && elapsedS() < minutes * 60) await measure();
  }
  return { kind: heavy ? "soak-heavy" : "soak", minutes, rows, homeW, driftRows, firstMs: rows[0]?.avgMs ?? null, lastMs: rows[rows.length - 1]?.avgMs ?? null, ...soakSummary(rows) };
}

/** `n` clips on 40 tracks in the effects view, with the rows that view drew. */
export const aeLanes = (n: number, label: string): Promise<Rec> =>
  inEffectsView(async () => ({ ...(await runLaneCount(n, 40, label)), aeRows: rowCount() }), 600);

export async function runLaptopAll(plan: string): Promise<Record<string, unknown>> {
  const report: PartReport = { at: isoNow(), diag: await benchDiag(), parts: {}, errors: [] };
  const parts = partRunner(LAPTOP_FILE, report, familyWords(plan, "laptop", SOAK_PARTS));
  const list = listPart(parts);
  try {
    report.quieted = await quietStore();
    benchCleanup();
    await sleep(1500);
    report.baseWorkset = await workset();
    report.power = await powerStat();
    report.gpuIdle = await gpuStat();
    await parts.save();
    await parts.run("laptop:floor", () => runFloor());
    await list("laptop:scene", [1, 10], (m: number) => runReal(m, `real:heaviest x${m}`));
    await parts.run("laptop:heavy", () => runHeavyPoint());
    await parts.run("laptop:rects", () => runScene("rects", 100000, "100 000 прямоугольников"));
    await parts.run("laptop:filters", () => runFilterGrid());
    await parts.run("laptop:open", () => runOpenBig(100000));
    await parts.run("laptop:tl8000", () => aeLanes(8000, "AE-вид: 8 000 слоёв"));
    await list("laptop:selectall", [500, 2000, 8000], (n: number) => runSelectAll(n));
    const vids = videosOf(await mediaFiles());
    for (const v of vids.slice(0, 5)) await allowAsset(v.path);
    if (vids.length > 0) report.mediaUsed = mediaUsed(vids);
    await parts.run("laptop:vram", async () => {
      if (vids.length === 0) return NO_MEDIA_SKIP;
      return runVramLadder(vids[0]!.path, [1, 5, 20, 50, 100, 200], floorMedian(report.parts["laptop:floor"]));
    });
    if (vids.length > 0) await parts.run("laptop:decoders", () => runDecoders(vids[0]!.path, 80));
    await parts.run("laptop:images", () => runMemoryGrid());
    await parts.run("laptop:soak", () => runSoak(20, 60, false));
    await parts.run("laptop:soakheavy", () => runSoak(20, 60, true));
  } finally {
    benchCleanup();
    await sleep(1200);
    report.endWorkset = await workset().catch(() => null);
    report.endGpu = await gpuStat().catch(() => null);
    report.endPower = await powerStat().catch(() => null);
    await parts.save();
  }
  return report;
}
