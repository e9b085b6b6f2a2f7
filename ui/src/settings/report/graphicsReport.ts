// What the web view offers for drawing, and the graphics block of the
// problem report: WebGL2, WebGPU, the adapters of the machine and the
// registered diagnostic lines.
import { machineApi } from "../../core/native/shell";
import { readGpuChoice, type GpuChoice } from "../../frame";
import { diagLines } from "../../core/diagLines";

export interface GraphicsProbe {
  webview: string;
  cores: number;
  gl: { gl2: boolean; renderer: string; maxTexture: number; colorFloat: boolean };
  gpu: { api: boolean; adapter: boolean; vendor?: string; architecture?: string; features?: number; f32blend?: boolean; f32filter?: boolean };
}

/** The web view's version from a user-agent text: after "Edg/", else "Chrome/", else "AppleWebKit/". */
export function webviewVersion(userAgent: string): string {
  for (const mark of ["Edg/", "Chrome/", "AppleWebKit/"]) {
    const found = new RegExp(`${mark.replace("/", "\\/")}([0-9.]+)`).exec(userAgent);
    if (found) return found[1]!;
  }
  return "неизвестно";
}

interface DebugInfo {
  UNMASKED_RENDERER_WEBGL: number;
}

function probeGl(doc: Document): GraphicsProbe["gl"] {
  const none = { gl2: false, renderer: "", maxTexture: 0, colorFloat: false };
  let gl: WebGL2RenderingContext | null = null;
  try {
    gl = doc.createElement("canvas").getContext("webgl2");
  } catch {
    return none;
  }
  if (!gl) return none;
  try {
    const info = gl.getExtension("WEBGL_debug_renderer_info") as DebugInfo | null;
    const renderer: unknown = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
    const max: unknown = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    return {
      gl2: true,
      renderer: typeof renderer === "string" ? renderer : "",
      maxTexture: typeof max === "number" ? max : 0,
      colorFloat: gl.getExtension("EXT_color_buffer_float") !== null,
    };
  } finally {
    // Contexts are scarce; the probe must not hold one.
    gl.getExtension("WEBGL_lose_context")?.loseContext();
  }
}

interface GpuAdapterLike {
  info?: { vendor?: string; architecture?: string };
  features?: { size?: number; has?(name: string): boolean };
}
interface GpuLike {
  requestAdapter(options: { powerPreference: string }): Promise<GpuAdapterLike | null>;
}

async function probeGpu(nav: Navigator): Promise<GraphicsProbe["gpu"]> {
  const gpu = (nav as Navigator & { gpu?: GpuLike }).gpu;
  if (!gpu) return { api: false, adapter: false };
  let adapter: GpuAdapterLike | null = null;
  try {
    adapter = await gpu.requestAdapter({ powerPreference: "high-performance" });
  } catch {
    adapter = null;
  }
  if (!adapter) return { api: true, adapter: false };
  const has = (name: string) => adapter.features?.has?.(name) === true;
  return {
    api: true,
    adapter: true,
    vendor: adapter.info?.vendor ?? "",
    architecture: adapter.info?.architecture ?? "",
    features: adapter.features?.size ?? 0,
    f32blend: has("float32-blendable"),
    f32filter: has("float32-filterable"),
  };
}

export async function probeGraphics(doc: Document = document, nav: Navigator = navigator): Promise<GraphicsProbe> {
  const cores = nav.hardwareConcurrency;
  return {
    webview: webviewVersion(nav.userAgent ?? ""),
    cores: typeof cores === "number" && cores > 0 ? cores : 0,
    gl: probeGl(doc),
    gpu: await probeGpu(nav),
  };
}

const yes = (v: boolean | undefined) => (v ? "есть" : "нет");
const dash = (v: string | undefined) => (v ? v : "—");

function gpuLine(gpu: GraphicsProbe["gpu"]): string {
  let line = `WebGPU: navigator.gpu ${yes(gpu.api)}`;
  if (!gpu.api) return line;
  if (!gpu.adapter) return `${line}, адаптер нет`;
  line += `, адаптер есть, vendor ${dash(gpu.vendor)}, architecture ${dash(gpu.architecture)}`;
  return `${line}, возможностей ${gpu.features ?? 0}, float32-blendable ${yes(gpu.f32blend)}, float32-filterable ${yes(gpu.f32filter)}`;
}

/** The adapters line and the preference line, or nothing when the choice lists no adapter. */
export function adapterLines(choice: GpuChoice): string[] {
  if (choice.adapters.length === 0) return [];
  const cards = choice.adapters.map((a) => (a.vram_mb > 0 ? `${a.name} (${a.vram_mb} MB)` : a.name)).join(" · ");
  return [`Карты в системе: ${cards}`, `Выбор карты: ${choice.pref}`];
}

/** The graphics block's lines from a probe; it begins with an empty line. */
export function graphicsLines(probe: GraphicsProbe, systemName: string, choice: GpuChoice, extra: readonly string[]): string[] {
  const lines = ["", "графика:", `WebKitGTK: ${probe.webview}`];
  if (systemName !== "") lines.push(`Система: ${systemName}`);
  lines.push(`UNMASKED_RENDERER_WEBGL: ${probe.gl.renderer || "неизвестно"}`);
  lines.push(probe.gl.gl2 ? `WebGL2: есть, MAX_TEXTURE_SIZE ${probe.gl.maxTexture}, EXT_color_buffer_float ${yes(probe.gl.colorFloat)}` : "WebGL2: нет");
  lines.push(gpuLine(probe.gpu));
  lines.push(`логических ядер: ${probe.cores}`);
  return [...lines, ...adapterLines(choice), ...extra];
}

/** The graphics block of the report; `systemName` is the system's name from the network report. */
export async function graphicsReport(systemName: string): Promise<string> {
  const [probe, choice] = await Promise.all([probeGraphics(), machineApi.gpuChoice().then(readGpuChoice, () => readGpuChoice(null))]);
  return graphicsLines(probe, systemName, choice, diagLines()).join("\n");
}
