// Reading the engine's adapter report: whether a backend is good enough to
// keep, the summary the diagnostics show, and which path an area draws on.

export type Backend = "webgpu" | "webgl2";

export interface AdapterReport {
  backend?: string;
  name?: string;
  deviceType?: string;
  driver?: string;
  software?: boolean;
  maxTexture2d?: number;
  maxBufferSize?: number;
  maxStorageBuffer?: number;
  rgba16fRenderable?: boolean;
  rgba16fBlendable?: boolean;
  float32Blendable?: boolean;
  timestampQuery?: boolean;
  shaderF16?: boolean;
}

export interface EngineCaps {
  compute?: boolean;
  maxStorageBufferBindingSize?: number;
  maxTexture2d?: number;
}

export const MIN_TEXTURE_2D = 4096;

export function adapterCheck(backend: Backend, report: AdapterReport | null | undefined): { ok: boolean; reason: string } {
  const r = report ?? {};
  if (r.software === true) return { ok: false, reason: "software-adapter" };
  if (r.rgba16fRenderable === false) return { ok: false, reason: backend === "webgl2" ? "no-ext-color-buffer-float" : "no-rgba16f-target" };
  const max = Number(r.maxTexture2d ?? 0);
  if (!(max >= MIN_TEXTURE_2D)) return { ok: false, reason: `max-texture-${Number.isFinite(max) ? max : 0}` };
  return { ok: true, reason: "" };
}

export interface EngineSummary {
  backend: Backend;
  adapter: string;
  software: boolean;
  maxTexture2d: number;
  maxBufferSize: number;
  maxStorageBuffer: number;
  rgba16fRenderable: boolean;
  rgba16fBlendable: boolean;
  float32Blendable: boolean;
  timestampQuery: boolean;
  shaderF16: boolean;
  compute: boolean;
}

const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function engineSummary(backend: Backend, report: AdapterReport | null | undefined, caps: EngineCaps | null | undefined): EngineSummary {
  const r = report ?? {};
  return {
    backend,
    adapter: typeof r.name === "string" ? r.name : "",
    software: r.software === true,
    maxTexture2d: n(r.maxTexture2d),
    maxBufferSize: n(r.maxBufferSize),
    maxStorageBuffer: n(r.maxStorageBuffer),
    rgba16fRenderable: r.rgba16fRenderable === true,
    rgba16fBlendable: r.rgba16fBlendable === true,
    float32Blendable: r.float32Blendable === true,
    timestampQuery: r.timestampQuery === true,
    shaderF16: r.shaderF16 === true,
    compute: typeof caps?.compute === "boolean" ? caps.compute : backend === "webgpu",
  };
}

export interface EngineStateLike {
  state: string;
  backend: string;
}

export interface AreaRecord {
  /** The path the area asks for. */
  want?: string;
  /** Frames it has drawn through the engine. */
  frames?: number;
  /** The area's own refusal of the last frame. */
  reason?: string;
}

/** The path an area draws on, and why when it is the page path. */
export function areaPath(state: EngineStateLike, area: AreaRecord | null | undefined, block: string): { path: string; reason: string } {
  const legacy = (reason: string) => ({ path: "legacy", reason });
  if (block) return legacy(block);
  if (state.state !== "ready") return legacy(`engine-${state.state}`);
  if (!area || area.want !== "gpu") return legacy((area?.frames ?? 0) > 0 ? "flag-off" : "not-drawn");
  if (area.reason) return legacy(area.reason);
  if (!((area.frames ?? 0) > 0)) return legacy("not-drawn");
  return { path: state.backend, reason: "" };
}
