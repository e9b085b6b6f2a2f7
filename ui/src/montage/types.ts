// The records of a montage project as stored in an edit page. Every edit
// answers new records; nothing here is changed in place.
import type { ClipObject, TimelineClip } from "./clip";
import type { RenderItem } from "./export/renderQueue";

export type { TimelineClip } from "./clip";

export type TrackKind = "video" | "audio" | "ctrl";

export interface TimelineTrack {
  id: string;
  kind: TrackKind;
  name: string;
  hidden: boolean;
  solo: boolean;
  locked: boolean;
  muted: boolean;
  /** Made by the lane layout; removed again once empty. */
  auto: boolean;
  gain: number;
  /** Lane height in pixels, null = default. */
  h: number | null;
  [extra: string]: unknown;
}

export interface SeqSpec {
  dir: string;
  pattern: string;
  start: number;
  count: number;
  fps: number;
}

export interface MediaSource {
  id: string;
  binId: string | null;
  kind: "media" | "seq" | "still" | "comp";
  still?: boolean;
  mediaId: string | null;
  compId: string | null;
  seq: SeqSpec | null;
  name: string;
  duration: number;
  w: number;
  h: number;
  fps: number;
  hasAudio: boolean;
  hasVideo: boolean;
  proxy: string | null;
  peaks: number[] | null;
  aproxy: string | null;
  interp?: { fps: number; alpha: string; loops: number; from: Record<string, unknown> };
  [extra: string]: unknown;
}

export interface Bin {
  id: string;
  name: string;
  parentId: string | null;
}

export type TransitionType = "cross" | "black" | "white";

export interface Transition {
  id: string;
  trackId: string;
  aId: string;
  bId: string;
  type: TransitionType;
  dur: number;
}

export interface AdjustmentLayer {
  id: string;
  above: string;
  scope: "all" | "one";
  at: number;
  in: number;
  out: number;
  effects: ClipObject[];
  color: string | null;
  masks: ClipObject[];
  kf: TimelineClip["kf"];
  kfMod: TimelineClip["kfMod"];
}

export interface LayerGroup {
  id: string;
  name: string;
  open?: false;
  color: string | null;
  x?: number;
  y?: number;
  scale?: number;
  scaleY?: number;
  rot?: number;
  effects?: ClipObject[];
  masks?: ClipObject[];
  kf?: TimelineClip["kf"];
  kfMod?: TimelineClip["kfMod"];
}

export interface CompMarker {
  id: string;
  t: number;
  name: string;
  color: string | null;
}

export interface Guide {
  id: string;
  axis: "x" | "y";
  v: number;
}

export interface Composition {
  id: string;
  name: string;
  fps: number;
  w: number;
  h: number;
  snap: boolean;
  precomp?: boolean;
  folderId: string | null;
  cref: { pageId: string; frameId: string } | null;
  master: number;
  durMode: "auto" | "fixed";
  durSec: number;
  bg: string | null;
  tracks: TimelineTrack[];
  clips: TimelineClip[];
  transitions: Transition[];
  adjust: AdjustmentLayer[];
  guides: Guide[];
  markers: CompMarker[];
  groups: LayerGroup[] | null;
  range: { a: number; b: number } | null;
  mblur?: boolean;
  hideShy?: boolean;
  fblendOff?: boolean;
  shutterAngle: number;
  shutterPhase: number;
  depth?: 16 | 32;
  linear?: true;
  mbSamples?: number;
  mbLimit?: number;
  dropFrame?: true;
  tcStart?: number;
  fitNew?: "fill" | "stretch" | "none";
  anchor?: "tl" | "t" | "tr" | "l" | "r" | "bl" | "b" | "br";
  keepRate?: true;
  fbThreadId?: number;
  fbLinkId?: number;
  [extra: string]: unknown;
}

export interface CompFolder {
  id: string;
  name: string;
}

export interface MontageProject {
  v: number;
  sources: MediaSource[];
  bins: Bin[];
  timelines: Composition[];
  fonts: { family: string; mediaId: string }[];
  xmlTarget: string | null;
  fps: number;
  w: number;
  h: number;
  compFolders: CompFolder[];
  openComps: string[];
  activeId: string | null;
  renderQueue: RenderItem[];
  [extra: string]: unknown;
}

/** The active composition with the project's sources and bins: what edits work on. */
export interface WorkingTimeline extends Composition {
  sources: MediaSource[];
  bins: Bin[];
}

/** What an operation answers: the new timeline, and a toast text when there is something to say. */
export interface OpResult {
  tl: WorkingTimeline;
  toast?: string;
}

/** +12 dB. */
export const GAIN_CEILING = Math.pow(10, 12 / 20);
export const LEVEL_FLOOR_DB = -60;
export const FORMAT_VERSION = 3;
/** Overlap margin of clips and lanes. */
export const EPS = 0.000001;
