// The GPU-engine flags as the plans read and change them: the normalised
// set from the document's settings, changes merged in, saved at once.
import { defaultEngineFlags, ENGINE_FLAGS } from "../core/model/defaults";
import { engineFlagsOf } from "../core/model/normalize";
import { appStore } from "../core/store";
import { frameRendererState } from "../media/viewer/frameRenderer";
import { sleep } from "./io";

export type Flags = Record<string, boolean>;

export const allOff = (): Flags => defaultEngineFlags();

export const GPU00_ON: Flags = { enabled: true, render: true, montage: true, canvas: true, color: true, fx: true, audio: true, export: true, depth: true, canvasGroupFx: true };

export function readFlags(): Flags {
  const settings = appStore.getState().data?.settings as { features?: { gpuEngine?: unknown } } | undefined;
  return { ...engineFlagsOf(settings?.features?.gpuEngine) };
}

export const anyOn = (flags: Flags): boolean => ENGINE_FLAGS.some((f) => flags[f] === true);

/** Merges the changes into the stored flags, saves and flushes, then waits. */
export async function mergeFlags(changes: Flags, waitMs = 0): Promise<Flags> {
  const state = appStore.getState();
  const doc = state.data;
  if (!doc) throw new Error("данные ещё не загружены");
  const settings = doc.settings as Record<string, unknown> & { features?: Record<string, unknown> };
  const features = settings.features ?? {};
  const gpuEngine = { ...readFlags(), ...changes };
  state.persist({ ...doc, settings: { ...doc.settings, features: { ...features, gpuEngine } } } as typeof doc);
  await state.flush().catch(() => undefined);
  if (waitMs > 0) await sleep(waitMs);
  return readFlags();
}

/** What the area's frame renderer decided, and whether an engine frame is on the page. */
export function routeOf(area: "montage" | "canvas"): Record<string, unknown> {
  try {
    const rec = (frameRendererState() as unknown as Record<string, Record<string, unknown>>)[area] ?? {};
    const frame = document.querySelector("[data-gpu-frame]");
    return {
      want: rec.want,
      active: rec.active,
      reason: String(rec.reason ?? "").slice(0, 200),
      gpuFrame: frame !== null,
      gpuLayers: frame?.getAttribute("data-gpu-layers") ?? null,
    };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}
