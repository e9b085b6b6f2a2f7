// Golden renders through one route (the page or the GPU engine) with window
// and calibration shots and encoder exports, and the GPU baseline plan that
// takes the same measurements with the engine switched on or off.
import { findEditorPage, pageKey, setSelection, setTime } from "../../editor";
import { engineModuleReady, frameRendererState } from "../../media/viewer/frameRenderer";
import { publishedTime } from "../../media/viewer/timeStore";
import { assetUrl } from "../../core/media/assetUrl";
import { benchStage, errorText, isoNow, json, round, sleep, writeQuiet } from "../io";
import { byName, fourKSample, mediaFiles, NO_MEDIA_SKIP, videosOf, type MediaFile } from "../media";
import { partRunner, type PartReport } from "../parts";
import { quietStore } from "../quiet";
import { allOff, anyOn, GPU00_ON, mergeFlags, readFlags, routeOf, type Flags } from "../flags";
import { boardEl, isPauseGlyph, mediaCount, memory, nodeCount, transportButton, transportPlaying } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat, workset } from "../measure/probes";
import { calibrationShot, occlusion, windowShot } from "../measure/shots";
import { frames } from "../measure/stats";
import { benchCleanup, benchMediaRow, goldenMediaRow, openClipDoc, openClipDocIds, applyScene } from "../scenes/open";
import { GOLDEN, goldenCanvasScenes, goldenMontageScenes, type CanvasScene, type GoldenMedia, type MontageScene } from "../scenes/golden";
import { randomSuffix, source, track, type TimelineDoc } from "../scenes/timelines";
import { runFloor, runScene } from "./base";
import { allowAsset, encoderExport } from "./exports";
import { runHeavyPoint } from "./heavy";
import { mediaUsed, runPlayback, runVideoMemStep } from "./videomem";
import { aeLanes } from "./field";

type Rec = Record<string, unknown>;

export const GOLDEN_FILE = "golden-report.json";
export const GPU00_FILE = "gpu00-report.json";
const GOLDEN_FILES = [
  ["clipA.mp4", "clipA"],
  ["clipB.mp4", "clipB"],
  ["pic.png", "pic"],
] as const;

/** The shot file of a montage shot: the scene id and the time in whole milliseconds. */
export const shotName = (id: string, t: number, cal: boolean): string => `golden-${cal ? "cal-" : ""}${id}-t${Math.round(t * 1000)}`;

/** Waits until every video element is ready and not seeking. */
export async function waitVideos(limitMs: number): Promise<{ ok: boolean; n: number; ms: number }> {
  const start = performance.now();
  const list = () => Array.from(document.querySelectorAll("video"));
  const ready = () => list().every((v) => v.readyState >= 2 && !v.seeking);
  while (!ready() && performance.now() - start < limitMs) await sleep(50);
  return { ok: ready(), n: list().length, ms: round(performance.now() - start, 1) };
}

const editFrame = (): HTMLElement | null => document.querySelector<HTMLElement>("[data-edit-frame]");

// The page's own layout is fixed to the window, so the viewer's cinema mark
// tells the mode, not a fixed ancestor.
const inCinema = (): boolean => !!editFrame()?.closest("[data-cinema]");

function cinemaKey(): void {
  const init = { key: "F", code: "KeyF", ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true };
  document.body.dispatchEvent(new KeyboardEvent("keydown", init));
  document.body.dispatchEvent(new KeyboardEvent("keyup", init));
}

/** Puts the opened page's playhead at t with the given clips selected, once the editor has the page. */
let openedKey: string | null = null;

/**
 * The playhead of the scene opened last: the published time while playing;
 * paused, the page's own time, since nothing publishes then.
 */
export function openedPlayhead(): number {
  const page = openedKey === null ? undefined : findEditorPage(openedKey);
  return transportPlaying() || !page ? publishedTime() : page.time;
}

async function viewAt(ids: { unitId: string; pageId: string }, t: number, selection: readonly string[] = []): Promise<boolean> {
  const key = pageKey(ids.unitId, ids.pageId);
  openedKey = key;
  const start = performance.now();
  while (performance.now() - start < 2500) {
    const page = findEditorPage(key);
    if (page) {
      setSelection(page, selection);
      setTime(page, t);
      return true;
    }
    await sleep(50);
  }
  return false;
}

/** Allows the golden files and registers the two clips; a missing file is named in `errors`. */
export async function registerGolden(errors: { name: string; error: string }[]): Promise<{ ids: Rec; paths: Rec; media: GoldenMedia }> {
  const files = await mediaFiles();
  const ids: Rec = {};
  const paths: Rec = {};
  for (const [name, key] of GOLDEN_FILES) {
    const f = byName(files, name);
    if (!f) {
      errors.push({ name: "media", error: `нет файла ${name} в QN_BENCH_MEDIA` });
      continue;
    }
    await allowAsset(f.path);
    paths[`${key}Path`] = f.path;
    if (key !== "pic") ids[key] = await goldenMediaRow(f.path, key);
  }
  return { ids, paths, media: { clipA: String(ids.clipA ?? "bgold_clipA"), clipB: String(ids.clipB ?? "bgold_clipB") } };
}

/** Opens a copy of the scene under its own timeline id with the playhead at t. */
export async function openCopyAt(doc: TimelineDoc, timelineId: string, label: string, t: number, selection: readonly string[] = []): Promise<boolean> {
  return viewAt(openClipDocIds(withTimelineId(doc, timelineId), label), t, selection);
}

/** Enters cinema mode, shoots the window over the viewer frame (with a calibration shot when asked) and leaves it. */
export async function cinemaShot(name: string, opts: { calName: string | null; waitMs: number }, before: () => Promise<Rec> = async () => ({})): Promise<Rec> {
  if (!inCinema()) cinemaKey();
  await sleep(1200);
  const videos = await waitVideos(opts.waitMs);
  await sleep(1500);
  const shot: Rec = { videos, ...(await before()) };
  const frame = editFrame();
  const r = frame?.getBoundingClientRect();
  if (frame && r && r.width > 0 && r.height > 0) {
    const rect = { x: r.left, y: r.top, w: r.width, h: r.height };
    const cal = opts.calName ? await calibrationShot(opts.calName) : undefined;
    shot.window = { ...(await windowShot(name, rect)), ...(cal ? { cal } : {}), occludedTop: occlusion(frame) };
  } else shot.error = "нет [data-edit-frame] или нулевой размер";
  if (inCinema()) cinemaKey();
  await sleep(600);
  shot.cinemaAfter = inCinema();
  return shot;
}

function withTimelineId(doc: TimelineDoc, id: string): TimelineDoc {
  const copy = structuredClone(doc);
  const active = copy.timelines.find((t) => t.id === doc.activeId) ?? copy.timelines[0]!;
  active.id = id;
  copy.activeId = id;
  copy.openComps = [id];
  return copy;
}

async function montageShot(scene: MontageScene, t: number): Promise<Rec> {
  const doc = withTimelineId(scene.doc, `${scene.id}-${randomSuffix()}`);
  const ids = openClipDocIds(doc, `golden ${scene.id}`);
  await sleep(800);
  await viewAt(ids, t);
  await sleep(1700);
  const shot = await cinemaShot(shotName(scene.id, t, false), { calName: shotName(scene.id, t, true), waitMs: 15000 }, async () => ({
    cinema: inCinema(),
    dialogs: document.querySelectorAll("[role=dialog]").length,
    videoTimes: Array.from(document.querySelectorAll("video")).map((v) => round(v.currentTime, 3)),
    route: routeOf("montage"),
  }));
  return { t, ...shot };
}

async function runMontageScene(scene: MontageScene, save: () => Promise<void>, entries: Rec[]): Promise<void> {
  const entry: Rec = { id: scene.id, what: scene.what, shots: [] };
  entries.push(entry);
  for (const t of scene.shots) {
    (entry.shots as Rec[]).push(await montageShot(scene, t));
    await save();
  }
  const run = await encoderExport(scene.doc, "png", `golden-${scene.id}`);
  entry.export = run.error ? { ms: run.ms, error: run.error, spec: run.spec } : { ms: run.ms, path: run.path, res: run.res, error: null, spec: run.spec };
}

/** The board's world layer: the transformed element at origin 0 0 that holds the items. */
function worldLayer(board: HTMLElement): HTMLElement | null {
  for (const el of Array.from(board.querySelectorAll<HTMLElement>("*"))) {
    const origin = el.style.transformOrigin.replace(/px/g, "").trim();
    if ((origin === "0 0" || origin === "0 0 0") && el.style.transform.includes("scale(") && el.querySelector("[data-item]")) return el;
  }
  return null;
}

function itemsBox(scene: CanvasScene) {
  const items = scene.doc.items as { x: number; y: number; w: number; h: number }[];
  const x0 = Math.min(...items.map((i) => i.x)) - 40;
  const y0 = Math.min(...items.map((i) => i.y)) - 40;
  const x1 = Math.max(...items.map((i) => i.x + i.w)) + 40;
  const y1 = Math.max(...items.map((i) => i.y + i.h)) + 40;
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

async function canvasShot(scene: CanvasScene): Promise<Rec> {
  await applyScene(scene.doc, `Стенд golden ${scene.id}`);
  await sleep(3500);
  const board = boardEl();
  const layer = worldLayer(board);
  if (!layer) return { id: scene.id, what: scene.what, cells: scene.cells, error: "мировой слой доски не найден" };
  const k = Number(/scale\(([-\d.e]+)/.exec(layer.style.transform)?.[1] ?? 1) || 1;
  const lr = layer.getBoundingClientRect();
  const br = board.getBoundingClientRect();
  const box = itemsBox(scene);
  const rect = { x: lr.left + box.x * k, y: lr.top + box.y * k, w: box.w * k, h: box.h * k };
  const fits = rect.x >= br.left && rect.y >= br.top && rect.x + rect.w <= br.right && rect.y + rect.h <= br.bottom;
  const imgs = Array.from(board.querySelectorAll("img"));
  const cal = await calibrationShot(`golden-cal-${scene.id}`);
  const win = await windowShot(`golden-${scene.id}`, rect);
  return {
    id: scene.id,
    what: scene.what,
    cells: scene.cells,
    view: { k, originX: round(lr.left, 1), originY: round(lr.top, 1), board: { x: round(br.left, 1), y: round(br.top, 1), w: round(br.width, 1), h: round(br.height, 1) } },
    box,
    fits,
    imgsLoaded: imgs.every((i) => i.complete && i.naturalWidth > 0),
    route: routeOf("canvas"),
    window: { ...win, cal },
    // The board has no export of a region to a picture yet.
    export: { error: "вывод области холста в картинку не собран" },
  };
}

function timeout<T>(body: Promise<T>, ms: number, value: T): Promise<T> {
  return Promise.race([body, new Promise<T>((done) => setTimeout(() => done(value), ms))]);
}

export async function runGoldenAll(plan: string): Promise<Record<string, unknown>> {
  const on = plan === "goldenon" || plan === "goldenonwc";
  const webcodecs = plan === "goldenonwc";
  await benchStage("golden: diag");
  const report: Rec & { errors: { name: string; error: string }[]; montage: Rec[]; canvas: Rec[] } = {
    at: isoNow(),
    plan,
    diag: await timeout(benchDiag(), 20000, { timeout: "benchDiag > 20 s" } as Record<string, unknown>),
    golden: { ...GOLDEN },
    montage: [],
    canvas: [],
    errors: [],
  };
  const save = () => writeQuiet(GOLDEN_FILE, json(report));
  await save();
  await benchStage("golden: media");
  const { ids, paths, media } = await registerGolden(report.errors);
  Object.assign(report, paths);
  report.mediaIds = ids;
  report.quieted = await quietStore();
  report.flagsBefore = readFlags();
  if (on) {
    await mergeFlags({ ...allOff(), ...GPU00_ON, webcodecs });
    await engineModuleReady().catch(() => null);
    await sleep(1500);
  } else if (anyOn(readFlags())) await mergeFlags(allOff(), 1500);
  report.flags = readFlags();
  benchCleanup();
  await sleep(9000);
  await save();
  await benchStage("golden: scenes");
  for (const scene of goldenMontageScenes(media)) {
    await benchStage(`golden: ${scene.id}`);
    try {
      await runMontageScene(scene, save, report.montage);
    } catch (error) {
      report.errors.push({ name: scene.id, error: errorText(error) });
    }
    await save();
  }
  const pic = typeof report.picPath === "string" ? assetUrl(report.picPath) : "";
  for (const scene of goldenCanvasScenes(pic)) {
    await benchStage(`golden: ${scene.id}`);
    try {
      report.canvas.push(await canvasShot(scene));
    } catch (error) {
      report.errors.push({ name: scene.id, error: errorText(error) });
    }
    await save();
  }
  report.mediaCount = mediaCount();
  if (webcodecs) await mergeFlags({ webcodecs: false }, 1500);
  benchCleanup();
  await sleep(800);
  await save();
  return report;
}

// The GPU baseline plan.

export interface Gpu00Plan {
  mode: "on" | "off" | null;
  minus: string[];
  arm: boolean;
  selected: (part: string) => boolean;
}

/** "gpu00on-fx-canvas gpu00:heavy": on, leaving fx and canvas off, only the heavy part. */
export function gpu00Plan(plan: string): Gpu00Plan {
  if (plan === "gpu00arm") return { mode: null, minus: [], arm: true, selected: () => false };
  const m = /^gpu00(on|off)?((?:-[A-Za-z0-9]+)*)(?=\s|$)/.exec(plan);
  const mode = (m?.[1] as "on" | "off" | undefined) ?? null;
  const minus = mode === "on" && m?.[2] ? m[2].split("-").filter((w) => w !== "") : [];
  // A plan that is only a part list ("gpu00:heavy") keeps its first word.
  const rest = (m ? plan.slice(m[0].length) : plan).trim();
  const words = new Set(rest.split(/\s+/).filter((w) => w !== ""));
  return { mode, minus, arm: false, selected: (part) => words.size === 0 || words.has(part) };
}

/** The painted composition: 10 titles, 10 shapes and 10 time codes, a layer to a track, all within one second. */
export function paintedDoc(n: number): TimelineDoc {
  const id = `bpaint${randomSuffix()}`;
  const tracks = Array.from({ length: n }, (_, i) => track(`p${i}`, `Видео ${i + 1}`));
  const clips = Array.from({ length: n }, (_, i) => {
    const kind = ["text", "shape", "timecode"][i % 3]!;
    const gen: Rec = kind === "shape" ? { type: "shape", kind: "rect", w: 200, h: 120, fill: { color: "#E7AA58", opacity: 1 }, stroke: { color: "#151311", width: 4, opacity: 1 } } : { type: kind, text: `Слой ${i + 1}`, size: 48, color: "#ffffff", font: "Golos Text Variable", align: "center", weight: 600, lineHeight: 1.2 };
    return { id: `pc${i}`, trackId: `p${i}`, at: 0, in: 0, out: 1, gen, x: ((i % 6) - 2.5) * 260, y: (Math.floor(i / 6) - 2) * 160, scale: 1 };
  });
  const tl = { id, name: "Стенд painted", fps: 25, w: 1920, h: 1080, snap: true, tracks, clips };
  return { v: 2, sources: [], bins: [], timelines: [tl], activeId: id, openComps: [id] };
}

export const glyph = (): string => (transportButton()?.textContent ?? "").trim() || "нет кнопки";

export async function runPainted(n: number) {
  const opened = openClipDoc(paintedDoc(n), `painted ${n}`);
  await sleep(4000);
  const openMs = round(performance.now() - opened, 1);
  const still = await frames(() => undefined, 1500);
  const glyph0 = glyph();
  if (glyph0 === "▶") transportButton()?.click();
  await sleep(1200);
  const glyphPlay = glyph();
  const play = await frames(() => undefined, 4000);
  if (transportPlaying()) transportButton()?.click();
  await sleep(400);
  return {
    kind: "painted",
    layers: n,
    composition: "10 text + 10 shape + 10 timecode, по слою на дорожку, все в одной секунде",
    openMs,
    glyph0,
    glyphPlay,
    played: isPauseGlyph(glyphPlay),
    stillAvgMs: still.avgMs,
    stillWorstMs: still.worstMs,
    playAvgMs: play.avgMs,
    playWorstMs: play.worstMs,
    playP95Ms: play.p95Ms,
    playFps: play.fps,
    canvases: document.querySelectorAll("canvas").length,
    imgs: document.querySelectorAll("img").length,
    nodes: nodeCount(),
    ws: await workset(),
    gpu: await gpuStat(),
  };
}

const FOURK = /^clip-3840x2160[^/\\]*\.mp4$/i;

export async function runGpu00All(plan: string): Promise<Record<string, unknown>> {
  const p = gpu00Plan(plan);
  const report: PartReport = { at: isoNow(), plan: plan || "gpu00", mode: p.mode, minus: p.minus, diag: await benchDiag(), parts: {}, routes: {}, errors: [] };
  const parts = partRunner(GPU00_FILE, report, p.selected);
  const run = async (name: string, body: () => Promise<unknown>) => {
    await parts.run(name, body);
    if (p.selected(name)) {
      (report.routes as Rec)[name] = frameRendererState();
      await parts.save();
    }
  };
  report.quieted = await quietStore();
  if (p.arm) {
    report.flagsBefore = readFlags();
    report.flags = await mergeFlags({ ...allOff(), ...GPU00_ON }, 3000);
    await parts.save();
    return report;
  }
  if (p.mode) {
    const before = readFlags();
    report.armedAtStart = before.enabled === true && before.render === true;
    report.flagsBefore = before;
    if (p.mode === "on") {
      const minus: Flags = Object.fromEntries(p.minus.map((f) => [f, false]));
      await mergeFlags({ ...allOff(), ...GPU00_ON, ...minus });
      await engineModuleReady().catch(() => null);
    } else await mergeFlags(allOff());
    await sleep(4000);
  }
  report.flags = readFlags();
  report.baseWorkset = await workset();
  report.power = await powerStat();
  report.gpuIdle = await gpuStat();
  await parts.save();
  await run("gpu00:floor", () => runFloor());
  const files = await mediaFiles();
  const list = videosOf(files);
  if (list.length === 0) {
    report.parts["gpu00:media"] = NO_MEDIA_SKIP;
    await parts.save();
  } else {
    for (const v of list) await allowAsset(v.path);
    report.mediaUsed = mediaUsed(list)[0];
    const id = await benchMediaRow(list[0]!.path);
    await run("gpu00:vid200", async () => [await runVideoMemStep(id, 1, 1, "Одновременно: 1"), await runVideoMemStep(id, 200, 1, "Одновременно: 200")]);
    await run("gpu00:play", async () => {
      const out: unknown[] = [];
      for (const n of [1, 2, 3, 5]) out.push(await runPlayback(id, n, `Воспроизведение: ${n}`));
      return out;
    });
  }
  await run("gpu00:painted30", () => runPainted(30));
  await run("gpu00:heavy", () => runHeavyPoint());
  await run("gpu00:rects", () => runScene("rects", 100000, "100 000 прямоугольников"));
  await run("gpu00:ae2000", () => aeLanes(2000, "AE-вид: 2 000 слоёв"));
  const fourK = fourKSample(files.filter((f: MediaFile) => FOURK.test(f.path.replace(/\\/g, "/").split("/").pop() ?? "")));
  if (fourK) await run("gpu00:4k", () => runFourK(fourK.path));
  benchCleanup();
  await sleep(1200);
  report.endWorkset = await workset();
  report.endGpu = await gpuStat();
  report.endPower = await powerStat();
  report.heap = memory();
  await parts.save();
  return report;
}

/** A 4K sample with a colour correction and a title over it. */
export function fourKDoc(mediaId: string): TimelineDoc {
  const id = `b4k${randomSuffix()}`;
  const title = { id: "t4k", trackId: "v1", at: 0, in: 0, out: 10, gen: { type: "text", text: "4K 3840×2160", size: 160, color: "#ffffff", font: "Golos Text Variable", align: "center", weight: 600, lineHeight: 1.2 } };
  const clip = { id: "c4k", trackId: "v0", sourceId: "s4k", at: 0, in: 0, out: 10, muted: true, effects: [{ id: "fx_color", type: "color", on: true, exposure: 0.1, contrast: 0.1, saturation: 0.1 }] };
  const tl = { id, name: "Стенд 4K", fps: 25, w: 3840, h: 2160, snap: true, tracks: [track("v0", "Видео 1"), track("v1", "Видео 2")], clips: [clip, title] };
  return { v: 2, sources: [source("s4k", mediaId, 10, 3840, 2160, false)], bins: [], timelines: [tl], activeId: id, openComps: [id] };
}

async function runFourK(path: string) {
  await allowAsset(path);
  const id = await goldenMediaRow(path, "g14_4k");
  const opened = openClipDoc(fourKDoc(id), "4K-превью");
  await sleep(6000);
  const openMs = round(performance.now() - opened, 1);
  const still = await frames(() => undefined, 1500);
  if (glyph() === "▶") transportButton()?.click();
  await sleep(1500);
  const played = transportPlaying();
  const play = await frames(() => undefined, 5000);
  if (transportPlaying()) transportButton()?.click();
  await sleep(400);
  return {
    kind: "4k",
    composition: "3840×2160 25 к/с: 4K H.264 + цвет + титр",
    openMs,
    played,
    stillAvgMs: still.avgMs,
    stillWorstMs: still.worstMs,
    playAvgMs: play.avgMs,
    playP95Ms: play.p95Ms,
    playWorstMs: play.worstMs,
    playFps: play.fps,
    route: routeOf("montage"),
    gpuCanvases: document.querySelectorAll("[data-gpu-frame] canvas, canvas[data-gpu-frame]").length,
    ws: await workset(),
    gpu: await gpuStat(),
  };
}
