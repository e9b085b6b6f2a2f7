// The backend ladder and the adapter check: which drawing interfaces to try,
// in which order, and which adapters the engine refuses.
import type { AdapterReport, Backend } from "./types";

export interface EngineEnv {
  /** Whether the web view offers WebGPU at all. */
  webgpu: boolean;
}

export const MIN_TEXTURE = 4096;

export function pageEnv(): EngineEnv {
  return { webgpu: typeof navigator !== "undefined" && "gpu" in navigator && !!(navigator as { gpu?: unknown }).gpu };
}

export function backendOrder(env: EngineEnv, prefer?: Backend | null): Backend[] {
  if (prefer === "webgpu" || prefer === "webgl2") return [prefer];
  return env.webgpu ? ["webgpu", "webgl2"] : ["webgl2"];
}

/** The ladder from the later of the preference's place and the current step. */
export function ladderOf(env: EngineEnv, prefer: Backend | null | undefined, step: number): Backend[] {
  const full = backendOrder(env);
  const at = prefer ? full.indexOf(prefer) : 0;
  return full.slice(Math.max(at, step, 0));
}

/** Why the engine refuses this adapter, or null when it takes it. */
export function adapterRefusal(backend: Backend, report: AdapterReport, allowSoftware: boolean): string | null {
  if (report.software && !allowSoftware) return "software-adapter";
  if (!report.rgba16fRenderable) return backend === "webgl2" ? "no-ext-color-buffer-float" : "no-rgba16f-target";
  if (!(report.maxTexture2d >= MIN_TEXTURE)) return `max-texture-${report.maxTexture2d}`;
  return null;
}

/** The report read defensively: a missing field counts as absent or 0. */
export function readReport(text: string): AdapterReport {
  let raw: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed && typeof parsed === "object") raw = parsed as Record<string, unknown>;
  } catch {
    // An unreadable report refuses on its missing capabilities.
  }
  const s = (k: string) => (typeof raw[k] === "string" ? (raw[k] as string) : "");
  const n = (k: string) => (typeof raw[k] === "number" && Number.isFinite(raw[k]) ? (raw[k] as number) : 0);
  const b = (k: string) => raw[k] === true;
  return {
    backend: s("backend"), name: s("name"), deviceType: s("deviceType"), driver: s("driver"), software: b("software"),
    maxTexture2d: n("maxTexture2d"), maxBufferSize: n("maxBufferSize"), rgba16fRenderable: b("rgba16fRenderable"),
    rgba16fBlendable: b("rgba16fBlendable"), float32Blendable: b("float32Blendable"), timestampQuery: b("timestampQuery"),
    shaderF16: b("shaderF16"), maxStorageBuffer: n("maxStorageBuffer"),
  };
}
