// What the native side answers about the machine's graphics adapters and the
// user's choice among them, read defensively.

export interface GpuAdapter {
  name: string;
  vram_mb: number;
  vendor: number;
  software: boolean;
}

export type GpuPref = "power" | "save" | "system";

export interface GpuChoice {
  pref: GpuPref;
  choice: boolean;
  warned_for: string | null;
  adapters: GpuAdapter[];
}

/** What a failed `gpu_choice` counts as: nothing to choose, so no notice. */
export const NO_GPU_CHOICE: GpuChoice = { pref: "power", choice: false, warned_for: null, adapters: [] };

function readAdapter(raw: unknown): GpuAdapter | null {
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.name !== "string") return null;
  const number = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return { name: r.name, vram_mb: number(r.vram_mb), vendor: number(r.vendor), software: r.software === true };
}

/** The native answer read defensively: anything odd falls back to the harmless value. */
export function readGpuChoice(raw: unknown): GpuChoice {
  if (typeof raw !== "object" || raw === null) return NO_GPU_CHOICE;
  const r = raw as Record<string, unknown>;
  const pref: GpuPref = r.pref === "save" || r.pref === "system" ? r.pref : "power";
  const adapters = Array.isArray(r.adapters) ? r.adapters.map(readAdapter).filter((a): a is GpuAdapter => a !== null) : [];
  return {
    pref,
    choice: r.choice === true,
    warned_for: typeof r.warned_for === "string" ? r.warned_for : null,
    adapters,
  };
}
