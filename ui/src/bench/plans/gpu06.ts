// The editor's viewer with the GPU montage route on or off: the painted
// composition, the golden sausage piece by piece and in playback, the fall
// back to the page route when flags change during playback, selection edits
// with undo, a nested composition, exports and window shots. Each run leaves
// the flags of the opposite run, so alternating starts measure both routes.
import { engineOutStats, engineState } from "../../media/engine/bridge";
import { engineModuleReady, frameRendererState } from "../../media/viewer/frameRenderer";
import { errorText, isoNow, sleep } from "../io";
import { mergeFlags, readFlags, type Flags } from "../flags";
import { partRunner, type PartReport } from "../parts";
import { listenPageErrors, quietStore } from "../quiet";
import { kindList } from "../select";
import { benchDiag } from "../measure/diag";
import { gpuStat, powerStat, workset } from "../measure/probes";
import { frames } from "../measure/stats";
import { compScenes, goldenMontageScenes, type GoldenMedia, type MontageScene } from "../scenes/golden";
import { randomSuffix, source, track, type TimelineDoc } from "../scenes/timelines";
import { benchCleanup } from "../scenes/open";
import { runFloor } from "./base";
import { encoderExport } from "./exports";
import { cinemaShot, glyph, openCopyAt, registerGolden, runPainted, waitVideos } from "./golden";
import { sausageOf } from "./gpu05";
import { transportButton, transportPlaying } from "../measure/counters";

type Rec = Record<string, unknown>;

const ROUTE_FLAGS = ["enabled", "render", "montage", "color", "fx"] as const;

/** The five montage-route flags all on or all off. */
export const routeSet = (on: boolean): Flags => Object.fromEntries(ROUTE_FLAGS.map((f) => [f, on]));

export const gpu06File = (on: boolean): string => `gpu06${on ? "on" : "off"}-report.json`;

/** The flags the report shows. */
export function shownFlags(flags: Flags, names: readonly string[] = ["render", "montage", "color", "fx"]): Flags {
  return Object.fromEntries(names.map((f) => [f, flags[f] === true]));
}

/** What the montage renderer decided and what engine frames the page shows. */
export function montageRoute(): Rec {
  let fr: unknown;
  try {
    fr = (frameRendererState() as unknown as Rec).montage;
  } catch (error) {
    fr = { error: errorText(error) };
  }
  const canvases = document.querySelectorAll("[data-gpu-frame]");
  return { fr, canvases: canvases.length, layers: canvases[0]?.getAttribute("data-gpu-layers") ?? null };
}

export function engineSnap(): Rec {
  try {
    return { state: engineState(), out: engineOutStats() };
  } catch (error) {
    return { error: errorText(error) };
  }
}

/** Engine frames between two snapshots; null when either has none. */
export function engineFrames(a: Rec, b: Rec): number | null {
  const n = (s: Rec) => (s.out as { frames?: unknown } | undefined)?.frames;
  const x = n(a);
  const y = n(b);
  return typeof x === "number" && typeof y === "number" ? y - x : null;
}

const activeNow = (): unknown => ((frameRendererState() as unknown as Record<string, Rec>).montage ?? {}).active;
const playing = transportPlaying;

async function startPlay(): Promise<boolean> {
  if (glyph() === "▶") transportButton()?.click();
  await sleep(300);
  return playing();
}

async function pause(): Promise<void> {
  if (playing()) transportButton()?.click();
  await sleep(400);
}

const copyId = (prefix: string) => `${prefix}-${randomSuffix(6)}`;

async function drawn30(): Promise<Rec> {
  return { ...(await runPainted(30)), route: montageRoute(), engine: engineSnap(), wsNow: await workset() };
}

async function sausage(scene: MontageScene, store: (partial: unknown) => Promise<void>): Promise<Rec> {
  const shots: Rec[] = [];
  const out: Rec = { shots };
  for (const t of scene.shots) {
    await openCopyAt(scene.doc, copyId("m09"), "gpu06 sausage", t);
    await sleep(2500);
    const videos = await waitVideos(8000);
    await sleep(600);
    shots.push({ t, videos, route: montageRoute(), still: await frames(() => undefined, 1500) });
    await store(out);
  }
  await openCopyAt(scene.doc, copyId("m09"), "gpu06 sausage play", 0);
  await sleep(3000);
  out.played = await startPlay();
  const before = engineSnap();
  out.play = await frames(() => undefined, 7600);
  out.playRoute = montageRoute();
  out.engine = engineSnap();
  out.engineFrames = engineFrames(before, out.engine as Rec);
  await pause();
  return out;
}

/** Counts animation frames until the montage route's `active` reads `want`, at most `limitMs`. */
async function rafsUntil(want: string, limitMs: number): Promise<{ ms: number; rafs: number; reached: boolean }> {
  const start = performance.now();
  let rafs = 0;
  while (activeNow() !== want && performance.now() - start < limitMs) {
    await new Promise((done) => requestAnimationFrame(done));
    rafs++;
  }
  return { ms: Math.round(performance.now() - start), rafs, reached: activeNow() === want };
}

export const ROLLBACK_STEPS: readonly { name: string; flags: Flags; want: string }[] = [
  { name: "montage выкл", flags: { montage: false }, want: "legacy" },
  { name: "montage вкл", flags: { montage: true }, want: "gpu" },
  { name: "общий выкл", flags: { enabled: false }, want: "legacy" },
  { name: "общий вкл", flags: routeSet(true), want: "gpu" },
];

async function rollback(scene: MontageScene): Promise<Rec[]> {
  await openCopyAt(scene.doc, copyId("m09"), "gpu06 rollback", 0.2);
  await sleep(3000);
  await startPlay();
  await sleep(800);
  const steps: Rec[] = [];
  try {
    for (const step of ROLLBACK_STEPS) {
      await mergeFlags(step.flags);
      const reach = await rafsUntil(step.want, 3000);
      steps.push({ name: step.name, want: step.want, ...reach, route: montageRoute(), flags: shownFlags(readFlags()), playing: playing(), frame: await frames(() => undefined, 800) });
    }
  } finally {
    await pause();
  }
  return steps;
}

function key(init: KeyboardEventInit): void {
  window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
}

function pointer(target: EventTarget, type: string, x: number, y: number): void {
  target.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, pointerId: 9, button: 0, buttons: type === "pointerup" ? 0 : 1, bubbles: true, cancelable: true, isPrimary: true }));
}

/** The sausage's clip of its third piece: "c1_2" where the scene names it so, else the first clip of that piece. */
export function thirdPieceClip(doc: TimelineDoc): string | null {
  const clips = (doc.timelines[0]?.clips ?? []) as Rec[];
  const named = clips.find((c) => c.id === "c1_2") ?? clips.find((c) => String(c.id).endsWith("_2"));
  return named ? String(named.id) : null;
}

async function scrubUndo(scene: MontageScene): Promise<Rec> {
  const clipId = thirdPieceClip(scene.doc);
  await openCopyAt(scene.doc, copyId("m09"), "gpu06 scrub", 2.2, clipId ? [clipId] : []);
  await sleep(3000);
  const out: Rec = { clip: clipId, videos: await waitVideos(8000) };
  const el = clipId ? document.querySelector<HTMLElement>(`[data-clip-id="${CSS.escape(clipId)}"]`) : null;
  out.clipFound = el !== null;
  if (el) {
    const r = el.getBoundingClientRect();
    const x = r.left + Math.min(20, r.width / 2);
    const y = r.top + r.height / 2;
    pointer(el, "pointerdown", x, y);
    pointer(window, "pointerup", x, y);
    el.click();
  }
  const stepAfter = async (init: KeyboardEventInit | null): Promise<Rec> => {
    if (init) key(init);
    await sleep(800);
    return { route: montageRoute(), clips: document.querySelectorAll("[data-clip-id]").length };
  };
  out.before = await stepAfter(null);
  out.deleted = await stepAfter({ key: "Delete", code: "Delete" });
  out.undo = await stepAfter({ key: "z", code: "KeyZ", ctrlKey: true });
  out.redo = await stepAfter({ key: "Z", code: "KeyZ", ctrlKey: true, shiftKey: true });
  out.undoAgain = await stepAfter({ key: "z", code: "KeyZ", ctrlKey: true });
  const before = engineSnap();
  let last = -Infinity;
  out.scrub = await frames((elapsed) => {
    if (elapsed - last < 60) return;
    last = elapsed;
    key({ key: "ArrowRight", code: "ArrowRight" });
  }, 1500);
  out.engineFrames = engineFrames(before, engineSnap());
  out.scrubRoute = montageRoute();
  return out;
}

/** The first golden piece used as a 1 s composition inside an outer timeline, moved, scaled and inverted. */
export function precompDoc(scenes: readonly MontageScene[]): TimelineDoc {
  const inner = scenes.find((s) => s.id === "m01-video-color")!.doc;
  const innerTl = inner.timelines[0]!;
  const id = `pc-${randomSuffix(6)}`;
  const comp: Rec = { ...source("sComp", "", 1, 1280, 720, false), kind: "comp", mediaId: null, compId: innerTl.id, name: "m01-video-color", fps: 25 };
  const clip: Rec = { id: "oc1", trackId: "v0", sourceId: "sComp", at: 0, in: 0, out: 1, x: 80, y: 40, scale: 0.75, effects: [{ id: "fx_inv", type: "invert", on: true }] };
  const outer: Rec = { id, name: "outer", fps: 25, w: 1280, h: 720, snap: true, tracks: [track("v0", "Видео 1")], clips: [clip], adjust: [], transitions: [] };
  return { v: 2, sources: [...inner.sources, comp], bins: [], timelines: [outer, innerTl], activeId: id, openComps: [id] };
}

async function precomp(scenes: readonly MontageScene[]): Promise<Rec> {
  const doc = precompDoc(scenes);
  await openCopyAt(doc, doc.activeId, "gpu06 precomp", 0.48);
  await sleep(3000);
  const videos = await waitVideos(8000);
  await sleep(800);
  return { videos, route: montageRoute(), frame: await frames(() => undefined, 1200) };
}

export async function exportPart(scenes: readonly MontageScene[], name: string): Promise<Rec> {
  const run = await encoderExport(scenes.find((s) => s.id === "m04-video-under-adjust")!.doc, "png", name);
  return run.error ? { error: run.error, ms: run.ms } : { path: run.path, ms: run.ms, spec: run.spec };
}

async function compExports(media: GoldenMedia, store: (partial: unknown) => Promise<void>): Promise<Rec[]> {
  const rows: Rec[] = [];
  for (const scene of compScenes(media)) {
    const run = await encoderExport(scene.doc, "png", `gpu06comp-${scene.id}`, true);
    const { w, h, fps } = run.spec;
    rows.push({ id: scene.id, what: scene.what, shots: scene.shots, ...(run.error ? { error: run.error } : { export: { path: run.path, spec: { w, h, fps } } }) });
    await store(rows);
  }
  return rows;
}

async function shots(scene: MontageScene, on: boolean, store: (partial: unknown) => Promise<void>): Promise<Rec[]> {
  const rows: Rec[] = [];
  for (const t of scene.shots) {
    await openCopyAt(scene.doc, copyId("m09"), "gpu06 shot", t);
    await sleep(2500);
    const shot = await cinemaShot(`gpu06-${on ? "on" : "off"}-t${Math.round(t * 1000)}`, { calName: null, waitMs: 15000 }, async () => ({ route: montageRoute() }));
    rows.push({ t, route: shot.route, window: shot.window ?? shot.error });
    await store(rows);
  }
  return rows;
}

export async function runGpu06All(plan: string): Promise<Record<string, unknown>> {
  const on = plan.startsWith("gpu06on");
  const file = gpu06File(on);
  const stopErrors = listenPageErrors(50);
  const report: PartReport = { at: isoNow(), plan, diag: await benchDiag(), parts: {}, errors: [] };
  const parts = partRunner(file, report, kindList(plan));
  try {
    report.quieted = await quietStore();
    report.power = await powerStat();
    report.gpuIdle = await gpuStat();
    benchCleanup();
    report.flagsBefore = readFlags();
    report.flags = shownFlags(await mergeFlags(routeSet(on), 500));
    if (on) {
      await engineModuleReady().catch(() => null);
      await sleep(3000);
      report.engineStart = engineSnap();
    }
    await sleep(4000);
    await parts.save();
    await parts.run("floor", () => runFloor());
    const golden = await registerGolden(report.errors);
    const scenes = goldenMontageScenes(golden.media);
    const scene = sausageOf(golden.media);
    await parts.run("drawn30", drawn30);
    await parts.run("sausage", (store) => sausage(scene, store));
    if (on) {
      await parts.run("rollback", () => rollback(scene));
      await parts.run("scrubUndo", () => scrubUndo(scene));
      await parts.run("precomp", () => precomp(scenes));
    }
    await parts.run("export", () => exportPart(scenes, `gpu06-export-${on ? "on" : "off"}`));
    if (!on) await parts.run("compExports", (store) => compExports(golden.media, store));
    await parts.run("shots", (store) => shots(scene, on, store));
  } finally {
    report.engineEnd = engineSnap();
    // The opposite run's flags: after "off" the engine is on, after "on" it is off.
    report.flagsAfter = shownFlags(await mergeFlags(routeSet(!on)).catch(() => readFlags()));
    benchCleanup();
    await sleep(800);
    report.pageErrors = stopErrors();
    await parts.save();
  }
  return report;
}
