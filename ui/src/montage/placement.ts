// Where a clip sits in the frame: its box placed by position, scale and
// rotation, and the clip as it shows at a time with its parents and group.
// The viewer draws with these and the editor's handles drag them.
import { clipAt } from "./params/clipparams";
import { clipWithParents, composeTransform, transformOf } from "./params/links/parenting";
import { montageSource } from "./composition";
import type { TimelineClip, Composition } from "./types";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Placement {
  x: number;
  y: number;
  scale: number;
  scaleY: number;
  rot: number;
}

const rad = (deg: number) => (deg * Math.PI) / 180;
export const rotate = (v: { x: number; y: number }, deg: number) => {
  const c = Math.cos(rad(deg));
  const s = Math.sin(rad(deg));
  return { x: v.x * c - v.y * s, y: v.x * s + v.y * c };
};

/** The placed box in composition pixels (its rotation is drawn about its centre). */
export function placedBox(box: Box, p: Placement, W: number, H: number): Box {
  const off = rotate({ x: (box.x + box.w / 2 - W / 2) * p.scale, y: (box.y + box.h / 2 - H / 2) * p.scaleY }, p.rot);
  const w = box.w * p.scale;
  const h = box.h * p.scaleY;
  return { x: W / 2 + off.x - w / 2 + p.x, y: H / 2 + off.y - h / 2 + p.y, w, h };
}

/** A clip evaluated at a time where it shows: anchor, parents and (where the montage source does not give it) its group's transform. */
export function shownClip(comp: Composition, clip: TimelineClip, t: number): TimelineClip {
  const c = clipWithParents(comp, clip, t);
  const g = clip.groupId ? comp.groups?.find((x) => x.id === clip.groupId) : undefined;
  if (!g || montageSource().groupTransform(comp, clip, t)) return c;
  const own = clipAt({ id: g.id, at: 0, in: 0, out: 0, x: g.x, y: g.y, scale: g.scale, scaleY: g.scaleY, rot: g.rot, kf: g.kf } as TimelineClip, t);
  const tr = composeTransform(transformOf(c), transformOf(own));
  return { ...c, x: tr.x, y: tr.y, scale: tr.scale, scaleY: tr.scaleY, rot: tr.rot, flipH: tr.flipH, flipV: tr.flipV };
}
