// The base benchmark: the board, the timeline and the layer panel as content
// grows, seeks in real samples, and the window plan.
import { machineApi, netApi } from "../../core/native/shell";
import { appStore } from "../../core/store";
import { graphicsReport } from "../../settings";
import { benchWrite, errorText, json, round, sleep } from "../io";
import { joinPath } from "../media";
import { labelFilter } from "../select";
import { eventTarget, foldToggle, measureHit, measurePan, measureZoom, zoomBack, zoomLadder } from "../measure/board";
import { boardEl, clipEls, domCount, itemsOnScreen, memory, nodeCount, playheadText, rulerEl } from "../measure/counters";
import { benchDiag } from "../measure/diag";
import { measureBridge } from "../measure/bridge";
import { gpuStat, powerStat } from "../measure/probes";
import { frames, idleFrames } from "../measure/stats";
import { rulerClick, rulerMove, rulerPress, rulerRelease, goToStart } from "../measure/ruler";
import { makePictures, makeScene, type Board, type SceneKind } from "../scenes/boards";
import { makeEdit } from "../scenes/timelines";
import { applyScene, benchCleanup, openEditScene, openMediaScene, sceneCheck } from "../scenes/open";

type Kind = SceneKind | "img1k" | "img4k";

export const CANVAS_SCENES: readonly [Kind, number, string][] = [
  ["rects", 1000, "1 000 прямоугольников"],
  ["rects", 5000, "5 000 прямоугольников"],
  ["rects", 20000, "20 000 прямоугольников"],
  ["rects", 100000, "100 000 прямоугольников"],
  ["text", 1000, "1 000 текстовых блоков"],
  ["img1k", 100, "100 картинок 1K"],
  ["img4k", 100, "100 картинок 4K"],
  ["masks", 1000, "1 000 объектов с масками и градиентами"],
  ...[8, 10, 12, 15, 25, 35, 50].map((k): [Kind, number, string] => ["rects", k * 1000, `Точка боли: ${k} 000 прямоугольников`]),
];

export const EDIT_SCENES: readonly [number, number | undefined, string][] = [
  ...[10, 100, 500, 1000, 2000, 2500, 3000, 3500, 4000, 8000].map((n): [number, undefined, string] => [n, undefined, `Монтаж: ${n} слоёв`]),
  ...[20, 50].map((t): [number, number, string] => [8000, t, `Монтаж: 8000 клипов на ${t} дорожках`]),
];

export const OUTLINER_SCENES: readonly [number, string][] = [
  [5000, "Панель слоёв: 5000"],
  [100000, "Панель слоёв: 100000"],
];

export const SEEK_SCENES: readonly [string, string, number, number][] = [
  ["src1080.mp4", "Головка: 1080p", 1920, 1080],
  ["src4k.mp4", "Головка: 4K", 3840, 2160],
];

export interface Scenario {
  label: string;
  run: () => Promise<unknown>;
}

/** Every scenario of the base benchmark whose label passes the filter, in order. */
export function scenarios(filter: string | null, mediaDir: string): Scenario[] {
  const pass = labelFilter(filter);
  const list: Scenario[] = [];
  for (const [kind, n, label] of CANVAS_SCENES) list.push({ label, run: () => runScene(kind, n, label) });
  for (const [n, tracks, label] of EDIT_SCENES) list.push({ label, run: () => runEdit(n, label, tracks) });
  for (const [n, label] of OUTLINER_SCENES) list.push({ label, run: () => runOutliner(n, label) });
  if (mediaDir !== "") {
    for (const [file, label, w, h] of SEEK_SCENES) list.push({ label, run: () => runEditMedia(joinPath(mediaDir, file), label, w, h) });
  }
  return list.filter((s) => pass(s.label));
}

export async function runAll(filter: string | null = null): Promise<Record<string, unknown>> {
  const report: { diag: unknown; bridge: unknown; scenes: unknown[]; errors: { label: string; error: string }[] } = {
    diag: await benchDiag(),
    bridge: await measureBridge().catch((e) => ({ error: errorText(e) })),
    scenes: [],
    errors: [],
  };
  const mediaDir = await machineApi.benchMediaDir().then((d) => (typeof d === "string" ? d : ""), () => "");
  for (const s of scenarios(filter, mediaDir)) {
    try {
      report.scenes.push(await s.run());
    } catch (error) {
      const text = errorText(error);
      report.scenes.push({ label: s.label, error: text });
      report.errors.push({ label: s.label, error: text });
    }
    await benchWrite("bench-report.json", json(report)).catch(() => undefined);
  }
  return report;
}

async function timed<T>(body: () => Promise<T> | T): Promise<{ value: T; ms: number }> {
  const start = performance.now();
  const value = await body();
  return { value, ms: Math.round(performance.now() - start) };
}

function buildBoard(kind: Kind, n: number): Promise<Board> | Board {
  if (kind === "img1k") return makePictures(n, 1024);
  if (kind === "img4k") return makePictures(n, 3840);
  return makeScene(kind, n);
}

async function ladderAndBack() {
  const ladder = await zoomLadder();
  await zoomBack(ladder.ticks);
  return ladder.rungs;
}

export async function runScene(kind: Kind, n: number, label: string) {
  const made = await timed(() => buildBoard(kind, n));
  const open = await timed(() => applyScene(made.value, `Стенд ${label}`));
  await sleep(800);
  const dom = domCount();
  const check = sceneCheck(open.value);
  const pan = await measurePan();
  const zoom = await measureZoom();
  const hit = measureHit(200);
  const ladder = await ladderAndBack();
  const before = foldToggle();
  await sleep(700);
  const foldedDom = domCount();
  const foldedPan = await measurePan();
  const foldedLadder = await ladderAndBack();
  foldToggle();
  await sleep(500);
  return {
    label,
    kind,
    n,
    madeMs: made.ms,
    openMs: open.ms,
    dom,
    check,
    pan,
    zoom,
    hit,
    ladder,
    folded: { worked: foldedDom.nodes < 0.8 * before, dom: foldedDom, pan: foldedPan, ladder: foldedLadder },
    memory: memory(),
  };
}

/** The scrub span of the ruler: inside the window, 40 px in from each end. */
function rulerSpan(ruler: HTMLElement, inset: number): { left: number; right: number } {
  const r = ruler.getBoundingClientRect();
  return { left: Math.max(0, r.left) + inset, right: Math.min(window.innerWidth, r.right) - inset };
}

/** The frames missed against a 13.33 ms frame period. */
export const droppedFrames = (stats: { frames: number; avgMs: number }): number =>
  Math.max(0, Math.round(stats.frames * (stats.avgMs / 13.33 - 1)));

export async function runEdit(n: number, label: string, tracks?: number) {
  const made = await timed(() => makeEdit(n, tracks));
  const open = await timed(() => openEditScene(made.value, `Стенд ${label}`));
  await sleep(900);
  const clipsOnScreen = clipEls().length;
  const nodes = nodeCount();
  const ruler = rulerEl();
  const head = { label, kind: "edit", n, madeMs: made.ms, openMs: open.ms, clipsOnScreen, nodes };
  if (!ruler) return { ...head, opened: false, error: "линейка не найдена", memory: memory() };
  const { left, right } = rulerSpan(ruler, 40);
  const before = playheadText();
  rulerPress(left, 3);
  const scrub = await frames((t) => rulerMove(left + (right - left) * (0.5 + 0.5 * Math.sin(t / 420)), 3), 2400);
  rulerRelease(right, 3);
  await sleep(200);
  const after = playheadText();
  return { ...head, opened: clipsOnScreen > 0 && after !== before, playhead: { before, after }, scrub, droppedFrames: droppedFrames(scrub), memory: memory() };
}

function scrollParent(el: Element | null): HTMLElement | null {
  for (let at = el?.parentElement ?? null; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === "auto" || overflow === "scroll") return at;
  }
  return null;
}

const rowCount = (): number => document.querySelectorAll("[data-rowkind]").length;

function setInput(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function mouse(el: Element, type: string, x: number, y: number): void {
  const Ctor = type.startsWith("pointer") ? PointerEvent : MouseEvent;
  el.dispatchEvent(new Ctor(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: type.endsWith("down") ? 1 : 0 }));
}

/** A left-button pointer event where a hand would send it: to the element of the panel under the point. */
function rowPointer(panel: HTMLElement, type: "pointerdown" | "pointermove" | "pointerup", x: number, y: number): void {
  const init = { bubbles: true, cancelable: true, clientX: x, clientY: y, pointerId: 1, isPrimary: true, button: type === "pointermove" ? -1 : 0, buttons: type === "pointerup" ? 0 : 1 };
  eventTarget(panel, { x, y }).dispatchEvent(new PointerEvent(type, init));
}

async function searchRows(panel: HTMLElement): Promise<number> {
  const input = panel.querySelector("input");
  if (!input) return -1;
  setInput(input, "Прямоугольник");
  await sleep(500);
  const found = rowCount();
  setInput(input, "");
  await sleep(400);
  return found;
}

async function pickFirstItem(panel: HTMLElement) {
  const item = boardEl().querySelector("[data-item]");
  if (!item) return { revealed: false, picked: null, movedTo: panel.scrollTop };
  const r = item.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  mouse(item, "pointerdown", x, y);
  mouse(item, "pointerup", x, y);
  mouse(item, "click", x, y);
  await sleep(600);
  const picked = item.getAttribute("data-item");
  const revealed = picked !== null && !!panel.querySelector(`[data-row="${CSS.escape(picked)}"]`);
  return { revealed, picked, movedTo: panel.scrollTop };
}

// The save of a board's edit waits a little; a drop on a large board is read back within this.
const DROP_READ_MS = 3000;

/** The page's list once the item has left `from` (or the wait has run out). */
async function listAfterDrop(pageItems: () => string[], id: string, from: number): Promise<string[]> {
  await sleep(700);
  let ids = pageItems();
  for (const start = performance.now(); ids.indexOf(id) === from && performance.now() - start < DROP_READ_MS; ids = pageItems()) await sleep(250);
  return ids;
}

/**
 * The first row dragged by the pointer: held over the last row near the
 * panel's bottom for the edge scroll, then let go on the middle row of those
 * drawn at 90 % of the range. `landed`: it now lies next to that row in the
 * page's list.
 */
async function dragRow(panel: HTMLElement, pageItems: () => string[]) {
  panel.scrollTop = 0;
  await sleep(300);
  const rows = () => Array.from(panel.querySelectorAll("[data-row]"));
  const source = rows()[0];
  if (!source) return { srcId: null, edgePulled: 0, landed: false, indexAfter: -1, ofItems: pageItems().length };
  const srcId = source.getAttribute("data-row")!;
  const from = pageItems().indexOf(srcId);
  const s = source.getBoundingClientRect();
  rowPointer(panel, "pointerdown", s.left + 20, s.top + s.height / 2);
  const box = panel.getBoundingClientRect();
  rowPointer(panel, "pointermove", box.left + box.width / 2, box.bottom - 8);
  await sleep(1200);
  const edgePulled = panel.scrollTop;
  panel.scrollTop = 0.9 * (panel.scrollHeight - panel.clientHeight);
  await sleep(400);
  const present = rows();
  const middle = present[Math.floor(present.length / 2)];
  const onto = middle?.getAttribute("data-row") ?? null;
  const m = (middle ?? source).getBoundingClientRect();
  rowPointer(panel, "pointermove", m.left + 20, m.bottom - 2);
  await sleep(120);
  rowPointer(panel, "pointerup", m.left + 20, m.bottom - 2);
  const ids = await listAfterDrop(pageItems, srcId, from);
  const indexAfter = ids.indexOf(srcId);
  const landed = onto !== null && indexAfter >= 0 && indexAfter !== from && Math.abs(indexAfter - ids.indexOf(onto)) === 1;
  return { srcId, edgePulled, landed, indexAfter, ofItems: ids.length };
}

export async function runOutliner(n: number, label: string) {
  const opened = await applyScene(makeScene("rects", n), `Стенд ${label}`);
  await sleep(900);
  const panel = scrollParent(document.querySelector("[data-rowkind]"));
  if (!panel) return { label, kind: "outliner", n, opened: false, note: "панель слоёв не найдена" };
  const rowsIdle = rowCount();
  const domIdle = nodeCount();
  let rowsPeak = rowsIdle;
  const range = panel.scrollHeight - panel.clientHeight;
  const scroll = await frames((t) => {
    panel.scrollTop = Math.round(range * ((t / 2600) % 1));
    rowsPeak = Math.max(rowsPeak, rowCount());
  }, 2600);
  panel.scrollTop = 0;
  await sleep(300);
  const foundRows = await searchRows(panel);
  panel.scrollTop = 0;
  await sleep(300);
  const topBefore = panel.scrollTop;
  const pick = await pickFirstItem(panel);
  const pageItems = () => pageContentIds(opened);
  const dragResult = await dragRow(panel, pageItems);
  return {
    label,
    kind: "outliner",
    n,
    opened: true,
    rowsIdle,
    rowsPeak,
    domIdle,
    scroll,
    foundRows,
    revealed: pick.revealed,
    picked: pick.picked,
    topBefore,
    movedTo: pick.movedTo,
    drag: dragResult,
    memory: memory(),
  };
}

function pageContentIds(opened: { unitId: string; pageId: string }): string[] {
  const unit = appStore.getState().data?.units.find((u) => u.id === opened.unitId);
  const page = (unit?.tabs as Record<string, unknown>[] | undefined)?.find((t) => t.id === opened.pageId);
  try {
    const board = JSON.parse(String(page?.content ?? "")) as { items?: { id?: unknown }[] };
    return (board.items ?? []).map((i) => String(i.id));
  } catch {
    return [];
  }
}

function videoClick(x: number): Promise<void> {
  rulerClick(x, 5);
  return sleep(400);
}

export function waitSeeked(video: HTMLVideoElement, limitMs: number): Promise<boolean> {
  return new Promise((done) => {
    const timer = setTimeout(() => finish(false), limitMs);
    const onSeeked = () => finish(true);
    function finish(ok: boolean) {
      clearTimeout(timer);
      video.removeEventListener("seeked", onSeeked);
      done(ok);
    }
    video.addEventListener("seeked", onSeeked);
  });
}

/** Median, 95th percentile and worst; −1 each without seeks. */
export function seekStats(times: readonly number[]): { medianMs: number; p95Ms: number; worstMs: number } {
  if (times.length === 0) return { medianMs: -1, p95Ms: -1, worstMs: -1 };
  const sorted = [...times].sort((a, b) => a - b);
  return {
    medianMs: sorted[Math.floor(sorted.length / 2)]!,
    p95Ms: sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))]!,
    worstMs: sorted[sorted.length - 1]!,
  };
}

/** The seek span: inside the first clip when it shows more than 80 px of the ruler, else the ruler itself. */
export function seekSpan(ruler: HTMLElement): { x0: number; x1: number; widthPx: number; byClip: boolean } {
  const r = ruler.getBoundingClientRect();
  const clip = clipEls()[0]?.getBoundingClientRect();
  if (clip) {
    const left = Math.max(r.left, clip.left);
    const right = Math.min(r.right, clip.right);
    if (right - left > 80) return { x0: left + 8, x1: right - 8, widthPx: Math.round(right - left), byClip: true };
  }
  const span = rulerSpan(ruler, 30);
  return { x0: span.left, x1: span.right, widthPx: Math.round(r.width), byClip: false };
}

async function waitReady(video: HTMLVideoElement): Promise<number> {
  const start = performance.now();
  while (video.readyState < 2 && performance.now() - start < 15000) await sleep(100);
  return Math.round(performance.now() - start);
}

export async function runEditMedia(path: string, label: string, w: number, h: number) {
  await openMediaScene(path, `Стенд ${label}`, w, h);
  const video = document.querySelector("video");
  const ruler = rulerEl();
  const videos = document.querySelectorAll("video").length;
  if (!video || !ruler) return { label, kind: "seek", opened: false, hasVideo: !!video, hasRuler: !!ruler, videos, note: "носитель или линейка не найдены" };
  const readyMs = await waitReady(video);
  const media = { readyState: video.readyState, networkState: video.networkState, errorCode: video.error?.code ?? 0, src: (video.currentSrc || video.src).slice(0, 200), videos };
  const clip = clipEls()[0];
  const cr = clip?.getBoundingClientRect();
  if (clip && cr && (cr.right < 0 || cr.left > window.innerWidth)) {
    clip.scrollIntoView({ inline: "center", block: "nearest" });
    await sleep(400);
  }
  const span = seekSpan(ruler);
  await videoClick(span.x0);
  const t0 = video.currentTime;
  await sleep(150);
  await videoClick(span.x1);
  const spanSec = round(Math.abs(video.currentTime - t0), 2);
  goToStart();
  await sleep(700);
  const all: number[] = [];
  let misses = 0;
  for (let i = 0; i < 40; i++) {
    const x = span.x0 + (span.x1 - span.x0) * ((i % 2 === 1 ? 0.5 : 0) + Math.floor(i / 2) / 40);
    const seeked = waitSeeked(video, 4000);
    const start = performance.now();
    rulerClick(x, 5);
    if (await seeked) all.push(round(performance.now() - start, 1));
    else misses++;
    await sleep(250);
  }
  return {
    label,
    kind: "seek",
    opened: true,
    media,
    frame: { w: video.videoWidth, h: video.videoHeight },
    readyMs,
    seeks: all.length,
    ofTries: 40,
    misses,
    spanSec,
    ruler: { x0: round(span.x0, 1), x1: round(span.x1, 1), widthPx: span.widthPx, byClip: span.byClip },
    ...seekStats(all),
    all,
    memory: memory(),
  };
}

/** The display's idle cost; its idle median is the frame period the GPU plans count drops against. */
export async function runFloor() {
  await applyScene({ v: 2, items: [] }, "Стенд пол кадра");
  await sleep(1200);
  const idle = await idleFrames(2000);
  const pan = await measurePan();
  const dpr = window.devicePixelRatio;
  return {
    kind: "floor",
    idle,
    pan,
    dpr,
    css: { w: window.innerWidth, h: window.innerHeight },
    device: { w: Math.round(window.innerWidth * dpr), h: Math.round(window.innerHeight * dpr) },
    screen: { w: window.screen.width, h: window.screen.height },
    gpu: await gpuStat(),
    power: await powerStat(),
  };
}

/** The idle frame median of a floor record, or null when it has none. */
export function floorMedian(floor: unknown): number | null {
  const ms = (floor as { idle?: { medianMs?: unknown } | null } | undefined)?.idle?.medianMs;
  return typeof ms === "number" ? ms : null;
}

/** The operating system's name from the network report's "система: " line. */
export function systemName(report: string): string {
  const line = report.split(/\r?\n/).find((l) => l.startsWith("система: ") || l.startsWith("system: "));
  return line ? line.slice(line.indexOf(": ") + 2).trim() : "";
}

export async function supportReport(net: () => Promise<unknown> = netApi.report, graphics: (system: string) => Promise<string> = graphicsReport): Promise<string> {
  try {
    const text = String((await net()) ?? "");
    const sep = text === "" || text.endsWith("\n") ? "" : "\n";
    return `${text}${sep}${await graphics(systemName(text))}\n`;
  } catch (error) {
    return `отчёт не собрался: ${error instanceof Error ? error.message : String(error)}`;
  }
}

export async function runWindow(windowAtStart: unknown) {
  await applyScene(makeScene("rects", 1000), "Стенд окно");
  await sleep(1200);
  // A loaded machine draws the board later than the scene's settle: its items are waited for, bounded.
  for (const end = Date.now() + 60000; itemsOnScreen() === 0 && Date.now() < end; ) await sleep(100);
  const r = boardEl().getBoundingClientRect();
  const result = {
    windowAtStart,
    board: { w: Math.round(r.width), h: Math.round(r.height) },
    window: { innerW: window.innerWidth, innerH: window.innerHeight },
    itemsOnScreen: itemsOnScreen(),
    report: await supportReport(),
  };
  benchCleanup();
  return result;
}
