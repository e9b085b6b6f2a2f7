// The planner's records: what it reads (the frame description and the
// environment), what a layer becomes, and the compiled frame it writes.
import type { FrameDesc, FrameLayer } from "../../montage/effects/frameDesc";
import type { MediaSource, TimelineClip } from "../../montage/types";
import type { Affine } from "./affine";
import type { Rgba } from "./background";
import type { FxImage, Pass } from "../fx";

export type { FrameDesc, FrameLayer, FrameRef } from "../../montage/effects/frameDesc";

export const SEG = { ops: 0, push: 1, pop: 2, snap: 3, free: 4 } as const;
export type SegKind = (typeof SEG)[keyof typeof SEG];

export interface Seg {
  kind: SegKind;
  w: number;
  h: number;
  clear: Rgba;
  out: number;
  passes: Pass[];
}

export interface CompiledFrame {
  w: number;
  h: number;
  segs: Seg[];
  bg: Rgba;
  stage8: boolean;
  precision: 0 | 1;
  linear: boolean;
  frame: number;
}

/** A texture the engine holds: a source or a kept result. */
export interface Texture {
  handle: number;
  w: number;
  h: number;
  /** Supersampling of a generator raster. */
  ss?: number;
}

/** What a callback is told about the layer it serves. */
export interface SourceCtx {
  /** The layer id, with "#s" and the subframe index for re-rendered subframes. */
  id: string;
  t: number;
  frame: number;
  keyPrefix: string;
  exact: boolean;
}

export interface NestedFrame {
  desc: FrameDesc;
  W: number;
  H: number;
  t: number;
  frame: number;
  stage8: boolean;
  precision: 0 | 1;
  linear?: boolean;
}

export type FxImages = Record<number, FxImage | Texture>;

export type Route = "gpu" | "legacy";

export interface Env {
  W: number;
  H: number;
  exact: boolean;
  stage8: boolean;
  precision: 0 | 1;
  linear: boolean;
  /** Output scale when not exact. */
  k: number;
  /** The `export` switch. */
  fix: boolean;
  t: number;
  frame: number;
  compute: boolean;
  route: (type: string) => Route;
  keyPrefix: string;
  featherShader: boolean;
  precompAsSource: boolean;
  source: (layer: FrameLayer, clip: TimelineClip, source: MediaSource | null, ctx: SourceCtx) => Texture | null;
  legacySource?: (layer: FrameLayer, clip: TimelineClip, source: MediaSource | null, ctx: SourceCtx) => Texture | null;
  matte: (clip: TimelineClip, ctx: SourceCtx) => Texture | null;
  matteHard?: (clip: TimelineClip, index: number) => Texture | null;
  fxImages: (clip: TimelineClip, o: { w: number; h: number; smear: boolean; masked: boolean; paintT: number }) => FxImages | { pending: true };
  matteSource: (clip: TimelineClip) => { clip: TimelineClip; source: MediaSource | null } | null;
  nested: (clip: TimelineClip, source: MediaSource, mb: unknown) => NestedFrame | null;
}

export interface LayerResult {
  handle: number;
  w: number;
  h: number;
  x: number;
  y: number;
  affine: Affine | null;
  mbs: Affine[] | null;
  jitter: number;
  box: [number, number, number, number] | null;
  alphaMul: number | null;
  /** The handle is a source texture, not a temporary. */
  direct: boolean;
  nearest: boolean;
  /** An accumulated motion blur laid as it is. */
  sum: boolean;
}

export type LayerRoute = "gpu" | "legacy" | "none" | "skip";

export interface LayerReport {
  id: string;
  route: LayerRoute;
  because: string;
}

export interface CompileResult {
  ok: boolean;
  reason: string;
  layers: LayerReport[];
  job: CompiledFrame | null;
}
