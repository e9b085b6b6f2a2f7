// What the web view offers for drawing, and the graphics block of the
// problem report: WebGL2, WebGPU, the adapters of the machine and the
// registered diagnostic lines.
import { machineApi } from "../../core/native/shell";
import { readGpuChoice, type GpuChoice } from "../../core/gpuChoice";
import { diagLines } from "../../core/diagLines";
import { probeGraphics, type GraphicsProbe } from "../../media/engine/graphicsProbe";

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
