// Style presets as the command that applies the last one reads them: a preset
// says itself what it sets and when a layer cannot take it, so the library
// that offers presets supplies each one's `apply`; this module only records
// the last applied one and applies it safely.
import type { TimelineClip } from "../clip";

/** A patch for a clip that can take the preset, the preset's own refusal, or nothing. */
export type StylePresetResult = { patch: Partial<TimelineClip> } | { error: string } | undefined;

export interface StylePreset {
  id: string;
  label: string;
  /** The preset applied to a clip at a composition time. */
  apply: (clip: TimelineClip, time: number) => StylePresetResult;
}

/** The preset's answer for a clip; a preset that throws takes nothing. */
export function applyStylePreset(clip: TimelineClip, preset: StylePreset, time: number): StylePresetResult {
  try {
    const out = preset.apply(clip, time);
    if (out && "patch" in out && out.patch && typeof out.patch === "object") return { patch: out.patch };
    if (out && "error" in out && typeof out.error === "string" && out.error.trim()) return { error: out.error };
    return undefined;
  } catch {
    return undefined;
  }
}

let lastPreset: StylePreset | null = null;

/** Called by the library when the user applies a preset from it. */
export function rememberLastPreset(preset: StylePreset | null): void {
  lastPreset = preset;
}

export const lastAppliedPreset = (): StylePreset | null => lastPreset;
