// The editor's transform handler: a handle change applied at the playhead to
// the dragged clip, or carried over to every selected video clip through its
// parent frame.
import type { TimelineClip, WorkingTimeline } from "../../montage/types";
import { chainPatches, clipAt, setParamValue } from "../../montage/params/clipparams";
import { patchClip } from "../../montage/ops/clipProps";
import { type GestureInfo, type ParentFrame, type Recorded, NO_PARENT, carries, carryOver, intoParent } from "./handleMath";
import { clipsIn } from "../../montage/idSet";

export type TransformPatch = Partial<Pick<TimelineClip, "x" | "y" | "scale" | "scaleY" | "rot" | "ax" | "ay">> & { gen?: TimelineClip["gen"] };

const PARAMS = ["x", "y", "scale", "scaleY", "rot", "ax", "ay"] as const;

/** A patch written at the playhead: an animated parameter gets a key there. */
export function patchAt(clip: TimelineClip, patch: TransformPatch, t: number): Partial<TimelineClip> {
  const steps = PARAMS.filter((k) => patch[k] !== undefined).map((k) => (cur: TimelineClip) => setParamValue(cur, k, t, patch[k] as number));
  const out = chainPatches(clip, steps) as Partial<TimelineClip>;
  return patch.gen !== undefined ? { ...out, gen: patch.gen } : out;
}

/** The combined frame of a clip's parents at a time (rotation and scale multiply, flips toggle). */
export function parentFrameOf(tl: Pick<WorkingTimeline, "clips">, clip: TimelineClip, t: number): ParentFrame {
  const f = { ...NO_PARENT };
  const seen = new Set<string>();
  let id = clip.parentId ?? null;
  while (id && !seen.has(id)) {
    seen.add(id);
    const p = tl.clips.find((c) => c.id === id);
    if (!p) break;
    const v = clipAt(p, t);
    f.rot += v.rot ?? 0;
    f.scale *= v.scale ?? 1;
    f.scaleY *= v.scaleY ?? v.scale ?? 1;
    if (v.flipH) f.flipX = !f.flipX;
    if (v.flipV) f.flipY = !f.flipY;
    id = p.parentId ?? null;
  }
  return f;
}

export const recordOf = (clip: TimelineClip, t: number): Recorded => {
  const v = clipAt(clip, t);
  const rec: Recorded = { x: v.x ?? 0, y: v.y ?? 0, scale: v.scale ?? 1, rot: v.rot ?? 0 };
  if (typeof clip.scaleY === "number") rec.scaleY = v.scaleY ?? rec.scale;
  return rec;
};

export interface ApplyInput {
  tl: WorkingTimeline;
  id: string;
  patch: TransformPatch;
  info: GestureInfo;
  t: number;
  selection: readonly string[];
  /** Values of the carried clips at the gesture's first change; filled here and kept by the caller. */
  recorded: Map<string, Recorded>;
}

const onVideoTrack = (tl: WorkingTimeline, c: TimelineClip) => tl.tracks.some((k) => k.id === c.trackId && k.kind === "video");

export function applyTransform(a: ApplyInput): WorkingTimeline {
  const dragged = a.tl.clips.find((c) => c.id === a.id);
  if (!dragged) return a.tl;
  const others = clipsIn(a.tl.clips, a.selection).filter((c) => c.id !== a.id && onVideoTrack(a.tl, c));
  const hasParent = !!dragged.parentId || !!dragged.groupId;
  if (!carries(a.info, others.length > 0, hasParent)) return patchClip(a.tl, a.id, patchAt(dragged, a.patch, a.t)).tl;
  const carried = hasParent ? [dragged, ...others] : others;
  if (a.recorded.size === 0) for (const c of carried) a.recorded.set(c.id, recordOf(c, a.t));
  let tl = hasParent ? a.tl : patchClip(a.tl, a.id, patchAt(dragged, a.patch, a.t)).tl;
  for (const c of carried) {
    const rec = a.recorded.get(c.id);
    if (!rec) continue;
    const change = carryOver(rec, intoParent(a.info, parentFrameOf(tl, c, a.t)));
    const cur = tl.clips.find((x) => x.id === c.id)!;
    tl = patchClip(tl, c.id, patchAt(cur, change, a.t)).tl;
  }
  if (!a.info.live) a.recorded.clear();
  return tl;
}
