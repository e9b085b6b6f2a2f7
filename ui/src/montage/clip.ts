// A montage clip, every field. The normaliser of the montage model fills
// defaults and ranges; the animation code reads and patches the same record.
import type { Keyframe } from "./params/keyframes";
import type { KeyframeModifier } from "./params/modifiers";

/** An effect, mask, generator or text animator: its numeric fields sit on the record itself. */
export interface ClipObject {
  id?: string;
  type?: string;
  [field: string]: unknown;
}

export interface TimelineClip {
  id: string;
  /** Start on the timeline, seconds. */
  at: number;
  /** Used stretch of the source, source seconds. */
  in: number;
  out: number;
  speed?: number;
  reverse?: boolean;
  freeze?: boolean;
  hold?: number;
  /** Parameter id → keys on the clip's source clock. */
  kf?: Record<string, Keyframe[]> | null;
  /** Parameter id → its one modifier. */
  kfMod?: Record<string, KeyframeModifier> | null;
  sepXY?: boolean;
  ax?: number;
  ay?: number;
  x?: number;
  y?: number;
  scale?: number;
  scaleY?: number | null;
  rot?: number;
  opacity?: number;
  volume?: number;
  effects?: ClipObject[];
  masks?: ClipObject[];
  gen?: ClipObject | null;
  /** The name the user gave the layer. */
  name?: string | null;
  /** The parent clip in the same composition. */
  parentId?: string | null | undefined;
  /** Parameter id → the source parameter it is a live copy of. */
  plink?: Record<string, ParamLink> | null;
  flipH?: boolean;
  flipV?: boolean;
  /** Motion blur wanted for this clip. */
  mblur?: boolean;
  /** A control panel's collected entries. */
  ctrl?: PanelEntry[] | null;
  /** Layer markers, sorted by source time. */
  marks?: LayerMarker[] | null;
  /** Animation presets applied to this clip. */
  kfPre?: AppliedPreset[] | null;
  trackId?: string;
  /** Absent for generated clips. */
  sourceId?: string;
  groupId?: string | null;
  fblend?: boolean;
  /** Reversed copy of the stretch [in, out]. */
  revProxy?: { path: string; in: number; out: number } | null;
  muted?: boolean;
  fadeIn?: number;
  fadeOut?: number;
  blend?: string | null;
  /** Label colour name. */
  color?: string | null;
  afx?: ClipObject[];
  /** The audio clip standing in for the sound of the clip with this id. */
  replacesId?: string | null;
  /** Clips sharing a link id move, select and delete together. */
  linkId?: string | null;
  hidden?: boolean;
  solo?: boolean;
  shy?: boolean;
  locked?: boolean;
  fxOff?: boolean;
  quality?: "draft";
  adjust?: true;
  crisp?: true;
  /** Stacking rank, 0 is the front. */
  z?: number | null;
  /** The track the user last placed the clip on. */
  homeId?: string | null;
  panel?: unknown;
  cref?: { pageId: string; itemId: string } | null;
  crefType?: "text" | "shape" | "img" | null;
  crefOff?: string[] | null;
  trkMat?: { from: "above" | "clip"; type: string; srcId?: string } | null;
  vgen?: unknown;
}

export interface LayerMarker {
  id: string;
  /** Source time, rounded to 1e-6. */
  u: number;
  name: string;
  color?: string | null;
  /** Parameters whose keys this marker re-times. */
  bind?: string[] | null;
}

export interface PresetKey {
  t: number;
  dv: number;
  ki: Keyframe["ki"];
  eo: Keyframe["eo"];
  ei: Keyframe["ei"];
}

export interface AppliedPreset {
  id: string;
  presetId: string;
  label: string;
  /** Source time where it was applied. */
  at: number;
  /** Strength, per cent. */
  scale: number;
  params: { param: string; base: number; keys: PresetKey[] }[];
}

export interface ParamLink {
  compId: string;
  clipId: string;
  param: string;
}

export type PanelEntry = { id: string; compId: string; clipId: string } & ({ param: string; fx?: undefined } | { fx: string; param?: undefined });
