// Keyframe tracks for the encoder export, which cannot evaluate Bézier
// timing, modifiers or expressions: each animated parameter is sampled once
// per output frame and thinned to the points straight lines cannot skip.
// Speed animation becomes time-map points, Time Remap becomes segments,
// motion blur becomes sub-frame copies.
import type { TimelineClip } from "../clip";
import { compRate, montageSource, type Composition } from "../composition";
import { clipLength, frameTimes, sourceTime, timelineTime } from "./cliptime";
import { clipAt, paramKeys, paramModifier, paramValue, setParamKeys } from "./clipparams";
import { normalizeKey, type Keyframe } from "./keyframes";
import { BUILTIN_PARAMS } from "./params";
import { bakeAllExpressions } from "./expressions";
import { anchorOffset, anchorVector, bakeParentedClip, clipEnd, parentChain, sortedKeys, TRANSFORM_PARAMS, worldTransform } from "./links/parenting";

export interface TrackPoint {
  t: number;
  v: number;
}

/** Parameter id → [time, value] pairs on the output timeline. */
export type KeyTracks = Partial<Record<string, [number, number][]>>;

export const DEFAULT_EXPORT_FPS = 25;
export const THIN_TOLERANCE = 1e-5;
export const RAMP_POINTS = 65;

const round4 = (t: number) => Math.round(t * 1e4) / 1e4;
const rateOr25 = (fps: number) => (fps > 0 ? fps : DEFAULT_EXPORT_FPS);
const asNumber = (v: unknown) => (typeof v === "number" ? v : 0);

/** Points sorted by time, one per rounded time (the later wins). */
function collapse(points: TrackPoint[]): TrackPoint[] {
  const byTime = new Map<number, number>();
  for (const p of points) byTime.set(p.t, p.v);
  return [...byTime].map(([t, v]) => ({ t, v })).sort((a, b) => a.t - b.t);
}

function animated(clip: TimelineClip, param: string): boolean {
  return paramKeys(clip, param) !== undefined || paramModifier(clip, param) !== undefined;
}

/** The parameter sampled once per frame over from..to and thinned; nothing when it is not animated. */
export function sampleParam(clip: TimelineClip, param: string, fps: number, from: number, to: number): TrackPoint[] | undefined {
  if (!animated(clip, param)) return undefined;
  return thinTrack(collapse(frameTimes(fps, from, to).map((t) => ({ t: round4(t), v: asNumber(paramValue(clip, param, t)) }))));
}

/** Keeps the first and last points and every inner one that the straight line past it would miss. */
export function thinTrack(points: readonly TrackPoint[]): TrackPoint[] {
  if (points.length < 3) return [...points];
  const out = [points[0]!];
  for (let i = 1; i < points.length - 1; i++) {
    const a = out[out.length - 1]!;
    const p = points[i]!;
    const b = points[i + 1]!;
    const span = b.t - a.t;
    const line = span === 0 ? p.v : a.v + ((b.v - a.v) * (p.t - a.t)) / span;
    if (Math.abs(p.v - line) > THIN_TOLERANCE) out.push(p);
  }
  out.push(points[points.length - 1]!);
  return out;
}

const pairs = (points: readonly TrackPoint[]): [number, number][] => points.map((p) => [p.t, p.v]);

/** Tracks of every animated built-in parameter but Time Remap; nothing when none is animated. */
export function clipKeyTracks(clip: TimelineClip, fps: number, from: number, to: number): KeyTracks | undefined {
  const tracks: KeyTracks = {};
  for (const { id } of BUILTIN_PARAMS) {
    if (id === "remap") continue;
    const points = sampleParam(clip, id, fps, from, to);
    if (points && points.length > 0) tracks[id] = pairs(points);
  }
  const ownScaleY = typeof clip.scaleY === "number" && Number.isFinite(clip.scaleY);
  if (tracks.scale && !tracks.scaleY && !ownScaleY) tracks.scaleY = tracks.scale.map(([t, v]) => [t, v]);
  return Object.keys(tracks).length > 0 ? tracks : undefined;
}

/** Folds a clip's anchor offset into its position, for an export that places clips by position only. */
export function bakeAnchorIntoPosition(
  clip: TimelineClip,
  comp: Composition | undefined,
  tracks: KeyTracks | undefined,
  from: number,
  to: number,
  fps: number,
): { x: number; y: number; kf: KeyTracks | undefined } | undefined {
  const start = clip.at;
  const anchorMoves = animated(clip, "ax") || animated(clip, "ay");
  const [dx0, dy0] = anchorOffset(clipAt(clip, start), comp, start);
  const shapeMoves = ["rot", "scale", "scaleY"].some((p) => paramKeys(clip, p) !== undefined);
  const [ax, ay] = anchorVector(clipAt(clip, start), comp, start);
  if (!anchorMoves && ax === 0 && ay === 0) return undefined;
  const x = asNumber(clip.x ?? 0);
  const y = asNumber(clip.y ?? 0);
  if (!shapeMoves && !anchorMoves) {
    const kf: KeyTracks = { ...(tracks ?? {}) };
    if (kf.x) kf.x = kf.x.map(([t, v]) => [t, v + dx0]);
    if (kf.y) kf.y = kf.y.map(([t, v]) => [t, v + dy0]);
    return { x: x + dx0, y: y + dy0, kf };
  }
  const xs: TrackPoint[] = [];
  const ys: TrackPoint[] = [];
  for (const t of frameTimes(fps, from, to)) {
    const [dx, dy] = anchorOffset(clipAt(clip, t), comp, t);
    xs.push({ t: round4(t), v: asNumber(paramValue(clip, "x", t)) + dx });
    ys.push({ t: round4(t), v: asNumber(paramValue(clip, "y", t)) + dy });
  }
  return { x, y, kf: { ...(tracks ?? {}), x: pairs(thinTrack(collapse(xs))), y: pairs(thinTrack(collapse(ys))) } };
}

/** 65 time-map points [source offset, timeline offset] of a speed animation; nothing without one. */
export function rampPoints(clip: TimelineClip): [number, number][] | undefined {
  if (!animated(clip, "speed")) return undefined;
  const L = clip.out - clip.in;
  if (L <= 1e-6) return undefined;
  const out: [number, number][] = [];
  for (let j = 0; j < RAMP_POINTS; j++) {
    const u = clip.in + (L * j) / (RAMP_POINTS - 1);
    out.push([u - clip.in, timelineTime(clip, u) - clip.at]);
  }
  return out;
}

export type RemapSegment = [from: number, to: number, srcFrom: number, srcTo: number];

function remapAt(clip: TimelineClip, t: number): number {
  const v = paramValue(clip, "remap", t);
  return typeof v === "number" && Number.isFinite(v) ? Math.max(0, v) : clip.in;
}

const direction = (d: number) => (Math.abs(d) < 1e-9 ? 0 : Math.sign(d));

/** Segments of a Time Remap animation, straight within a quarter of a source frame; nothing without remap keys. */
export function remapSegments(clip: TimelineClip, fps: number, sourceFps: number): RemapSegment[] | undefined {
  if (!paramKeys(clip, "remap")) return undefined;
  const r = rateOr25(fps);
  const D = clipLength(clip);
  const n = Math.max(1, Math.round(D * r));
  const s: number[] = [];
  const c: number[] = [];
  for (let i = 0; i <= n; i++) {
    s.push(Math.min(D, i / r));
    c.push(remapAt(clip, clip.at + s[i]!));
  }
  const tol = 0.25 / (sourceFps > 0 ? sourceFps : r);
  const straight = (i: number, j: number) => {
    for (let k = i + 1; k < j; k++) {
      const line = s[j] === s[i] ? c[i]! : c[i]! + ((c[j]! - c[i]!) * (s[k]! - s[i]!)) / (s[j]! - s[i]!);
      if (Math.abs(c[k]! - line) > tol) return false;
    }
    return true;
  };
  const out: RemapSegment[] = [];
  for (let i = 0; i < n; ) {
    const dir = direction(c[i + 1]! - c[i]!);
    let j = i + 1;
    while (j < n && direction(c[j + 1]! - c[j]!) === dir && straight(i, j + 1)) j++;
    out.push([s[i]!, s[j]!, c[i]!, dir === 0 ? c[i]! : c[j]!]);
    i = j;
  }
  return out;
}

/** The source stretch the segments show, widened by two source frames each side. */
export function remapSpan(segments: readonly RemapSegment[], sourceFps: number): { in: number; out: number } {
  const frame = 1 / rateOr25(sourceFps);
  let lo = Infinity;
  let hi = -Infinity;
  for (const [, , a, b] of segments) {
    lo = Math.min(lo, a, b);
    hi = Math.max(hi, a, b);
  }
  return { in: Math.max(0, lo - 2 * frame), out: Math.max(0, hi + 2 * frame) };
}

// ---- motion blur -----------------------------------------------------------------

export const MOTION_BLUR_SUBFRAMES = 8;

/** Sub-frame offsets after a frame's time, from the composition's shutter. */
export function shutterOffsets(comp: Composition, n: number): number[] {
  const angle = Math.min(720, Math.max(0, comp.shutterAngle ?? 180));
  const phase = Math.min(360, Math.max(-360, comp.shutterPhase ?? -90));
  const T = 1 / compRate(comp);
  const out: number[] = [];
  for (let k = 1; k <= n; k++) out.push((phase / 360) * T + (angle / 360) * T * ((k - 0.5) / n));
  return out;
}

/** The frames of the clip's span, on the export's frame grid (its start and end included). */
function spanFrames(comp: Composition, clip: TimelineClip): number[] {
  return frameTimes(compRate(comp), clip.at, clipEnd(clip));
}

/** The clip itself, or n sub-frame copies that average into its motion blur. */
export function motionBlurCopies(comp: Composition, clip: TimelineClip, n = MOTION_BLUR_SUBFRAMES): TimelineClip[] {
  const angle = Math.min(720, Math.max(0, comp.shutterAngle ?? 180));
  if (!comp.mblur || !clip.mblur || angle <= 0 || n < 1) return [clip];
  const offsets = shutterOffsets(comp, n);
  const frames = spanFrames(comp, clip);
  const moves = frames.some((t) => {
    const a = worldTransform(comp, clip, t + offsets[0]!);
    const b = worldTransform(comp, clip, t + offsets[n - 1]!);
    return Math.abs(a.x - b.x) > 0.5 || Math.abs(a.y - b.y) > 0.5 || Math.abs(a.rot - b.rot) > 0.5 || Math.abs(a.scale - b.scale) > 0.005 || Math.abs(a.scaleY - b.scaleY) > 0.005;
  });
  if (!moves) return [clip];
  return offsets.map((off, i) => {
    const k = i + 1;
    const lists: Record<string, Keyframe[]> = { x: [], y: [], scale: [], scaleY: [], rot: [], opacity: [] };
    for (const t of frames) {
      const w = worldTransform(comp, clip, t + off);
      const u = sourceTime(clip, t);
      for (const p of TRANSFORM_PARAMS) lists[p]!.push(normalizeKey({ t: u, v: w[p], ki: "lin" }));
      lists.opacity!.push(normalizeKey({ t: u, v: asNumber(paramValue(clip, "opacity", t)) / k, ki: "lin" }));
    }
    let copy: TimelineClip = { ...clip, id: `${clip.id}~mb${k}`, mblur: false };
    delete copy.parentId;
    for (const [p, keys] of Object.entries(lists)) copy = { ...copy, ...setParamKeys(copy, p, sortedKeys(keys)) };
    return copy;
  });
}

/** The sub-frame times and evaluated clips of a motion-blurred clip at t, or null when it has no motion blur. */
export function motionBlurOf(comp: Composition, clip: TimelineClip, t: number, n = MOTION_BLUR_SUBFRAMES): { times: number[]; clips: TimelineClip[] } | null {
  const angle = Math.min(720, Math.max(0, comp.shutterAngle ?? 180));
  if (!comp.mblur || !clip.mblur || angle <= 0 || n < 1) return null;
  const times = shutterOffsets(comp, n).map((off) => t + off);
  return { times, clips: times.map((u) => clipAt(clip, u)) };
}

// ---- the flattening order ------------------------------------------------------------

/** One exported clip's animation, as the encoder export receives it. */
export interface FlatAnimation {
  /** The clip with expressions, parents and motion blur baked in (a blur copy has its own id). */
  clip: TimelineClip;
  /** The static position, the anchor folded in. */
  x: number;
  y: number;
  kf: KeyTracks | undefined;
  ramp: [number, number][];
  remap: RemapSegment[] | undefined;
  /** The source stretch a Time Remap shows, widened. */
  span: { in: number; out: number } | undefined;
}

export interface FlattenOptions {
  /** Motion-blur copies are wanted (the engine does not draw the blur itself). */
  motionBlur?: boolean;
  /** Extra handles of a clip for transitions, seconds. */
  handles?: (clip: TimelineClip) => { head: number; tail: number };
  /** The frame rate of a clip's source, 0 when unknown. */
  sourceFps?: (clip: TimelineClip) => number;
}

function placedByParents(comp: Composition, clip: TimelineClip): boolean {
  const src = montageSource();
  return parentChain(comp, clip).length > 0 || src.groupTransform(comp, clip, clip.at) !== undefined || src.pathOffset(comp, clip, clip.at) !== undefined;
}

/**
 * The composition's clips flattened for the encoder export, in the order the
 * steps depend on each other: expressions baked into keys, parents, groups and
 * path following baked into own transforms, motion-blur copies made, and only
 * then the tracks sampled (the anchor folded into position where no parent
 * placed the clip).
 */
export function flattenAnimation(comp: Composition, fps: number, options: FlattenOptions = {}): FlatAnimation[] {
  const baked = bakeAllExpressions(comp);
  const rate = rateOr25(fps);
  const out: FlatAnimation[] = [];
  for (const clip of baked.clips) {
    const { head, tail } = options.handles?.(clip) ?? { head: 0, tail: 0 };
    const from = Math.max(0, clip.at - head);
    const to = clipEnd(clip) + tail;
    const parented = placedByParents(baked, clip);
    const copies = options.motionBlur ? motionBlurCopies(baked, clip) : [clip];
    const blurred = copies.length > 1;
    for (const c of blurred ? copies : [parented ? bakeParentedClip(baked, clip, rate, from, to) : clip]) {
      const tracks = clipKeyTracks(c, rate, from, to);
      const anchored = parented || blurred ? undefined : bakeAnchorIntoPosition(c, baked, tracks, from, to, rate);
      const srcFps = options.sourceFps?.(c) ?? 0;
      const remap = remapSegments(c, rate, srcFps);
      out.push({
        clip: c,
        x: anchored?.x ?? asNumber(c.x ?? 0),
        y: anchored?.y ?? asNumber(c.y ?? 0),
        kf: anchored ? anchored.kf : tracks,
        ramp: rampPoints(c) ?? [],
        remap,
        span: remap ? remapSpan(remap, srcFps || rate) : undefined,
      });
    }
  }
  return out;
}
