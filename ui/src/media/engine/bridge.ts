// The interface's side of the render engine: loading it on demand, choosing
// the backend, watching its health, healing or falling back along the ladder
// and finally to the page-element path per area, keeping video memory within
// a budget, and the operations the viewers and the canvas call. Nothing an
// engine throws reaches a caller: it becomes a not-ready answer.
import { engineFlag } from "../../core/model/defaults";
import { splitPacked, type FrameParts } from "./compiledFrame";
import { adapterRefusal, backendOrder, ladderOf, pageEnv, readReport, type EngineEnv } from "./ladder";
import { ERR, type AdapterReport, type Backend, type Canvas, type Engine, type EngineModule } from "./types";

export const HEAL_MS = 250;
export const WINDOW_MS = 60000;
export const STRIKE_MS = 5000;
export const WATCH_MS = 500;
export const BUDGET_AUTO_MB = 1024;
export const BUDGET_EVERY = 30;
export const CALM_MS = 10000;
export const PROBE_SIDE = 16;

export type StateName = "off" | "loading" | "ready" | "lost" | "none";
export type FaultKind = "lost" | "oom" | "shader" | "pipeline" | "internal" | "validation";
export type Area = "montage" | "canvas" | "none" | (string & {});

export interface EngineState {
  state: StateName;
  backend: Backend | "";
  reason: string;
  report: AdapterReport | null;
  createMs: number;
}

export interface Fault {
  at: number;
  kind: FaultKind;
  area: Area;
  backend: string;
  msg: string;
}

export interface Health {
  step: number;
  fallbacks: number;
  recoveries: number;
  losses: number;
  lossTimes: number[];
  oomTimes: number[];
  strikes: number[];
  pressure: 0 | 1 | 2;
  blocked: Record<string, string>;
  faults: Fault[];
  exhausted: string;
  events: number;
  lastHealMs: number;
  created: number;
  healing: boolean;
}

export type EngineEvent =
  | { type: "ready"; at: number; backend: Backend; adapter: string; ms: number }
  | { type: "lost"; at: number; backend: string; area: Area; cause: string }
  | { type: "restored"; at: number; backend: string; from: string; area: Area; ms: number; heal?: boolean }
  | { type: "fallback"; at: number; from: string; to: string; area: Area; cause: string }
  | { type: "exhausted"; at: number; backend: "legacy"; cause: string }
  | { type: "fault"; at: number; kind: FaultKind; area: Area; backend: string }
  | { type: "pressure"; at: number; level: number; was: number; cause: string };
type EventBody = EngineEvent extends infer E ? (E extends EngineEvent ? Omit<E, "at"> : never) : never;

export interface EngineOptions {
  env?: EngineEnv;
  importPkg?: () => Promise<EngineModule | null>;
  prefer?: Backend | null;
  ladder?: boolean;
}

export type DrawResult = { ok: true; ms: number } | { ok: false; reason: string };

const fresh = (): EngineState => ({ state: "off", backend: "", reason: "", report: null, createMs: 0 });
const freshHealth = (): Health => ({
  step: 0, fallbacks: 0, recoveries: 0, losses: 0, lossTimes: [], oomTimes: [], strikes: [], pressure: 0, blocked: {},
  faults: [], exhausted: "", events: 0, lastHealMs: 0, created: 0, healing: false,
});

const defaultImport = (): Promise<EngineModule | null> => import("./webgl/engine");

let state = fresh();
let health = freshHealth();
let engine: Engine | null = null;
let canvas: Canvas | null = null;
let settings: unknown = null;
let options: EngineOptions = {};
let pending: Promise<EngineState> | null = null;
let load: Promise<EngineModule | string> | null = null;
let loadedWith: EngineOptions["importPkg"] | null = null;
let heartbeat: ReturnType<typeof setInterval> | null = null;
let healTimer: ReturnType<typeof setTimeout> | null = null;
let epoch = 0;
let lastDrawAt = 0;
let draws = 0;
let overAt = 0;
let belowSince = 0;
let allowSoftware = false;
let caps: Record<string, unknown> | null = null;
const out = { frames: 0, outputs: 0, lastCpuMs: 0 };
const stateListeners = new Set<(s: EngineState) => void>();
const eventListeners = new Set<(e: EngineEvent) => void>();

const now = () => Date.now();
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

function setState(next: Partial<EngineState>): void {
  state = { ...state, ...next };
  for (const l of [...stateListeners]) {
    try {
      l({ ...state });
    } catch {
      // A broken listener does not stop the others.
    }
  }
}

function emit(body: EventBody): void {
  health.events += 1;
  const event = { ...body, at: now() } as EngineEvent;
  for (const l of [...eventListeners]) {
    try {
      l(event);
    } catch {
      // As for state listeners.
    }
  }
}

/** Runs an engine call; an exception becomes the fallback answer. */
function guard<T>(fallback: T, run: (e: Engine) => T): T {
  if (!engine || state.state !== "ready") return fallback;
  try {
    return run(engine);
  } catch {
    return fallback;
  }
}

export const engineState = (): EngineState => {
  if (state.state === "ready") poll("none");
  return { ...state };
};
export const engineHealth = (): Health => ({ ...health, blocked: { ...health.blocked }, faults: [...health.faults] });
export const engineAreaBlock = (area: Area): string => health.blocked[area] ?? "";
export const enginePressure = (): number => health.pressure;
export const engineEpoch = (): number => epoch;
export const engineHandle = (): Engine | null => engine;
export const engineLastDrawAt = (): number => lastDrawAt;
export const noteSettings = (next: unknown): void => {
  settings = next;
};
/** Lets the adapter check take a software adapter for the rest of the run (tests). */
export const allowSoftwareAdapter = (): void => {
  allowSoftware = true;
};

export function onEngine(listener: (s: EngineState) => void): () => void {
  stateListeners.add(listener);
  return () => stateListeners.delete(listener);
}

export function onEngineEvent(listener: (e: EngineEvent) => void): () => void {
  eventListeners.add(listener);
  return () => eventListeners.delete(listener);
}

export function resetEngineHealth(): void {
  const step = health.step;
  health = freshHealth();
  health.step = step;
  overAt = 0;
  belowSince = 0;
  for (const l of [...stateListeners]) l({ ...state });
}

function loadModule(importPkg: EngineOptions["importPkg"]): Promise<EngineModule | string> {
  if (!load || loadedWith !== importPkg) {
    loadedWith = importPkg;
    load = (importPkg ?? defaultImport)().then(
      async (mod) => {
        if (!mod || typeof mod.create_engine !== "function") return "no-pkg";
        if (typeof mod.default === "function") await mod.default();
        return mod;
      },
      (e) => `load-failed: ${message(e)}`,
    );
  }
  return load;
}

/** The engine's web module as the bridge loads it, or why it did not load. */
export const engineModule = (): Promise<EngineModule | string> => loadModule(options.importPkg);

/** An offscreen canvas, or a page canvas where offscreen ones are missing or (WebKitGTK) draw no WebGL2. */
function probeCanvas(backend: Backend): Canvas | null {
  if (typeof OffscreenCanvas === "function") {
    const c = new OffscreenCanvas(PROBE_SIDE, PROBE_SIDE);
    if (backend !== "webgl2" || c.getContext("webgl2")) return c;
  }
  if (typeof document === "undefined") return null;
  const c = document.createElement("canvas");
  c.width = PROBE_SIDE;
  c.height = PROBE_SIDE;
  return c;
}

function startHeartbeat(): void {
  stopHeartbeat();
  heartbeat = setInterval(() => {
    guard(undefined, (e) => e.heartbeat());
    poll("none");
  }, WATCH_MS);
}

function stopHeartbeat(): void {
  if (heartbeat !== null) clearInterval(heartbeat);
  heartbeat = null;
}

function cancelHeal(): void {
  if (healTimer !== null) clearTimeout(healTimer);
  healTimer = null;
  health.healing = false;
}

function watchContext(c: Canvas, e: Engine): void {
  const target = c as unknown as EventTarget;
  if (typeof target.addEventListener !== "function") return;
  target.addEventListener("webglcontextlost", (ev) => {
    ev.preventDefault();
    if (engine === e && state.state === "ready") {
      setState({ state: "lost", reason: "context-lost" });
      fault("lost", "none", "context-lost");
    }
  });
}

/** Starts the engine, or answers the start already under way. */
export function ensureEngine(next: unknown = settings, opts: EngineOptions = options): Promise<EngineState> {
  if (pending) return pending;
  if (state.state === "ready") return Promise.resolve({ ...state });
  cancelHeal();
  settings = next;
  options = opts;
  if (!engineFlag(next, "render")) {
    setState({ state: "off", reason: "flag-off" });
    return Promise.resolve({ ...state });
  }
  setState({ state: "loading", reason: "" });
  const run = startOn().finally(() => {
    pending = null;
  });
  pending = run;
  return run;
}

async function startOn(): Promise<EngineState> {
  const mod = await loadModule(options.importPkg);
  if (typeof mod === "string") {
    setState({ state: "none", reason: mod });
    return { ...state };
  }
  const env = options.env ?? pageEnv();
  const candidates = options.prefer && !options.ladder ? [options.prefer] : ladderOf(env, options.prefer, health.step);
  const refusals: string[] = [];
  for (const backend of candidates) {
    const refusal = await tryBackend(mod, backend);
    if (refusal === null) {
      if (refusals.length) setState({ reason: `fallback: ${refusals.join("; ")}` });
      return { ...state };
    }
    refusals.push(refusal);
  }
  setState({ state: "none", backend: "", reason: refusals.join("; ") || "no-backend" });
  emit({ type: "exhausted", backend: "legacy", cause: "create" });
  return { ...state };
}

async function tryBackend(mod: EngineModule, backend: Backend): Promise<string | null> {
  const c = probeCanvas(backend);
  if (!c) return `${backend}: no canvas`;
  const t0 = performance.now();
  let made: Engine | null = null;
  try {
    made = await mod.create_engine(c, backend);
    health.created += 1;
    const report = readReport(made.report());
    const why = adapterRefusal(backend, report, allowSoftware);
    if (why) {
      made.free();
      return `${backend}: ${why}`;
    }
    engine = made;
    canvas = c;
    caps = null;
    watchContext(c, made);
    const ms = Math.round((performance.now() - t0) * 10) / 10;
    const full = backendOrder(options.env ?? pageEnv());
    health.step = Math.max(0, full.indexOf(backend));
    setState({ state: "ready", backend, reason: "", report, createMs: ms });
    startHeartbeat();
    emit({ type: "ready", backend, adapter: report.name, ms });
    return null;
  } catch (e) {
    try {
      made?.free();
    } catch {
      // Already gone.
    }
    return `${backend}: ${message(e)}`;
  }
}

/** Frees the engine and its context without telling anyone. */
function teardown(): void {
  stopHeartbeat();
  const e = engine;
  const c = canvas;
  engine = null;
  canvas = null;
  caps = null;
  if (!e) return;
  try {
    e.src_keep(new Uint32Array(0));
    e.pool_trim();
  } catch {
    // A lost engine may refuse; it is freed anyway.
  }
  try {
    e.free();
  } catch {
    // As above.
  }
  if (c && e.backend?.() !== "webgpu") {
    try {
      const gl = (c as HTMLCanvasElement).getContext?.("webgl2") as WebGL2RenderingContext | null;
      gl?.getExtension("WEBGL_lose_context")?.loseContext();
    } catch {
      // The context may already be lost.
    }
  }
  epoch += 1;
}

export function releaseEngine(): void {
  cancelHeal();
  teardown();
  setState({ state: "off", backend: "", reason: "", report: null, createMs: 0 });
}

/** Starts again on the same backend after a release. */
export function recoverEngine(next: unknown = settings, opts: EngineOptions = options): Promise<EngineState> {
  releaseEngine();
  return ensureEngine(next, { ...opts, ladder: true });
}

const SEVERITY: FaultKind[] = ["lost", "oom", "shader", "pipeline", "internal", "validation"];
const kindOf = (k: unknown): FaultKind => (k === ERR.oom ? "oom" : k === ERR.internal ? "internal" : k === ERR.shader ? "shader" : k === ERR.pipeline ? "pipeline" : "validation");

/** Reads the engine's health; a loss or an error becomes a fault. */
function poll(area: Area): void {
  if (!engine || state.state !== "ready") return;
  const e = engine;
  try {
    const lost = e.lost_reason();
    if (lost !== 0) {
      const reason = lost === 1 ? "destroyed" : "lost";
      setState({ state: "lost", reason });
      fault("lost", area, reason);
      return;
    }
    if (e.error_count() <= 0) return;
    const list: unknown = JSON.parse(e.take_errors());
    const errors = Array.isArray(list) ? (list as { k?: unknown; m?: unknown }[]) : [];
    for (const kind of SEVERITY) {
      const first = errors.find((x) => kindOf(x?.k) === kind);
      if (first) return fault(kind, area, String(first.m ?? ""));
    }
  } catch (err) {
    fault("internal", area, message(err));
  }
}

const within = (times: number[], span: number, t: number) => times.filter((x) => t - x < span);

/** One engine fault, handled by the rules of its kind. */
export function fault(kind: FaultKind, area: Area = "none", msg = ""): void {
  const t = now();
  const backend = state.backend;
  health.faults = [...health.faults, { at: t, kind, area, backend, msg: msg.slice(0, 200) }].slice(-8);
  emit({ type: "fault", kind, area, backend });
  switch (kind) {
    case "lost":
      health.losses += 1;
      health.lossTimes = [...within(health.lossTimes, WINDOW_MS, t), t];
      if (health.lossTimes.length >= 2) return fallBack(kind, area, "repeat-loss");
      return heal(area, msg || "lost");
    case "oom":
      health.oomTimes = [...within(health.oomTimes, WINDOW_MS, t), t];
      if (health.oomTimes.length < 2) return pressure(2, "oom");
      return fallBack(kind, area, "repeat-oom");
    case "validation":
      health.strikes = [...within(health.strikes, STRIKE_MS, t), t];
      if (health.strikes.length < 3) return;
      health.strikes = [];
      return fallBack(kind, area, "repeat-validation");
    default:
      return fallBack(kind, area, kind);
  }
}

function heal(area: Area, cause: string): void {
  const from = state.backend;
  emit({ type: "lost", backend: from, area, cause });
  if (healTimer !== null) clearTimeout(healTimer);
  health.healing = true;
  healTimer = setTimeout(() => {
    healTimer = null;
    health.healing = false;
    if (state.state === "ready") return;
    const t0 = performance.now();
    teardown();
    health.recoveries += 1;
    void ensureEngine(settings, { ...options, ladder: true }).then((s) => {
      if (s.state !== "ready") return;
      health.lastHealMs = Math.round(performance.now() - t0);
      emit({ type: "restored", backend: s.backend, from, area, ms: health.lastHealMs, heal: true });
    });
  }, HEAL_MS);
}

function fallBack(kind: FaultKind, area: Area, cause: string): void {
  const full = backendOrder(options.env ?? pageEnv());
  const from = state.backend || full[health.step] || "";
  const next = full[health.step + 1];
  cancelHeal();
  if (next) {
    health.fallbacks += 1;
    health.step += 1;
    emit({ type: "fallback", from, to: next, area, cause });
    teardown();
    setState({ state: "off" });
    const t0 = performance.now();
    void ensureEngine(settings, { ...options, ladder: true }).then((s) => {
      if (s.state === "ready") emit({ type: "restored", backend: s.backend, from, area, ms: Math.round(performance.now() - t0) });
    });
    return;
  }
  const block = `${from}-${cause}`;
  if (area !== "none" && kind !== "lost" && kind !== "oom" && !health.blocked[area]) {
    health.blocked[area] = block;
    emit({ type: "fallback", from, to: "legacy", area, cause });
    for (const l of [...stateListeners]) l({ ...state });
    return;
  }
  teardown();
  health.exhausted = block;
  setState({ state: "none", backend: "", reason: `exhausted: ${block}` });
  emit({ type: "fallback", from, to: "legacy", area, cause });
  emit({ type: "exhausted", backend: "legacy", cause });
}

/** Raises (or, with cause "calm", clears) the video-memory pressure. */
export function pressure(level: 0 | 1 | 2, cause: string): void {
  const was = health.pressure;
  health.pressure = cause === "calm" ? level : (Math.max(was, level) as 0 | 1 | 2);
  if (level > 0) {
    guard(undefined, (e) => {
      if (level >= 2) e.pool_purge();
      else e.pool_trim();
      e.src_keep(new Uint32Array(0));
    });
    epoch += 1;
  }
  emit({ type: "pressure", level: health.pressure, was, cause });
  for (const l of [...stateListeners]) l({ ...state });
}

/** The video-memory budget in bytes. */
export function engineBudget(s: unknown = settings): number {
  const mb = (s as { engineVramMb?: unknown } | null)?.engineVramMb;
  return (typeof mb === "number" && mb > 0 ? mb : BUDGET_AUTO_MB) * 1024 * 1024;
}

export function engineMem(): { sources: number; n: number; pool: number; board: number; total: number } | null {
  return guard(null, (e) => {
    const m = e.mem_stats();
    const [sources = 0, n = 0, pool = 0, board = 0] = m;
    return { sources, n, pool, board, total: sources + pool + board };
  });
}

/** Compares memory with the budget; every 30th call unless forced. */
export function checkBudget(force = false): void {
  draws += 1;
  if (!force && draws % BUDGET_EVERY !== 0) return;
  const mem = engineMem();
  if (!mem) return;
  const budget = engineBudget();
  const t = now();
  if (mem.total > budget) {
    const level = overAt > 0 && t - overAt < CALM_MS ? 2 : 1;
    overAt = t;
    belowSince = 0;
    pressure(level, "budget");
    return;
  }
  if (health.pressure > 0 && mem.total < budget / 2) {
    if (belowSince === 0) belowSince = t;
    else if (t - belowSince > CALM_MS) {
      belowSince = 0;
      pressure(0, "calm");
    }
    return;
  }
  belowSince = 0;
}

function partsOf(packed: FrameParts | Uint8Array): FrameParts | string {
  if (packed instanceof Uint8Array) {
    const split = splitPacked(packed);
    return split.ok ? split.value : split.error;
  }
  return packed;
}

/** Draws a compiled frame and hands it to the output canvases. */
export function engineDraw(packed: FrameParts | Uint8Array, outputs: readonly HTMLCanvasElement[] = [], area: Area = "montage"): DrawResult {
  if (!engine || state.state !== "ready") return { ok: false, reason: `not-ready: ${state.state}` };
  const e = engine;
  const parts = partsOf(packed);
  let ms: number;
  try {
    if (typeof parts === "string") throw new Error(parts);
    const [w = 0, h = 0] = [parts.meta[1], parts.meta[2]];
    if (canvas && w > 0 && h > 0 && (canvas.width !== w || canvas.height !== h)) e.resize(w, h);
    ms = e.comp_present(parts.meta, parts.uni, parts.tables, parts.images);
  } catch (err) {
    poll(area);
    return { ok: false, reason: `error: ${message(err)}` };
  }
  if (!(ms >= 0)) {
    // The engine refused the frame; its message is the fault the poll records.
    const seen = health.faults.length;
    poll(area);
    const why = health.faults.length > seen ? health.faults.at(-1)!.msg : "frame refused";
    return { ok: false, reason: `error: ${why}` };
  }
  poll(area);
  if (state.state !== "ready") return { ok: false, reason: `fault: ${state.state}` };
  checkBudget(false);
  present(outputs);
  lastDrawAt = now();
  out.frames += 1;
  out.outputs = outputs.length;
  out.lastCpuMs = ms;
  return { ok: true, ms };
}

function present(outputs: readonly HTMLCanvasElement[]): void {
  const c = canvas;
  if (!c || outputs.length === 0) return;
  try {
    for (const o of outputs.slice(1)) {
      if (o.width !== c.width || o.height !== c.height) Object.assign(o, { width: c.width, height: c.height });
      o.getContext("2d")?.drawImage(c as CanvasImageSource, 0, 0);
    }
    const first = outputs[0]!;
    const bitmap = "transferToImageBitmap" in c ? (c as OffscreenCanvas).transferToImageBitmap() : null;
    const renderer = bitmap ? (first.getContext("bitmaprenderer") as ImageBitmapRenderingContext | null) : null;
    if (bitmap && renderer) renderer.transferFromImageBitmap(bitmap);
    else first.getContext("2d")?.drawImage(c as CanvasImageSource, 0, 0);
  } catch {
    // An output that cannot take the picture keeps its last one.
  }
}

export const engineSource = (handle: number, el: TexImageSource): [number, number] | null =>
  guard(null, (e) => {
    const wh = e.src_from(handle, el);
    return [wh[0]!, wh[1]!];
  });
export const engineSourceFrame = (handle: number, frame: TexImageSource, flag = false): [number, number] | null =>
  guard(null, (e) => {
    const wh = e.src_from_fmt(handle, frame, flag);
    return [wh[0]!, wh[1]!];
  });
export const engineSourceYuv = (...a: Parameters<Engine["src_yuv"]>): boolean => guard(false, (e) => e.src_yuv(...a));
export const engineSourceRgba = (handle: number, w: number, h: number, bytes: Uint8Array): boolean => guard(false, (e) => e.src_rgba(handle, w, h, bytes));
export const engineSourceRead = (handle: number): Promise<Uint8Array> | null => guard(null, (e) => e.src_read(handle).catch(() => new Uint8Array(0)));
export const engineKeep = (handles: ArrayLike<number>): boolean => guard(false, (e) => (e.src_keep(Uint32Array.from(handles)), true));
export const engineSourceDrop = (handles: ArrayLike<number>): boolean => guard(false, (e) => (e.src_drop(Uint32Array.from(handles)), true));
export const engineSourceHas = (handle: number): boolean => guard(false, (e) => e.src_has(handle));
export const engineCompRead = (): Promise<Uint8Array> | null => guard(null, (e) => e.comp_read().catch(() => new Uint8Array(0)));

export function engineFxCaps(): Record<string, unknown> | null {
  if (!caps) caps = guard(null, (e) => JSON.parse(e.fx_caps()) as Record<string, unknown>);
  return caps;
}

export function engineOutStats(): { frames: number; outputs: number; lastCpuMs: number; pool: string; sources: number } {
  return { ...out, pool: guard("", (e) => e.pool_stats()), sources: guard(0, (e) => e.src_count()) };
}

export const engineMirrorApply = (m: { ops: ArrayLike<number>; vals: ArrayLike<number> }): [number, number] | null =>
  guard(null, (e) => {
    const r = e.mirror_apply(Uint32Array.from(m.ops), Float64Array.from(m.vals));
    return [r[0]!, r[1]!];
  });
export const engineMirrorClear = (): boolean => guard(false, (e) => (e.mirror_clear(), true));
export const engineMirrorInfo = (): { len: number; digest: number } | null => guard(null, (e) => ({ len: e.mirror_len(), digest: e.mirror_digest() }));

// Canvas boards: the engine answers them once the canvas gives them a drawing.
export const engineBoardDraw = (...a: unknown[]): unknown => guard(null, (e) => e.board_present(...a));
export const engineBoardRead = (...a: unknown[]): Promise<unknown> | null => guard(null, (e) => e.board_read(...a).catch(() => null));
export const engineBoardKeep = (handles: ArrayLike<number>): boolean => guard(false, (e) => (e.board_keep(Uint32Array.from(handles)), true));
export const engineBoardStats = (): string | null => guard(null, (e) => e.board_stats());

const FAULT_CODES: Record<FaultKind, number> = { lost: 0, validation: ERR.validation, oom: ERR.oom, internal: ERR.internal, shader: ERR.shader, pipeline: ERR.pipeline };

/** Has the engine raise an error of a kind (tests and diagnostics); a loss goes through `simulateLoss`. */
export function injectFault(kind: FaultKind, area: Area = "none"): void {
  if (kind === "lost") return simulateLoss();
  guard(undefined, (e) => e.inject_fault(FAULT_CODES[kind]));
  poll(area);
}

export function simulateLoss(): void {
  guard(undefined, (e) => e.simulate_loss());
  poll("none");
}

export { backendOrder, ladderOf };
export { fxPlan } from "./fxPlan";

/** Back to the first state; tests only. */
export function resetEngineForTests(): void {
  cancelHeal();
  teardown();
  state = fresh();
  health = freshHealth();
  pending = null;
  load = null;
  loadedWith = null;
  settings = null;
  options = {};
  draws = 0;
  overAt = 0;
  belowSince = 0;
  allowSoftware = false;
  stateListeners.clear();
  eventListeners.clear();
}
