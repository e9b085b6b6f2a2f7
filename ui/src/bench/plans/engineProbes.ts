// The render engine's web module under test: both backends drawing a known
// colour on a page canvas and surviving a device loss, and what the state
// mirror between page and engine costs at scale.
import { engineModule } from "../../media/engine/bridge";
import { Mirror, mirrorDiff, OP, SLOT, type MirrorLayer, type MirrorOps } from "../../media/engine/mirror";
import type { Backend, Engine, EngineModule } from "../../media/engine/types";
import { errorText, round, sleep } from "../io";
import { mergeFlags } from "../flags";
import { windowShot } from "../measure/shots";
import { goldenCanvasScenes } from "../scenes/golden";

type Rec = Record<string, unknown>;

export const PROBE_COLOUR = [231, 170, 88, 255] as const;
const PROBE_W = 320;
const PROBE_H = 180;
const PLACES: Record<Backend, { x: number; y: number }> = { webgpu: { x: 120, y: 160 }, webgl2: { x: 480, y: 160 } };

interface Loaded {
  record: Rec;
  mod: EngineModule | null;
}

/** Loads the engine's web module with the engine switched on, timing it. */
export async function loadProbeModule(): Promise<Loaded> {
  await mergeFlags({ enabled: true, render: true }, 400);
  const t0 = performance.now();
  const got = await engineModule().catch((e) => `load-failed: ${errorText(e)}`);
  const loadMs = round(performance.now() - t0, 1);
  const navigatorGpu = typeof navigator !== "undefined" && "gpu" in navigator && !!(navigator as { gpu?: unknown }).gpu;
  if (typeof got === "string") return { mod: null, record: { loadMs, loaded: false, reason: got, error: null, navigatorGpu } };
  return { mod: got, record: { loadMs, loaded: true, reason: "", error: null, navigatorGpu } };
}

/** Every value of a read-back within 1 of the probe colour. */
export function allProbe(bytes: ArrayLike<number>): boolean {
  if (bytes.length === 0 || bytes.length % 4 !== 0) return false;
  for (let i = 0; i < bytes.length; i++) if (Math.abs(bytes[i]! - PROBE_COLOUR[i % 4]!) > 1) return false;
  return true;
}

function probeCanvas(backend: Backend): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = PROBE_W;
  c.height = PROBE_H;
  c.dataset.benchProbe = backend;
  const { x, y } = PLACES[backend];
  c.style.cssText = `position:fixed;left:${x}px;top:${y}px;width:${PROBE_W}px;height:${PROBE_H}px;z-index:2147483646;pointer-events:none`;
  document.body.appendChild(c);
  return c;
}

/** The canvas pixel at (160, 90), read through a 2D copy so either backend's canvas can be sampled. */
function pixelAt(c: HTMLCanvasElement): number[] | string {
  try {
    const copy = document.createElement("canvas");
    copy.width = 1;
    copy.height = 1;
    const ctx = copy.getContext("2d")!;
    ctx.drawImage(c, 160, 90, 1, 1, 0, 0, 1, 1);
    return Array.from(ctx.getImageData(0, 0, 1, 1).data);
  } catch (e) {
    return `ошибка: ${errorText(e)}`;
  }
}

interface Probe {
  backend: Backend;
  canvas: HTMLCanvasElement;
  engine: Engine | null;
  record: Rec;
}

function parsed(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (e) {
    return { parseError: errorText(e), text };
  }
}

async function createProbe(mod: EngineModule, backend: Backend): Promise<Probe> {
  const canvas = probeCanvas(backend);
  const t0 = performance.now();
  try {
    const engine = await mod.create_engine(canvas, backend);
    const record: Rec = { createMs: round(performance.now() - t0, 1), backend: engine.backend(), report: parsed(engine.report()) };
    const p0 = performance.now();
    record.surface = engine.present_probe(...PROBE_COLOUR);
    record.presentMs = round(performance.now() - p0, 2);
    record.pixelNow = pixelAt(canvas);
    await sleep(500);
    record.pixelLater = pixelAt(canvas);
    const back = engine.read_probe(32, 16, ...PROBE_COLOUR);
    record.readBack = Array.from(back.slice(0, 4));
    record.readBackAllEqual = allProbe(back);
    return { backend, canvas, engine, record };
  } catch (e) {
    canvas.remove();
    return { backend, canvas, engine: null, record: { createMs: round(performance.now() - t0, 1), error: errorText(e) } };
  }
}

function waitLost(canvas: HTMLCanvasElement, ms: number): Promise<boolean> {
  return new Promise((done) => {
    const timer = setTimeout(() => done(false), ms);
    canvas.addEventListener("webglcontextlost", () => (clearTimeout(timer), done(true)), { once: true });
  });
}

async function loseProbe(p: Probe): Promise<Rec> {
  const engine = p.engine!;
  const out: Rec = {};
  try {
    if (p.backend === "webgl2") {
      const gl = p.canvas.getContext("webgl2");
      const ext = gl?.getExtension("WEBGL_lose_context") ?? null;
      if (!gl || !ext) out.how = "нет расширения потери контекста";
      else {
        const lost = waitLost(p.canvas, 2000);
        ext.loseContext();
        out.lostEvent = await lost;
        out.contextLost = gl.isContextLost();
      }
    } else engine.simulate_loss();
  } catch (e) {
    out.error = errorText(e);
  }
  await sleep(300);
  const attempt = <T>(body: () => T): T | string => {
    try {
      return body();
    } catch (e) {
      return `ошибка: ${errorText(e)}`;
    }
  };
  out.lostReason = attempt(() => engine.lost_reason());
  out.presentAgain = attempt(() => engine.present_probe(...PROBE_COLOUR));
  const name = attempt(() => engine.backend());
  out.stillAnswers = !name.startsWith("ошибка: ");
  return out;
}

export async function runProbe(): Promise<Rec> {
  const { record, mod } = await loadProbeModule();
  if (!mod) return record;
  record.wasmBytes = performance
    .getEntriesByType("resource")
    .filter((e) => /engine/i.test(e.name) && /\.(wasm|js)(\?|$)/.test(e.name))
    .map((e) => ({ name: e.name, transfer: (e as PerformanceResourceTiming).transferSize, decoded: (e as PerformanceResourceTiming).decodedBodySize }));
  const probes: Probe[] = [];
  try {
    for (const backend of ["webgpu", "webgl2"] as const) probes.push(await createProbe(mod, backend));
    await sleep(800);
    record.shot = await windowShot("gpu03-probe-window", { x: PLACES.webgpu.x, y: PLACES.webgpu.y, w: PLACES.webgl2.x + PROBE_W - PLACES.webgpu.x, h: PROBE_H }).catch((e) => ({ error: errorText(e) }));
    for (const p of probes) if (p.engine) p.record.loss = await loseProbe(p);
  } finally {
    for (const p of probes) {
      try {
        p.engine?.free();
      } catch {
        // A lost engine may refuse to be freed; its canvas still goes.
      }
      p.canvas.remove();
      record[p.backend] = p.record;
    }
  }
  return record;
}

/** Adds nodes 1 to n, one operation each. */
export function addBatch(n: number): MirrorOps {
  const ops = new Uint32Array(n * 4);
  const vals = new Float64Array(n);
  for (let i = 0; i < n; i++) ops.set([OP.add, i + 1, 1, 0], i * 4);
  return { ops, vals };
}

/** Sets "x" of nodes 1 to n to the node number + 0.5. */
export function setBatch(n: number): MirrorOps {
  const ops = new Uint32Array(n * 4);
  const vals = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    ops.set([OP.set, i + 1, SLOT.x, 0], i * 4);
    vals[i] = i + 1.5;
  }
  return { ops, vals };
}

const timed = <T>(body: () => T): [T, number] => {
  const t0 = performance.now();
  const value = body();
  return [value, performance.now() - t0];
};

const SET_RUNS = [
  [1, 20000, 5],
  [100, 2000, 5],
  [10000, 20, 11],
] as const;

/** The effect grid's items as mirror layers. */
export function gridLayers(): MirrorLayer[] {
  const items = (goldenCanvasScenes("")[0]!.doc as { items: Record<string, unknown>[] }).items;
  return items.map((it) => ({ id: String(it.id), kind: String(it.type), props: { x: Number(it.x), y: Number(it.y), w: Number(it.w), h: Number(it.h) } }));
}

/** Every third layer moved 7 right, the sixth removed, a 10 × 10 rectangle added, the order reversed. */
export function changedLayers(a: readonly MirrorLayer[]): MirrorLayer[] {
  const moved = a
    .map((l, i) => (i % 3 === 0 ? { ...l, props: { ...l.props, x: (l.props?.x ?? 0) + 7 } } : l))
    .filter((_, i) => i !== 5);
  return [...moved, { id: "new1", kind: "rect", props: { x: 1, y: 1, w: 10, h: 10 } }].reverse();
}

type MirrorClass = new () => Mirror;

function mixedChange(Engine: MirrorClass): Rec {
  const a = gridLayers();
  const b = changedLayers(a);
  const page = new Mirror();
  const wasm = new Engine();
  const full = mirrorDiff(null, { layers: a });
  page.apply(full.ops, full.vals);
  wasm.apply(full.ops, full.vals);
  const [diff, diffMs] = timed(() => mirrorDiff({ layers: a }, { layers: b }));
  page.apply(diff.ops, diff.vals);
  const [[accepted, rejected], applyMs] = timed(() => wasm.apply(diff.ops, diff.vals));
  const digestWasm = wasm.digest();
  const digestJs = page.digest();
  return { layersA: a.length, layersB: b.length, records: diff.vals.length, diffMs: round(diffMs, 3), applyMs: round(applyMs, 3), accepted, rejected, digestWasm, digestJs, same: digestWasm === digestJs };
}

function setRun(Engine: MirrorClass, changes: number, loops: number, reps: number): Rec {
  const mirror = new Engine();
  const add = addBatch(10000);
  mirror.apply(add.ops, add.vals);
  const [batch, jsBatchMs] = timed(() => setBatch(changes));
  const per: number[] = [];
  let accepted = 0;
  for (let r = 0; r < reps; r++) {
    const [, ms] = timed(() => {
      for (let i = 0; i < loops; i++) accepted = mirror.apply(batch.ops, batch.vals)[0];
    });
    per.push(ms / loops);
  }
  per.sort((x, y) => x - y);
  return { changes, op: "SET", applyMedianMs: round(per[Math.floor(per.length / 2)]!, 5), applyMinMs: round(per[0]!, 5), applyMaxMs: round(per[per.length - 1]!, 5), loops, reps, accepted, jsBatchMs: round(jsBatchMs, 3) };
}

/** The module loads and a fresh mirror takes a batch adding node 1. */
export async function moduleCheck(): Promise<Rec> {
  const { record, mod } = await loadProbeModule();
  if (!mod) return { ok: false, reason: record.reason };
  const Engine = mirrorOf(mod);
  const [applied] = new Engine().apply([OP.add, 1, 1, 0], [0]);
  return applied === 1 ? { ok: true } : { ok: false, reason: `добавлено ${applied}` };
}

const mirrorOf = (mod: EngineModule): MirrorClass => (mod as unknown as { Mirror?: MirrorClass }).Mirror ?? Mirror;

export async function runMirror(): Promise<Rec> {
  const { record, mod } = await loadProbeModule();
  if (!mod) return { skipped: record.reason };
  const Engine = mirrorOf(mod);
  const out: Rec = { crossOriginIsolated: globalThis.crossOriginIsolated === true };
  const [add, jsBuildAdd10kMs] = timed(() => addBatch(10000));
  const [[add10kAccepted], add10kMs] = timed(() => new Engine().apply(add.ops, add.vals));
  Object.assign(out, { jsBuildAdd10kMs: round(jsBuildAdd10kMs, 3), add10kMs: round(add10kMs, 3), add10kAccepted });
  out.set = SET_RUNS.map(([changes, loops, reps]) => setRun(Engine, changes, loops, reps));
  out.mixed = mixedChange(Engine);
  out.frameDescGrid = new TextEncoder().encode(JSON.stringify({ layers: changedLayers(gridLayers()) })).byteLength;
  return out;
}
