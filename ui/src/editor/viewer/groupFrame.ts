// A selected group in the viewer: drawn and dragged as one layer whose box
// holds its members' boxes and whose transform is the group's own.
import { contentBox } from "../../media/viewer/LegacyFrame";
import { clipEnd } from "../../montage/cliptime";
import type { Composition, LayerGroup, TimelineClip } from "../../montage/types";
import { clipAt } from "../../montage/params/clipparams";
import { placedBox } from "./handleMath";
import { patchAt, type TransformPatch } from "./applyTransform";
import { shownClip } from "../../montage/placement";

export { shownClip };

const shown = (comp: Composition, c: TimelineClip, t: number) => t >= c.at && t < clipEnd(c) && comp.tracks.some((k) => k.id === c.trackId && k.kind === "video");

/** The group as a layer at a time: its transform and keys, its box the union of its shown members' own placed boxes; null when none shows. */
export function groupAsClip(comp: Composition, g: LayerGroup, t: number): TimelineClip | null {
  const members = comp.clips.filter((c) => c.groupId === g.id && shown(comp, c, t));
  if (members.length === 0) return null;
  const boxes = members.map((c) => {
    const v = clipAt(c, t);
    const scale = v.scale ?? 1;
    return placedBox(contentBox(v, comp.w, comp.h), { x: v.x ?? 0, y: v.y ?? 0, scale, scaleY: v.scaleY ?? scale, rot: v.rot ?? 0 }, comp.w, comp.h);
  });
  const x0 = Math.min(...boxes.map((b) => b.x));
  const y0 = Math.min(...boxes.map((b) => b.y));
  const x1 = Math.max(...boxes.map((b) => b.x + b.w));
  const y1 = Math.max(...boxes.map((b) => b.y + b.h));
  const at = Math.min(...members.map((c) => c.at));
  const end = Math.max(...members.map(clipEnd));
  const clip = { id: g.id, trackId: members[0]!.trackId, at, in: 0, out: end - at, speed: 1, x: g.x, y: g.y, scale: g.scale, scaleY: g.scaleY, rot: g.rot, kf: g.kf, gen: { box: { x: x0, y: y0, w: x1 - x0, h: y1 - y0, fit: "text" } } };
  return JSON.parse(JSON.stringify(clip)) as TimelineClip;
}

/** The composition with a transform change applied to a group at a time (keys where the group has them). */
export function patchGroup(comp: Composition, id: string, patch: TransformPatch, t: number): Composition {
  const g = comp.groups?.find((x) => x.id === id);
  const as = g && groupAsClip(comp, g, t);
  if (!g || !as) return comp;
  const { gen: _gen, ...own } = patch;
  const out = patchAt(as, own, t);
  const next: LayerGroup = { ...g };
  for (const k of ["x", "y", "scale", "scaleY", "rot", "kf"] as const) if (out[k] !== undefined) (next as unknown as Record<string, unknown>)[k] = out[k];
  return { ...comp, groups: comp.groups!.map((x) => (x.id === id ? next : x)) };
}
