// Per-frame choice between the engine's GPU drawing and the page-element drawing, per area.
import { engineFlag } from "../../core/model/defaults";
import { AREAS, setAreaDrawings, type EngineBridge, type EngineState, type RenderArea } from "./engineBridge";

export { AREAS, type EngineBridge, type EngineState, type RenderArea };

export type PathId = "gpu" | "legacy";

export interface AreaRecord {
  want: PathId;
  active: PathId;
  reason: string;
  frames: number;
  fallbacks: number;
  switches: number;
}

export interface GpuResult {
  ok: boolean;
  element?: unknown;
  reason?: string;
}

export interface Drawers<E> {
  legacy: () => E;
  desc?: () => unknown;
  gpu?: (desc: unknown, drawers: Drawers<E>) => GpuResult;
}

export type Support = { ok: true } | { ok: false; reason: string };

export interface Executor {
  id: PathId;
  supports(area: RenderArea, settings: unknown): Support;
}

type Loader = () => Promise<EngineBridge | null>;

// The engine bridge is its own chunk, loaded the first time a frame asks for the GPU path.
const bridgeLoader: Loader = () => import("../engine/viewerBridge").then((m) => m.viewerBridge());

let loader: Loader = bridgeLoader;
let loading: Promise<EngineBridge | null> | null = null;
let bridge: EngineBridge | null = null;
let loadState: "idle" | "loading" | "missing" | "loaded" = "idle";
let renderWasOn = false;
let unwatch: () => void = () => undefined;
let seenState: EngineState | null = null;
let repaintQueued = false;

const fresh = (): AreaRecord => ({ want: "legacy", active: "legacy", reason: "", frames: 0, fallbacks: 0, switches: 0 });
const records = new Map<RenderArea, AreaRecord>(AREAS.map((a) => [a, fresh()]));
const stateListeners = new Set<(area: RenderArea, rec: AreaRecord) => void>();
const repaintListeners = new Set<() => void>();

/** The loader of the engine bridge module; the bridge registers its own here. */
export function setEngineLoader(next: Loader | null): void {
  unwatch();
  unwatch = () => undefined;
  seenState = null;
  loader = next ?? bridgeLoader;
  loading = null;
  bridge = null;
  loadState = "idle";
}

export function engineModuleReady(): Promise<EngineBridge | null> {
  if (!loading) {
    loadState = "loading";
    loading = loader()
      .catch(() => null)
      .then((b) => {
        bridge = b;
        loadState = b ? "loaded" : "missing";
        // A frame that fell back waits for the engine: once it heals (or is lost) while nothing plays, no
        // later frame would ask again, so every change of its state draws the viewers anew.
        unwatch = b?.onChange?.(engineChanged) ?? (() => undefined);
        requestRepaint();
        return b;
      });
  }
  return loading;
}

/** Whether anything of the engine was asked for since the last reset. */
export const engineRequested = (): boolean => loadState !== "idle";

/** Called by the bridge within its own calls (some made while a viewer draws): the repaint waits for them to end. */
function engineChanged(): void {
  const now = bridge?.state() ?? null;
  if (now === seenState) return;
  seenState = now;
  if (repaintQueued) return;
  repaintQueued = true;
  queueMicrotask(() => {
    repaintQueued = false;
    requestRepaint();
  });
}

export function requestRepaint(): void {
  for (const l of [...repaintListeners]) l();
}

export function onRepaint(listener: () => void): () => void {
  repaintListeners.add(listener);
  return () => repaintListeners.delete(listener);
}

export function frameRendererState(): Record<RenderArea, AreaRecord> {
  return Object.fromEntries(AREAS.map((a) => [a, { ...records.get(a)! }])) as Record<RenderArea, AreaRecord>;
}

setAreaDrawings(frameRendererState);

export function onFrameRenderer(listener: (area: RenderArea, rec: AreaRecord) => void): () => void {
  stateListeners.add(listener);
  return () => stateListeners.delete(listener);
}

function engineState(): EngineState {
  if (bridge) return bridge.state();
  return loadState === "missing" ? "missing" : "loading";
}

export const legacyExecutor: Executor = { id: "legacy", supports: () => ({ ok: true }) };

export const gpuExecutor: Executor = {
  id: "gpu",
  supports(area, settings) {
    const state = engineState();
    if (state === "lost") return { ok: false, reason: "device-lost" };
    if (state === "none") return { ok: false, reason: `no-device: ${bridge?.noDeviceReason() ?? ""}` };
    if (state !== "ready") return { ok: false, reason: `not-ready: ${state}` };
    const block = bridge?.blocked(area);
    if (block) return { ok: false, reason: `fallback: ${block}` };
    if (engineFlag(settings, area)) return { ok: true };
    return { ok: false, reason: `unsupported: ${area}` };
  },
};

export const executorById: Record<PathId, Executor> = { legacy: legacyExecutor, gpu: gpuExecutor };

function record(area: RenderArea, want: PathId, active: PathId, reason: string): void {
  const rec = records.get(area)!;
  const changed = rec.want !== want || rec.active !== active || rec.reason !== reason;
  rec.frames += 1;
  if (rec.want !== want) rec.switches += 1;
  if (active !== want) rec.fallbacks += 1;
  rec.want = want;
  rec.active = active;
  rec.reason = reason;
  if (changed) for (const l of [...stateListeners]) l(area, { ...rec });
}

function releaseEngine(): void {
  bridge?.release();
}

function prepareEngine(settings: unknown): void {
  if (loadState === "idle") void engineModuleReady();
  if (!bridge) return;
  if (bridge.state() === "off") bridge.start();
  bridge.configure(settings);
}

/** A GPU drawing attempt: the shown element, or the reason it was refused. */
function tryGpu<E>(area: RenderArea, drawers: Drawers<E>): { element: E } | { reason: string } {
  try {
    const desc = drawers.desc ? drawers.desc() : null;
    if (drawers.gpu) {
      const out = drawers.gpu(desc, drawers);
      if (out.ok && out.element !== undefined) return { element: out.element as E };
      return { reason: out.reason || "gpu: no frame" };
    }
    return { reason: bridge?.planCheck(desc) ?? `unsupported: ${area}` };
  } catch (e) {
    return { reason: `error: ${e instanceof Error ? e.message : String(e)}` };
  }
}

/** Draws one frame of an area and returns the element to show. */
export function paintFrame<E>(area: RenderArea, enabled: boolean, drawers: Drawers<E>, settings: unknown): E {
  if (!enabled) {
    if (renderWasOn) releaseEngine();
    renderWasOn = false;
    record(area, "legacy", "legacy", "");
    return drawers.legacy();
  }
  renderWasOn = true;
  prepareEngine(settings);
  const support = gpuExecutor.supports(area, settings);
  const out = support.ok ? tryGpu(area, drawers) : { reason: support.reason };
  if ("element" in out) {
    record(area, "gpu", "gpu", "");
    return out.element;
  }
  record(area, "gpu", "legacy", out.reason);
  return drawers.legacy();
}

/** Back to the first state: for tests and a new window session. */
export function resetFrameRenderer(): void {
  for (const a of AREAS) records.set(a, fresh());
  setEngineLoader(null);
  renderWasOn = false;
}
