// What the web view offers for drawing: WebGL2 and WebGPU, probed without
// keeping a context. The engine reads it to explain a fallback; the problem
// report prints it.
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
