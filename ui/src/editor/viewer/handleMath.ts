// Arithmetic of the transform handles: where a clip's box sits and what each drag makes of it.
import { type FrameTargets, snapBox } from "../../montage/snapping";
import { placedBox, rotate, type Box, type Placement } from "../../montage/placement";

export { placedBox, rotate, type Box, type Placement };

export type HandleKind = "move" | "corner" | "box" | "anchor" | "rot";

export interface Gesture {
  kind: HandleKind;
  sx: -1 | 0 | 1;
  sy: -1 | 0 | 1;
  start: { x: number; y: number };
  pos: { x: number; y: number };
  /** How far the anchor moves the picture (added to pos to get the shown position). */
  shift: { x: number; y: number };
  scale: { x: number; y: number };
  rot: number;
  box: Box;
  anchor: { x: number; y: number };
  typeBox: Box | null;
  /** For "rot": the frame's centre on screen and the start angle in degrees. */
  centre?: { x: number; y: number };
  angle0?: number;
}

export const SCALE_FLOOR = 0.05;
export const TYPE_BOX_FLOOR = 8;

export const wrapDeg = (d: number): number => ((Math.round(d) % 360) + 360) % 360;

/** Pointer travel in composition pixels; corner and box drags take it in the layer's own axes. */
export function dragDelta(g: Gesture, pointer: { x: number; y: number }, kz: number): { x: number; y: number } {
  const d = { x: (pointer.x - g.start.x) / kz, y: (pointer.y - g.start.y) / kz };
  return g.kind === "corner" || g.kind === "box" ? rotate(d, -g.rot) : d;
}

export interface MoveResult {
  x: number;
  y: number;
  move: { dx: number; dy: number };
  guides: { gx: number | null; gy: number | null };
}

/** A body drag: snapped to guides, frame and other boxes, in whole pixels. */
export function moveBy(g: Gesture, d: { x: number; y: number }, placed: (pos: { x: number; y: number }) => Box, targets: FrameTargets | null, kz: number): MoveResult {
  const raw = { x: g.pos.x + d.x, y: g.pos.y + d.y };
  const snap = targets ? snapBox(placed({ x: raw.x + g.shift.x, y: raw.y + g.shift.y }), targets, kz) : { dx: 0, dy: 0, gx: null, gy: null };
  const x = Math.round(raw.x + snap.dx);
  const y = Math.round(raw.y + snap.dy);
  return { x, y, move: { dx: x - g.pos.x, dy: y - g.pos.y }, guides: { gx: snap.gx, gy: snap.gy } };
}

/** A rotation knob drag: whole degrees in 0..359, steps of 15 with Shift. */
export function rotateTo(g: Gesture, angleNow: number, shift: boolean): { rot: number; rotDelta: number } {
  let a = g.rot + (angleNow - (g.angle0 ?? 0));
  if (shift) a = Math.round(a / 15) * 15;
  const rot = wrapDeg(a);
  return { rot, rotDelta: rot - g.rot };
}

export const pointerAngle = (centre: { x: number; y: number }, p: { x: number; y: number }): number =>
  (Math.atan2(p.y - centre.y, p.x - centre.x) * 180) / Math.PI;

/** A corner or side drag; the link takes the mean factor only on corners. */
export function scaleBy(g: Gesture, d: { x: number; y: number }, link: boolean): { scale: number; scaleY: number; scaleMul: { x: number; y: number } } {
  const hw = (g.box.w * g.scale.x) / 2;
  const hh = (g.box.h * g.scale.y) / 2;
  let fx = g.sx ? (hw + d.x * g.sx) / hw : 1;
  let fy = g.sy ? (hh + d.y * g.sy) / hh : 1;
  if (link && g.sx && g.sy) fx = fy = (fx + fy) / 2;
  const scale = Math.max(SCALE_FLOOR, g.scale.x * fx);
  const scaleY = Math.max(SCALE_FLOOR, g.scale.y * fy);
  return { scale, scaleY, scaleMul: { x: scale / g.scale.x, y: scaleY / g.scale.y } };
}

/** A drag on a fixed type box: the dragged edges move, the others stay, never below 8 px. */
export function typeBoxBy(g: Gesture, d: { x: number; y: number }): Box {
  const b = g.typeBox ?? g.box;
  const dx = d.x / g.scale.x;
  const dy = d.y / g.scale.y;
  const axis = (pos: number, size: number, sign: number, dd: number): [number, number] => {
    if (sign < 0) {
      const s = Math.max(TYPE_BOX_FLOOR, size - dd);
      return [pos + size - s, s];
    }
    if (sign > 0) return [pos, Math.max(TYPE_BOX_FLOOR, size + dd)];
    return [pos, size];
  };
  const [x, w] = axis(b.x, b.w, g.sx, dx);
  const [y, h] = axis(b.y, b.h, g.sy, dy);
  return { x: Math.round(x), y: Math.round(y), w: Math.round(w), h: Math.round(h) };
}

/** An anchor drag: the new anchor, in whole pixels. */
export function anchorBy(g: Gesture, d: { x: number; y: number }, comp: boolean): { x: number; y: number } {
  const r = rotate(d, -g.rot);
  const v = comp ? { x: r.x / g.scale.x, y: r.y / g.scale.y } : r;
  return { x: Math.round(g.anchor.x + v.x), y: Math.round(g.anchor.y + v.y) };
}

/** Whether a pointer press starts a gesture. */
export const startsGesture = (e: { button: number; ctrlKey: boolean; metaKey: boolean }, typing: boolean): boolean =>
  e.button === 0 && !e.ctrlKey && !e.metaKey && !typing;

export interface GestureInfo {
  live: boolean;
  move?: { dx: number; dy: number };
  scaleMul?: { x: number; y: number };
  rotDelta?: number;
}

/** A parent frame: the combined transform of a clip's parents and group at the playhead. */
export interface ParentFrame {
  rot: number;
  scale: number;
  scaleY: number;
  flipX: boolean;
  flipY: boolean;
}

export const NO_PARENT: Readonly<ParentFrame> = { rot: 0, scale: 1, scaleY: 1, flipX: false, flipY: false };

/** The gesture seen from inside a clip's parent frame. */
export function intoParent(info: GestureInfo, f: ParentFrame): GestureInfo {
  const out: GestureInfo = { ...info };
  if (info.move) {
    const r = rotate({ x: info.move.dx, y: info.move.dy }, -f.rot);
    out.move = { dx: (r.x / (f.scale || 1)) * (f.flipX ? -1 : 1), dy: (r.y / (f.scaleY || 1)) * (f.flipY ? -1 : 1) };
  }
  if (info.rotDelta !== undefined && f.flipX !== f.flipY) out.rotDelta = -info.rotDelta;
  return out;
}

export interface Recorded {
  x: number;
  y: number;
  scale: number;
  /** Absent when the clip has no own vertical scale. */
  scaleY?: number;
  rot: number;
}

/** One carried-over change applied to a clip's values recorded at the gesture's start. */
export function carryOver(rec: Recorded, info: GestureInfo): Partial<Recorded> {
  const out: Partial<Recorded> = {};
  if (info.move) (out.x = Math.round(rec.x + info.move.dx)), (out.y = Math.round(rec.y + info.move.dy));
  if (info.scaleMul) {
    out.scale = Math.max(SCALE_FLOOR, rec.scale * info.scaleMul.x);
    const sy = Math.max(SCALE_FLOOR, (rec.scaleY ?? rec.scale) * info.scaleMul.y);
    if (rec.scaleY !== undefined || sy !== out.scale) out.scaleY = sy;
  }
  if (info.rotDelta !== undefined) out.rot = wrapDeg(rec.rot + info.rotDelta);
  return out;
}

/** A change carries over when it moves, scales or turns and more than the dragged clip is involved. */
export const carries = (info: GestureInfo, othersSelected: boolean, draggedHasParent: boolean): boolean =>
  (info.move !== undefined || info.scaleMul !== undefined || info.rotDelta !== undefined) && (othersSelected || draggedHasParent);
