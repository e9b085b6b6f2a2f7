// Parenting: a clip's transform relative to another clip of its
// composition. Composed when a frame is drawn, baked into keys for the
// encoder export, which knows no parents.
import type { TimelineClip } from "../../clip";
import { montageSource, type Composition, type Transform } from "../../composition";
import { clipLength, frameTimes, sourceTime } from "../cliptime";
import { clipAt, paramKeys, paramModifier, setParamKeys, type ClipPatch } from "../clipparams";
import { normalizeKey, type Keyframe } from "../keyframes";
import { staticValue } from "../params";

const MAX_CHAIN = 64;
export const TRANSFORM_PARAMS = ["x", "y", "scale", "scaleY", "rot"] as const;

function byId(comp: Composition, id: string | null | undefined): TimelineClip | undefined {
  return id ? comp.clips.find((c) => c.id === id) : undefined;
}

/** The clip's ancestors, nearest first: at most 64, stopping at one already visited. */
export function parentChain(comp: Composition, clip: TimelineClip): TimelineClip[] {
  const out: TimelineClip[] = [];
  const seen = new Set([clip.id]);
  for (let p = byId(comp, clip.parentId); p && out.length < MAX_CHAIN && !seen.has(p.id); p = byId(comp, p.parentId)) {
    seen.add(p.id);
    out.push(p);
  }
  return out;
}

/** False when the parent is the child or when the child is among the parent's own ancestors. */
export function canParent(comp: Composition, childId: string, parentId: string): boolean {
  if (childId === parentId) return false;
  let cur = byId(comp, parentId);
  for (let i = 0; cur && i < MAX_CHAIN; i++, cur = byId(comp, cur.parentId)) if (cur.id === childId) return false;
  return true;
}

const num = (v: unknown, dflt: number) => (typeof v === "number" && Number.isFinite(v) ? v : dflt);

/** The transform fields of a clip as they stand (a clip already evaluated at a time). */
export function transformOf(clip: TimelineClip): Transform {
  return {
    x: num(clip.x, 0),
    y: num(clip.y, 0),
    scale: num(clip.scale, 1),
    scaleY: num(staticValue(clip, "scaleY"), 1),
    rot: num(clip.rot, 0),
    flipH: clip.flipH === true,
    flipV: clip.flipV === true,
  };
}

function rotate(x: number, y: number, deg: number): [number, number] {
  const r = (deg * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  return [x * c - y * s, x * s + y * c];
}

/** A point of the layer's own space placed by its transform. */
export function placePoint(tr: Transform, px: number, py: number): [number, number] {
  const [rx, ry] = rotate(px * tr.scale * (tr.flipH ? -1 : 1), py * tr.scaleY * (tr.flipV ? -1 : 1), tr.rot);
  return [rx + tr.x, ry + tr.y];
}

/** The inverse of `placePoint`; a zero scale gives 0 on its axis. */
export function unplacePoint(tr: Transform, px: number, py: number): [number, number] {
  const [rx, ry] = rotate(px - tr.x, py - tr.y, -tr.rot);
  const sx = tr.scale * (tr.flipH ? -1 : 1);
  const sy = tr.scaleY * (tr.flipV ? -1 : 1);
  return [sx === 0 ? 0 : rx / sx, sy === 0 ? 0 : ry / sy];
}

/** The composition with the parent set on every given video clip that may take it; their own values become relative to it. */
export function setParent(comp: Composition, clipIds: readonly string[], parentId: string | undefined): Composition {
  const ids = new Set(clipIds);
  const audio = (c: TimelineClip) => montageSource().isAudio(c);
  return {
    ...comp,
    clips: comp.clips.map((c) => {
      if (!ids.has(c.id) || audio(c)) return c;
      if (parentId === undefined) return { ...c, parentId: undefined };
      return canParent(comp, c.id, parentId) ? { ...c, parentId } : c;
    }),
  };
}

/** A drag in the viewer (move and turn) of a parented clip, in its parent's space. */
export function dragInParentSpace(comp: Composition, clip: TimelineClip, t: number, dx: number, dy: number, drot: number): { dx: number; dy: number; drot: number } {
  const parent = byId(comp, clip.parentId);
  if (!parent) return { dx, dy, drot };
  const w = worldTransform(comp, parent, t);
  const [rx, ry] = rotate(dx, dy, -w.rot);
  const sx = w.scale * (w.flipH ? -1 : 1);
  const sy = w.scaleY * (w.flipV ? -1 : 1);
  return { dx: sx === 0 ? 0 : rx / sx, dy: sy === 0 ? 0 : ry / sy, drot: w.flipH !== w.flipV ? -drot : drot };
}

/** The child's world transform under its parent. */
export function composeTransform(child: Transform, parent: Transform): Transform {
  const [x, y] = placePoint(parent, child.x, child.y);
  const oneFlip = parent.flipH !== parent.flipV;
  const both = parent.flipH && parent.flipV;
  return {
    x,
    y,
    scale: child.scale * parent.scale,
    scaleY: child.scaleY * parent.scaleY,
    rot: parent.rot + (oneFlip ? -1 : 1) * child.rot + (both ? 180 : 0),
    flipH: oneFlip && parent.flipH ? !child.flipH : child.flipH,
    flipV: oneFlip && parent.flipV ? !child.flipV : child.flipV,
  };
}

/** The anchor point measured from the frame centre: the content box's centre plus the anchor. */
export function anchorVector(clip: TimelineClip, comp: Composition | undefined, t: number): [number, number] {
  const box = montageSource().contentBox(clip, comp, t);
  return [box.left + box.width / 2 + num(clip.ax, 0), box.top + box.height / 2 + num(clip.ay, 0)];
}

/** How far the anchor moves the picture: the anchor vector less itself scaled, mirrored and rotated. */
export function anchorOffset(clip: TimelineClip, comp: Composition | undefined, t: number, tr: Transform = transformOf(clip)): [number, number] {
  const [ax, ay] = anchorVector(clip, comp, t);
  if (ax === 0 && ay === 0) return [0, 0];
  const [px, py] = rotate(ax * tr.scale * (tr.flipH ? -1 : 1), ay * tr.scaleY * (tr.flipV ? -1 : 1), tr.rot);
  return [ax - px, ay - py];
}

/** A clip's own transform at t with its anchor compensation (and its path-following offset). */
function localAt(comp: Composition, clip: TimelineClip, t: number, follow: boolean): { at: TimelineClip; tr: Transform } {
  const at = clipAt(clip, t);
  const tr = transformOf(at);
  if (follow) {
    const off = montageSource().pathOffset(comp, clip, t);
    if (off) {
      tr.x += off.x;
      tr.y += off.y;
      tr.rot += off.rot;
    }
  }
  const [dx, dy] = anchorOffset(at, comp, t, tr);
  return { at, tr: { ...tr, x: tr.x + dx, y: tr.y + dy } };
}

/** The world transform of a clip at t. */
export function worldTransform(comp: Composition, clip: TimelineClip, t: number): Transform {
  let { tr } = localAt(comp, clip, t, true);
  for (const p of parentChain(comp, clip)) tr = composeTransform(tr, localAt(comp, p, t, false).tr);
  const group = montageSource().groupTransform(comp, clip, t);
  return group ? composeTransform(tr, group) : tr;
}

function withTransform(clip: TimelineClip, tr: Transform): TimelineClip {
  return { ...clip, x: tr.x, y: tr.y, scale: tr.scale, scaleY: tr.scaleY, rot: tr.rot, flipH: tr.flipH, flipV: tr.flipV };
}

/** The clip evaluated at t, its transform composed with its ancestors and its group. */
export function clipWithParents(comp: Composition, clip: TimelineClip, t: number): TimelineClip {
  return withTransform(clipAt(clip, t), worldTransform(comp, clip, t));
}

/** The patch that removes the parent and keeps the clip where it stands at t. */
export function unparentKeepingPlace(comp: Composition, clip: TimelineClip, t: number): ClipPatch {
  const w = worldTransform(comp, clip, t);
  const rot = ((Math.round(w.rot) % 360) + 360) % 360;
  return { parentId: undefined, x: Math.round(w.x), y: Math.round(w.y), scale: w.scale, scaleY: w.scaleY, rot, flipH: w.flipH, flipV: w.flipV };
}

/** The composition with every child of a removed clip unparented in place at t. */
export function releaseChildren(comp: Composition, removed: readonly string[], t: number): Composition {
  const gone = new Set(removed);
  const clips = comp.clips.filter((c) => !gone.has(c.id));
  return {
    ...comp,
    clips: clips.map((c) => (c.parentId && gone.has(c.parentId) ? { ...c, ...unparentKeepingPlace(comp, c, t) } : c)),
  };
}

function movesTransform(clip: TimelineClip): boolean {
  return TRANSFORM_PARAMS.some((p) => paramKeys(clip, p) !== undefined || paramModifier(clip, p)?.on === true);
}

/** The clip with its parents, group and path-following baked into its own transform, for the encoder export. */
export function bakeParentedClip(comp: Composition, clip: TimelineClip, fps: number, from?: number, to?: number): TimelineClip {
  const src = montageSource();
  const chain = parentChain(comp, clip);
  const start = clip.at;
  const group = src.groupTransform(comp, clip, start);
  const follows = src.pathOffset(comp, clip, start) !== undefined;
  if (chain.length === 0 && !group && !follows) return clip;
  const out: TimelineClip = { ...clip };
  delete out.parentId;
  if (!group && !follows && ![clip, ...chain].some(movesTransform)) return withTransform(out, worldTransform(comp, clip, start));
  const h = 1 / Math.max(1, fps);
  const l = Math.max(0, from ?? start);
  const end = Math.max(l + h, to ?? start + 1);
  const lists: Record<string, Keyframe[]> = { x: [], y: [], scale: [], scaleY: [], rot: [] };
  // On the frame grid the export samples at, so that the keys fall on its samples.
  for (const t of frameTimes(fps, l, end)) {
    const w = worldTransform(comp, clip, t);
    const u = sourceTime(clip, t);
    for (const p of TRANSFORM_PARAMS) lists[p]!.push(normalizeKey({ t: u, v: w[p], ki: "lin" }));
  }
  let baked: TimelineClip = out;
  for (const p of TRANSFORM_PARAMS) baked = { ...baked, ...setParamKeys(baked, p, sortedKeys(lists[p]!)) };
  const w0 = worldTransform(comp, clip, l);
  return { ...baked, flipH: w0.flipH, flipV: w0.flipV };
}

/** Keys sorted by time, one per time. */
export function sortedKeys(keys: Keyframe[]): Keyframe[] {
  const sorted = [...keys].sort((a, b) => a.t - b.t);
  return sorted.filter((k, i) => i === 0 || k.t > sorted[i - 1]!.t);
}

/** The clip's end on the timeline. */
export const clipEnd = (clip: TimelineClip): number => clip.at + clipLength(clip);
