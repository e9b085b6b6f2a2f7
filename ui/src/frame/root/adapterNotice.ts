// A machine with two graphics adapters may draw the page on the weak,
// integrated one. Once per renderer, shortly after start, say so and offer
// the settings page where the adapter is chosen.
import { machineApi } from "../../core/native/shell";
import { t } from "../../core/texts";
import { NO_GPU_CHOICE, readGpuChoice, type GpuAdapter, type GpuChoice } from "../../core/gpuChoice";
import { notify, type NoticeAction } from "../notices";


export const ADAPTER_NOTICE_DELAY_MS = 1500;

/** Lower case; every run of anything but a–z and 0–9 becomes one blank; trimmed. */
export function normaliseAdapterName(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, " ").trim();
}

/** The adapter the renderer string names: the longest normalised name it contains. */
export function pageAdapter(renderer: string, adapters: readonly GpuAdapter[]): GpuAdapter | null {
  const text = normaliseAdapterName(renderer);
  let best: GpuAdapter | null = null;
  let bestLength = 0;
  for (const adapter of adapters) {
    const name = normaliseAdapterName(adapter.name);
    if (name !== "" && name.length > bestLength && text.includes(name)) {
      best = adapter;
      bestLength = name.length;
    }
  }
  return best;
}

/** The adapter with the most video memory; the first of equals. */
export function biggestAdapter(adapters: readonly GpuAdapter[]): GpuAdapter | null {
  let best: GpuAdapter | null = null;
  for (const adapter of adapters) if (!best || adapter.vram_mb > best.vram_mb) best = adapter;
  return best;
}

/** The two adapters to name when the notice is due, null when it is not. */
export function noticeDue(renderer: string, gpu: GpuChoice): { page: GpuAdapter; best: GpuAdapter } | null {
  if (renderer === "" || !gpu.choice || gpu.pref !== "power") return null;
  if (gpu.warned_for === renderer) return null;
  const page = pageAdapter(renderer, gpu.adapters);
  const best = biggestAdapter(gpu.adapters);
  if (!page || !best || page.name === best.name) return null;
  return { page, best };
}

interface DebugRendererInfo {
  UNMASKED_RENDERER_WEBGL: number;
}

/** The WebGL renderer string of the page, unmasked where allowed; "" without WebGL. */
export function webglRenderer(doc: Document = document): string {
  try {
    const canvas = doc.createElement("canvas");
    const gl = (canvas.getContext("webgl") ?? canvas.getContext("experimental-webgl")) as WebGLRenderingContext | null;
    if (!gl) return "";
    try {
      const info = gl.getExtension("WEBGL_debug_renderer_info") as DebugRendererInfo | null;
      const value: unknown = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
      return typeof value === "string" ? value : "";
    } finally {
      // Contexts are scarce; this probe must not hold one.
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    return "";
  }
}

export interface AdapterNoticeDeps {
  webglRenderer: () => string;
  gpuChoice: () => Promise<unknown>;
  notify: (text: string, kind: string, action: Partial<NoticeAction>) => void;
  noteWarned: (renderer: string) => Promise<unknown>;
  /** Opens the settings window at a place. */
  openSettings: (place: string) => void;
  delayMs: number;
}

const defaultDeps: AdapterNoticeDeps = {
  webglRenderer: () => webglRenderer(),
  gpuChoice: () => machineApi.gpuChoice(),
  notify: (text, kind, action) => notify(text, kind, action),
  noteWarned: (renderer) => machineApi.gpuNoteWarned(renderer),
  openSettings: (place) => window.dispatchEvent(new CustomEvent("qn-open-settings", { detail: { cat: place } })),
  delayMs: ADAPTER_NOTICE_DELAY_MS,
};

/** Checks the adapter once, a moment after the root mounted; the answer calls it off. */
export function startAdapterNotice(overrides: Partial<AdapterNoticeDeps> = {}): () => void {
  const deps: AdapterNoticeDeps = { ...defaultDeps, ...overrides };
  let live = true;
  const check = async () => {
    const renderer = deps.webglRenderer();
    if (!live || renderer === "") return;
    let gpu: GpuChoice;
    try {
      gpu = readGpuChoice(await deps.gpuChoice());
    } catch {
      gpu = NO_GPU_CHOICE;
    }
    if (!live) return;
    const due = noticeDue(renderer, gpu);
    if (!due) return;
    deps.notify(t("gpu.notice.weak", { v0: due.page.name.trim(), v1: due.best.name.trim() }), "warn", {
      label: t("gpu.notice.open"),
      run: () => deps.openSettings("app"),
    });
    try {
      await deps.noteWarned(renderer);
    } catch {
      // Worst case the notice comes once more at the next start.
    }
  };
  const timer = setTimeout(() => {
    check().catch(() => undefined);
  }, deps.delayMs);
  return () => {
    live = false;
    clearTimeout(timer);
  };
}
