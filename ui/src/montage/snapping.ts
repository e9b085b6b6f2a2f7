// Snapping in time (timeline drags, scrubbing, the hover line, keyframe
// drags) and in pixels (layer boxes and guides in the viewer). Both use 7
// screen pixels in the unit of the view. Drags snap strictly below it;
// scrubbing, the hover line and the viewer snap at it too.
import type { TimelineClip } from "./clip";
import { clipEnd, frameRound, timelineTime } from "./cliptime";
import type { Composition, Guide } from "./types";

export const SNAP_PX = 7;

export type TimeTargetFrom = "start" | "playhead" | "clip" | "adjust" | "marker";

export interface TimeTarget {
  v: number;
  from: TimeTargetFrom;
  trackId?: string;
}

export interface TimeSnap {
  /** What to add to every dragged time. */
  shift: number;
  /** Where the snap line is drawn. */
  target: TimeTarget;
}

/** 7 pixels in seconds at a zoom in pixels per second. */
export const timeThreshold = (zoom: number): number => SNAP_PX / zoom;

/** The closest candidate–target pair strictly within the threshold; the first pair wins ties. */
export function snapTimes(candidates: readonly number[], targets: readonly TimeTarget[], zoom: number): TimeSnap | null {
  const limit = timeThreshold(zoom);
  let best: TimeSnap | null = null;
  let bestD = limit;
  for (const c of candidates)
    for (const target of targets) {
      const d = Math.abs(target.v - c);
      if (d < bestD) (bestD = d), (best = { shift: target.v - c, target });
    }
  return best;
}

export interface TargetOptions {
  playhead: number;
  /** Dragged clips (and, for ripple and roll, the clips touching the dragged edges). */
  exclude?: ReadonlySet<string>;
  excludeAdjust?: ReadonlySet<string>;
}

/** 0, the playhead, clip edges, adjustment-layer edges and markers, in that order. With snapping off: none. */
export function dragTargets(tl: Pick<Composition, "snap" | "clips" | "adjust" | "markers">, opts: TargetOptions): TimeTarget[] {
  if (tl.snap === false) return [];
  const out: TimeTarget[] = [{ v: 0, from: "start" }, { v: opts.playhead, from: "playhead" }];
  for (const c of tl.clips) {
    if (opts.exclude?.has(c.id)) continue;
    out.push({ v: c.at, from: "clip", trackId: c.trackId! }, { v: clipEnd(c), from: "clip", trackId: c.trackId! });
  }
  for (const a of tl.adjust) if (!opts.excludeAdjust?.has(a.id)) out.push({ v: a.at, from: "adjust" }, { v: a.at + a.out, from: "adjust" });
  for (const m of tl.markers) out.push({ v: m.t, from: "marker" });
  return out;
}

/** The nearest of the times within the threshold (at it included), else the pointer time on the frame grid. */
export function snapScrub(t: number, times: readonly number[], zoom: number, fps: number): number {
  const limit = timeThreshold(zoom);
  let best: number | null = null;
  let bestD = Infinity;
  for (const v of times) {
    const d = Math.abs(v - t);
    if (d <= limit && d < bestD) (bestD = d), (best = v);
  }
  return best ?? frameRound(t, fps);
}

/** Times a scrub snaps to: markers, clip edges and the key times of the given clips. */
export function scrubTimes(tl: Pick<Composition, "snap" | "clips" | "markers">, keyClips: readonly TimelineClip[]): number[] {
  if (tl.snap === false) return [];
  const out = tl.markers.map((m) => m.t);
  for (const c of tl.clips) out.push(c.at, clipEnd(c));
  for (const c of keyClips) for (const keys of Object.values(c.kf ?? {})) for (const k of keys) out.push(timelineTime(c, k.t));
  return out;
}

/** The hover line: snapped to the drag targets (at the threshold too), then on the frame grid. */
export function hoverTime(t: number, targets: readonly TimeTarget[], zoom: number, fps: number): { t: number; snapped: boolean } {
  const limit = timeThreshold(zoom);
  let best: number | null = null;
  let bestD = Infinity;
  for (const target of targets) {
    const d = Math.abs(target.v - t);
    if (d <= limit && d < bestD) (bestD = d), (best = target.v);
  }
  return { t: frameRound(best ?? t, fps), snapped: best !== null };
}

/** A work-area drag that leaves [0, max] after snapping is pulled back and shows no line. */
export function clampWorkArea(a: number, b: number, max: number, snap: TimeSnap | null): { a: number; b: number; line: TimeTarget | null } {
  const len = b - a;
  if (a >= 0 && b <= max) return { a, b, line: snap?.target ?? null };
  const na = Math.min(Math.max(0, a), Math.max(0, max - len));
  return { a: na, b: na + len, line: null };
}

/** Targets of a keyframe drag: playhead, the clip's edges, its other parameters' keys, markers, its layer marks. */
export function keyDragTargets(tl: Pick<Composition, "snap" | "markers">, clip: TimelineClip, param: string, playhead: number): TimeTarget[] {
  if (tl.snap === false) return [];
  const out: TimeTarget[] = [{ v: playhead, from: "playhead" }, { v: clip.at, from: "clip" }, { v: clipEnd(clip), from: "clip" }];
  for (const [key, keys] of Object.entries(clip.kf ?? {})) if (key !== param) for (const k of keys) out.push({ v: timelineTime(clip, k.t), from: "clip" });
  for (const m of tl.markers) out.push({ v: m.t, from: "marker" });
  for (const m of clip.marks ?? []) out.push({ v: timelineTime(clip, m.u), from: "clip" });
  return out;
}

// ---- Frame snapping in the viewer ------------------------------------------

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface FrameTargets {
  x: number[];
  y: number[];
}

export const frameThreshold = (zoom: number): number => SNAP_PX / Math.max(0.05, zoom);

const xs = (b: Box) => [b.x, b.x + b.w / 2, b.x + b.w];
const ys = (b: Box) => [b.y, b.y + b.h / 2, b.y + b.h];

/** Guides of each axis, 0, half and full frame, then the three positions of every other visible box. */
export function frameTargets(comp: Pick<Composition, "w" | "h" | "guides">, others: readonly Box[], withGuides = true): FrameTargets {
  const g = (axis: Guide["axis"]) => (withGuides ? comp.guides.filter((x) => x.axis === axis).map((x) => x.v) : []);
  return {
    x: [...g("x"), 0, comp.w / 2, comp.w, ...others.flatMap(xs)],
    y: [...g("y"), 0, comp.h / 2, comp.h, ...others.flatMap(ys)],
  };
}

function snapAxis(positions: number[], targets: number[], limit: number): { shift: number; at: number | null } {
  let best = { shift: 0, at: null as number | null };
  let bestD = Infinity;
  for (const p of positions)
    for (const t of targets) {
      const d = Math.abs(t - p);
      if (d <= limit && d < bestD) (bestD = d), (best = { shift: t - p, at: t });
    }
  return best;
}

/** The shift per axis and where each axis snapped (null when it did not). */
export function snapBox(box: Box, targets: FrameTargets, zoom: number): { dx: number; dy: number; gx: number | null; gy: number | null } {
  const limit = frameThreshold(zoom);
  const x = snapAxis(xs(box), targets.x, limit);
  const y = snapAxis(ys(box), targets.y, limit);
  return { dx: x.shift, dy: y.shift, gx: x.at, gy: y.at };
}

/** A dragged guide's value: snapped to the frame and the boxes, in whole pixels. */
export function snapGuide(v: number, axis: Guide["axis"], comp: Pick<Composition, "w" | "h" | "guides">, boxes: readonly Box[], zoom: number): number {
  const t = frameTargets(comp, boxes, false)[axis];
  const hit = snapAxis([v], t, frameThreshold(zoom));
  return Math.round(v + hit.shift);
}

/** Distances of a moved box to the four frame edges, rounded. */
export function edgeDistances(box: Box, comp: Pick<Composition, "w" | "h">): { left: number; top: number; right: number; bottom: number } {
  return { left: Math.round(box.x), top: Math.round(box.y), right: Math.round(comp.w - (box.x + box.w)), bottom: Math.round(comp.h - (box.y + box.h)) };
}

/** Clips a ripple or roll drag leaves out of its targets: the trimmed ones and those touching their dragged edges. */
export function trimExclusions(tl: Pick<Composition, "clips">, ids: readonly string[], edge: "left" | "right"): Set<string> {
  const out = new Set(ids);
  for (const id of ids) {
    const c = tl.clips.find((x) => x.id === id);
    if (!c) continue;
    const at = edge === "left" ? c.at : clipEnd(c);
    for (const o of tl.clips) if (o.trackId === c.trackId && Math.abs((edge === "left" ? clipEnd(o) : o.at) - at) <= 1e-6) out.add(o.id);
  }
  return out;
}
