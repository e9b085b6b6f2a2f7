// The composition made ready for flattening, each step on the result of the
// one before: expressions baked, adjustment clips turned into adjustment
// layers, group members contiguous, parents and groups baked, the work area
// cut out, nothing before 0, and motion blur multiplied into copies.
import { bakeAllExpressions } from "../params/expressions";
import { bakeParentedClip } from "../params/links/parenting";
import { motionBlurCopies } from "../params/keytracks";
import { clipEnd, clipLength, splitClip, type AdjustmentLayer, type TimelineClip, type WorkingTimeline } from "..";
import { groupsContiguous } from "../normalizer";
import { compRate, montageSource, type Composition as AnimComp } from "../composition";
import { effectsOf } from "../effects";
import { workArea } from "./spec";

const EPS = 1e-6;
const asAnim = (tl: WorkingTimeline) => tl as unknown as AnimComp;

function bakeExpressions(tl: WorkingTimeline): WorkingTimeline {
  return { ...tl, clips: bakeAllExpressions(asAnim(tl)).clips };
}

export const OPACITY_MASK = "~opacity";

/**
 * The clip's opacity as a full-frame mask intersected with its own masks, its
 * opacity keys moved onto the mask; nothing at a constant full opacity.
 */
export function opacityAsMask(c: TimelineClip, W: number, H: number): Pick<AdjustmentLayer, "masks" | "kf"> {
  const keys = c.kf?.opacity ?? [];
  const opacity = c.opacity ?? 1;
  const masks = c.masks ?? [];
  if (!keys.length && opacity >= 1) return { masks, kf: c.kf ?? null };
  const percent = (v: unknown) => (typeof v === "number" ? v * 100 : v);
  const mask = { id: OPACITY_MASK, shape: "rect", mode: "int", invert: false, name: "", feather: 0, expand: 0, opacity: opacity * 100, x: 0, y: 0, w: W, h: H, d: [], closed: true };
  const { opacity: _moved, ...rest } = c.kf ?? {};
  const kf = keys.length ? { ...rest, [`mask:${OPACITY_MASK}:opacity`]: keys.map((k) => ({ ...k, v: percent(k.v) }) as typeof k) } : c.kf ?? null;
  return { masks: [...masks, mask], kf };
}

/** An adjustment clip becomes a layer above its own track over its span. */
function adjustmentClips(tl: WorkingTimeline): WorkingTimeline {
  if (!tl.clips.some((c) => c.adjust)) return tl;
  const layers: AdjustmentLayer[] = [];
  const clips = tl.clips.map((c) => {
    if (!c.adjust) return c;
    if (!c.hidden && c.trackId)
      layers.push({ id: c.id, above: c.trackId, scope: "all", at: c.at, in: 0, out: clipLength(c), effects: effectsOf(c), color: c.color ?? null, ...opacityAsMask(c, tl.w, tl.h), kfMod: c.kfMod ?? null });
    return { ...c, hidden: true };
  });
  return { ...tl, clips, adjust: [...tl.adjust, ...layers] };
}

function bakeParents(tl: WorkingTimeline, fps: number): WorkingTimeline {
  const src = montageSource();
  const comp = asAnim(tl);
  const placed = (c: TimelineClip) => !!c.parentId || src.groupTransform(comp, c, c.at) !== undefined || src.pathOffset(comp, c, c.at) !== undefined;
  if (!tl.clips.some(placed)) return tl;
  return { ...tl, clips: tl.clips.map((c) => (placed(c) ? bakeParentedClip(comp, c, fps, c.at, clipEnd(c)) : c)) };
}

/** The part of a clip within [a, b], keeping its id; null when none. */
function within(clip: TimelineClip, a: number, b: number): TimelineClip | null {
  let c: TimelineClip = clip;
  const left = splitClip(c, a, c.id);
  if (left) c = left[1];
  const right = splitClip(c, b, c.id);
  if (right) c = right[0];
  return c.at >= a - EPS && clipEnd(c) <= b + EPS ? c : null;
}

const touching = (tl: WorkingTimeline, aId: string, bId: string) => {
  const a = tl.clips.find((c) => c.id === aId);
  const b = tl.clips.find((c) => c.id === bId);
  return !!a && !!b && a.trackId === b.trackId && Math.abs(clipEnd(a) - b.at) <= 0.001;
};

function shiftLayers(list: readonly AdjustmentLayer[], a: number, b: number): AdjustmentLayer[] {
  return list.flatMap((l) => {
    const from = Math.max(a, l.at);
    const to = Math.min(b, l.at + l.out);
    return to > from + EPS ? [{ ...l, at: Math.max(0, from - a), out: to - from }] : [];
  });
}

/** Keeps [a, b] of the composition, moved to start at 0. */
export function cutWorkArea(tl: WorkingTimeline): WorkingTimeline {
  const wa = workArea(tl);
  if (!wa) return tl.range ? { ...tl, range: null } : tl;
  const clips = tl.clips.flatMap((c) => {
    const kept = within(c, wa.a, wa.b);
    return kept ? [{ ...kept, at: Math.max(0, kept.at - wa.a) }] : [];
  });
  const out: WorkingTimeline = { ...tl, clips, durMode: "auto", range: null, adjust: shiftLayers(tl.adjust, wa.a, wa.b) };
  return { ...out, transitions: tl.transitions.filter((t) => touching(out, t.aId, t.bId)) };
}

function cutBeforeZero(tl: WorkingTimeline): WorkingTimeline {
  if (!tl.clips.some((c) => c.at < -EPS)) return tl;
  const clips = tl.clips.flatMap((c) => {
    if (c.at >= -EPS) return [c];
    const kept = within(c, 0, Infinity);
    return kept && clipEnd(kept) > EPS ? [kept] : [];
  });
  return { ...tl, clips };
}

function multiplyMotionBlur(tl: WorkingTimeline): WorkingTimeline {
  if (!tl.mblur) return tl;
  const comp = asAnim(tl);
  return { ...tl, clips: tl.clips.flatMap((c) => motionBlurCopies(comp, c)) };
}

export function prepareForExport(tl: WorkingTimeline, o: { mblurEngine?: boolean } = {}): WorkingTimeline {
  const fps = compRate(asAnim(tl));
  let out = bakeExpressions(tl);
  out = adjustmentClips(out);
  out = groupsContiguous(out);
  out = bakeParents(out, fps);
  out = cutWorkArea(out);
  out = cutBeforeZero(out);
  return o.mblurEngine ? out : multiplyMotionBlur(out);
}
