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

/**
 * The route of one effect type. No effect type has a GPU drawing yet, so
 * every enabled effect goes the page-element way; the effect kit's routing
 * takes this place when it lands.
 */
export function effectRoute(type: string): "gpu" | "legacy" {
  void type;
  return "legacy";
}

function enabledTypes(layer: PlanLayer | null | undefined): string[] {
  if (!layer || layer.fxOff || !Array.isArray(layer.effects)) return [];
  return layer.effects
    .filter((e): e is { type: string; on?: unknown } => !!e && typeof e === "object" && typeof (e as { type?: unknown }).type === "string")
    .filter((e) => e.on !== false)
    .map((e) => e.type);
}

/** {ok} when every layer's effects stay on the GPU, else the first refusal. */
export function fxPlan(settings: unknown, desc: PlanDesc | null | undefined): { ok: boolean; reason: string } {
  void settings;
  const layers = desc?.layers ?? [];
  for (let i = 0; i < layers.length; i++) {
    const own = layers[i] as PlanLayer | null;
    const types = [...enabledTypes(own), ...enabledTypes(desc?.refs?.[i]?.clip)];
    const off = types.find((type) => effectRoute(type) !== "gpu");
    if (off) return { ok: false, reason: `fx-legacy: ${off}` };
  }
  return { ok: true, reason: "" };
}
