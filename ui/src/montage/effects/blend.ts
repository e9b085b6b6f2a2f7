// Layer blend modes: the list the inspector offers, "normal" first, and
// the modes the export maps onto its blend filter.
import { t } from "../../core/texts";
import type { TimelineClip } from "../clip";

export const BLEND_MODE_IDS = ["normal", "darken", "multiply", "color-burn", "lighten", "screen", "color-dodge", "overlay", "hard-light", "difference", "exclusion", "plus-lighter"] as const;

export type BlendMode = (typeof BLEND_MODE_IDS)[number];

/** [id, label] pairs, "normal" first. */
export function blendModes(): [BlendMode, string][] {
  return BLEND_MODE_IDS.map((id) => [id, t(`fx.blend.${id}`)]);
}

export function blendOf(clip: Pick<TimelineClip, "blend">): BlendMode {
  return (BLEND_MODE_IDS as readonly string[]).includes(clip.blend ?? "") ? (clip.blend as BlendMode) : "normal";
}

/** The name of the engine's and the export's blend operation for a mode. */
export const BLEND_OPERATION: Readonly<Record<BlendMode, string>> = {
  normal: "normal",
  darken: "darken",
  multiply: "multiply",
  "color-burn": "burn",
  lighten: "lighten",
  screen: "screen",
  "color-dodge": "dodge",
  overlay: "overlay",
  "hard-light": "hardlight",
  difference: "difference",
  exclusion: "exclusion",
  "plus-lighter": "addition",
};
