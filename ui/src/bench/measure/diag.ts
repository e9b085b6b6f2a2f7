// The environment description that heads every report.
import { isoNow } from "../io";
import { machineText } from "./probes";

type Gl = WebGLRenderingContext | WebGL2RenderingContext;

function glProbe(kind: "webgl" | "webgl2"): Record<string, unknown> {
  let gl: Gl | null = null;
  try {
    gl = document.createElement("canvas").getContext(kind) as Gl | null;
  } catch {
    gl = null;
  }
  if (!gl) return { available: false };
  const debug = gl.getExtension("WEBGL_debug_renderer_info");
  const names = gl.getSupportedExtensions() ?? [];
  const info = {
    available: true,
    version: gl.getParameter(gl.VERSION),
    shading: gl.getParameter(gl.SHADING_LANGUAGE_VERSION),
    vendor: gl.getParameter(gl.VENDOR),
    renderer: gl.getParameter(gl.RENDERER),
    unmaskedVendor: debug ? gl.getParameter(debug.UNMASKED_VENDOR_WEBGL) : null,
    unmaskedRenderer: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : null,
    maxTexture: gl.getParameter(gl.MAX_TEXTURE_SIZE),
    maxTextureUnits: gl.getParameter(gl.MAX_TEXTURE_IMAGE_UNITS),
    maxRenderbuffer: gl.getParameter(gl.MAX_RENDERBUFFER_SIZE),
    extensions: {
      colorBufferFloat: names.includes("EXT_color_buffer_float"),
      textureFloatLinear: names.includes("OES_texture_float_linear"),
      compressed: names.filter((n) => n.includes("compressed_texture")),
    },
    extensionCount: names.length,
  };
  gl.getExtension("WEBGL_lose_context")?.loseContext();
  return info;
}

const LIMITS = ["maxTextureDimension2D", "maxBufferSize", "maxStorageBufferBindingSize", "maxComputeWorkgroupStorageSize", "maxBindGroups"];

interface GpuAdapterLike {
  info?: Record<string, unknown>;
  features: Iterable<string>;
  limits: Record<string, unknown>;
}

async function gpuProbe(): Promise<Record<string, unknown>> {
  const gpu = (navigator as unknown as { gpu?: { requestAdapter(): Promise<GpuAdapterLike | null> } }).gpu;
  if (!gpu) return { available: false, why: "navigator.gpu нет" };
  try {
    const adapter = await gpu.requestAdapter();
    if (!adapter) return { available: false, why: "requestAdapter() вернул null" };
    const i = adapter.info;
    const limits = Object.fromEntries(LIMITS.filter((k) => adapter.limits[k] !== undefined).map((k) => [k, adapter.limits[k]]));
    return {
      available: true,
      info: i ? { vendor: i.vendor, architecture: i.architecture, device: i.device, description: i.description } : null,
      features: Array.from(adapter.features),
      limits,
    };
  } catch (error) {
    return { available: false, why: error instanceof Error ? error.message : String(error) };
  }
}

const CODECS = { h264: "avc1.640028", hevc: "hvc1.1.6.L93.B0", av1: "av01.0.04M.08", vp9: "vp09.00.10.08" } as const;

type Support = boolean | string;

async function ask(question: () => Promise<{ supported?: boolean }> | undefined): Promise<Support> {
  try {
    const answer = await question();
    return answer?.supported === true;
  } catch (error) {
    return `отказ: ${error instanceof Error ? error.message : String(error)}`;
  }
}

interface CodecClass {
  isConfigSupported(config: Record<string, unknown>): Promise<{ supported?: boolean }>;
}

async function codecsProbe(): Promise<Record<string, unknown>> {
  const w = window as unknown as { VideoDecoder?: CodecClass; VideoEncoder?: CodecClass };
  const decode: Record<string, Support> = {};
  const encode: Record<string, Support> = {};
  for (const [key, codec] of Object.entries(CODECS)) {
    decode[key] = await ask(() => w.VideoDecoder?.isConfigSupported({ codec, codedWidth: 1920, codedHeight: 1080 }));
    encode[key] = await ask(() => w.VideoEncoder?.isConfigSupported({ codec, width: 1920, height: 1080, bitrate: 8_000_000, framerate: 30 }));
  }
  return { has: { VideoDecoder: !!w.VideoDecoder, VideoEncoder: !!w.VideoEncoder }, decode, encode, prores: "WebCodecs его не перечисляет" };
}

export async function benchDiag(): Promise<Record<string, unknown>> {
  const nav = navigator as Navigator & { deviceMemory?: number };
  return {
    at: isoNow(),
    userAgent: nav.userAgent,
    hardwareConcurrency: nav.hardwareConcurrency,
    deviceMemoryGb: nav.deviceMemory ?? null,
    devicePixelRatio: window.devicePixelRatio,
    screen: { w: window.screen.width, h: window.screen.height },
    webgl1: glProbe("webgl"),
    webgl2: glProbe("webgl2"),
    webgpu: await gpuProbe(),
    webcodecs: await codecsProbe(),
    machine: await machineText(),
  };
}
