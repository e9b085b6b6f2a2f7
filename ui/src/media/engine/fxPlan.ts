import type { ClipObject } from "../../montage/clip";
import { effectsRoute } from "../fx/routing";

// Whether the engine can draw every layer's effects: the first layer with an
// effect off the GPU route sends the frame to the page-element path.
export interface PlanLayer {
  effects?: readonly unknown[] | null;
  fxOff?: boolean;
}

export interface PlanDesc {
  layers?: readonly unknown[];
  refs?: readonly ({ clip?: PlanLayer | null } | null | undefined)[];
}

function enabledEffects(layer: PlanLayer | null | undefined): ClipObject[] {
  if (!layer || layer.fxOff || !Array.isArray(layer.effects)) return [];
  return layer.effects.filter((e): e is ClipObject => !!e && typeof e === "object" && typeof (e as { type?: unknown }).type === "string");
}

/** {ok} when every layer's effects stay on the GPU, else the first refusal. */
export function fxPlan(settings: unknown, desc: PlanDesc | null | undefined): { ok: boolean; reason: string } {
  const layers = desc?.layers ?? [];
  for (let i = 0; i < layers.length; i++) {
    for (const layer of [layers[i] as PlanLayer | null, desc?.refs?.[i]?.clip]) {
      const r = effectsRoute(settings, enabledEffects(layer));
      if (r.route !== "gpu") return { ok: false, reason: `fx-legacy: ${r.because}` };
    }
  }
  return { ok: true, reason: "" };
}
