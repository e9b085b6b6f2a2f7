// What the animation code needs of the montage model: compositions, their
// layer order, layer names and boxes, nesting, group transforms, path
// following and the accessors of clip settings. The editor timeline and
// its titles and effects parts install their own answers; until then the
// plain ones below stand.
import { sourceTime } from "./params/cliptime";
import { evalKeys } from "./params/keyframes";
import type { ClipObject, TimelineClip } from "./clip";

export interface Track {
  id: string;
  kind?: string;
  name?: string;
}

export interface Composition {
  id: string;
  name?: string;
  w?: number;
  h?: number;
  fps?: number;
  clips: TimelineClip[];
  tracks?: Track[];
  mblur?: boolean;
  shutterAngle?: number;
  shutterPhase?: number;
}

export interface Montage {
  comps: Composition[];
}

/** A box with its top and left measured from the frame centre. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A clip's placement: position in pixels from the frame centre, scale factors, degrees. */
export interface Transform {
  x: number;
  y: number;
  scale: number;
  scaleY: number;
  rot: number;
  flipH: boolean;
  flipV: boolean;
}

/** A clip setting that a link may carry ("c:", "g:", "e:", "m:" ids). */
export interface SettingAccessor {
  /** The shape of the setting, as links compare it ("s:{kind}"). */
  kind: string;
  get(clip: TimelineClip): unknown;
  /** The patch that stores a value. */
  set(clip: TimelineClip, value: unknown): Partial<TimelineClip>;
  /** A composite setting's parts ("g:box.xy" → "g:box.x", "g:box.y"). */
  parts?: readonly string[];
}

export interface NestingClip {
  comp: Composition;
  clip: TimelineClip;
}

export interface MontageSource {
  /** The open montage, or nothing when none is open. */
  openMontage(): Montage | undefined;
  /** Stores a patch of one clip as one undoable step. */
  patchClip(compId: string, clipId: string, patch: Partial<TimelineClip>): void;
  /** Control lanes first, then layers by stacking order, adjustment strips included. */
  layerOrder(comp: Composition): readonly TimelineClip[];
  /** The clip's name, else its generator kind's name, else its source's name. */
  displayName(clip: TimelineClip): string;
  /** The content box at timeline time t. */
  contentBox(clip: TimelineClip, comp: Composition | undefined, t: number): Box;
  /** The text a text layer shows at timeline time t; nothing for other layers. */
  layerText(clip: TimelineClip, t: number): string | undefined;
  /** The first clip anywhere in the montage whose source is the composition. */
  nestingClip(montage: Montage, compId: string): NestingClip | undefined;
  /** The source time a nesting clip shows at timeline time t (remapped, or `in` when frozen). */
  nestedSourceTime(clip: TimelineClip, t: number): number;
  /** The transform of the clip's group at t, when it belongs to a transformed group. */
  groupTransform(comp: Composition, clip: TimelineClip, t: number): Transform | undefined;
  /** The offset a path-following clip gets at t. */
  pathOffset(comp: Composition, clip: TimelineClip, t: number): { x: number; y: number; rot: number } | undefined;
  /** The accessor of a setting id, or nothing. */
  setting(clip: TimelineClip, id: string): SettingAccessor | undefined;
  isAudio(clip: TimelineClip): boolean;
  /** A clip whose source is a composition names it here. */
  nestedComp(clip: TimelineClip): string | undefined;
}

const FRAME = { w: 1920, h: 1080 };

export function compSize(comp: Composition | undefined): { w: number; h: number } {
  const w = comp?.w && comp.w > 0 ? comp.w : FRAME.w;
  const h = comp?.h && comp.h > 0 ? comp.h : FRAME.h;
  return { w, h };
}

/** The composition's frame rate, 25 when it has none. */
export function compRate(comp: Composition | undefined): number {
  return comp?.fps && comp.fps > 0 ? comp.fps : 25;
}

function baseName(path: unknown): string {
  if (typeof path !== "string") return "";
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(i + 1);
}

const field = (o: ClipObject | TimelineClip | null | undefined, k: string): unknown => (o ? (o as Record<string, unknown>)[k] : undefined);

export const plainMontageSource: MontageSource = {
  openMontage: () => undefined,
  patchClip: () => undefined,
  layerOrder: (comp) => comp.clips,
  displayName: (clip) => {
    const own = typeof clip.name === "string" ? clip.name.trim() : "";
    if (own) return own;
    const kind = field(clip.gen, "type");
    if (typeof kind === "string" && kind) return kind;
    return baseName(field(clip, "path")) || clip.id;
  },
  contentBox: (_clip, comp) => {
    const { w, h } = compSize(comp);
    return { left: -w / 2, top: -h / 2, width: w, height: h };
  },
  layerText: (clip) => (field(clip.gen, "type") === "text" ? String(field(clip.gen, "text") ?? "") : undefined),
  nestingClip: (montage, compId) => {
    for (const comp of montage.comps) for (const clip of comp.clips) if (montageSource().nestedComp(clip) === compId) return { comp, clip };
    return undefined;
  },
  nestedSourceTime: (clip, t) => {
    if (clip.freeze) return clip.in;
    const remap = clip.kf?.remap;
    const v = remap && remap.length > 0 ? evalKeys(remap, sourceTime(clip, t)) : undefined;
    return typeof v === "number" && Number.isFinite(v) ? Math.max(0, v) : sourceTime(clip, t);
  },
  groupTransform: () => undefined,
  pathOffset: () => undefined,
  setting: () => undefined,
  isAudio: (clip) => field(clip, "kind") === "audio",
  nestedComp: (clip) => {
    const c = field(clip, "comp");
    return typeof c === "string" ? c : undefined;
  },
};

let source: MontageSource = plainMontageSource;

/** The editor installs its answers here (any it leaves out keep the plain ones); undefined restores them. */
export function setMontageSource(next: Partial<MontageSource> | undefined): void {
  source = { ...plainMontageSource, ...(next ?? {}) };
}

export function montageSource(): MontageSource {
  return source;
}

export function findComp(montage: Montage | undefined, compId: string): Composition | undefined {
  return montage?.comps.find((c) => c.id === compId);
}

export function findClip(comp: Composition | undefined, clipId: string): TimelineClip | undefined {
  return comp?.clips.find((c) => c.id === clipId);
}

/** The latest clip end of a composition. */
export function compDuration(comp: Composition, clipEnd: (clip: TimelineClip) => number): number {
  let end = 0;
  for (const clip of comp.clips) end = Math.max(end, clipEnd(clip));
  return end;
}
