// The stage's view of the frame: the frame fitted into the stage and then
// zoomed and panned. The wheel zooms by 1.15 a notch about the pointer.
import { normalizeWheel, wheelZoomStrength, type WheelLike } from "../../core/wheel";

export const ZOOM_MIN = 0.2;
export const ZOOM_MAX = 16;
export const ZOOM_STEP = 1.15;
export const RULER_ROOM = 20;
/** What a page of the wheel counts for. */
export const WHEEL_PAGE = 400;
export const DEFAULT_FRAME = { w: 1920, h: 1080 } as const;

export interface StageView {
  z: number;
  /** Offset of the frame's centre from the stage's, in screen pixels. */
  x: number;
  y: number;
}

export const FIT_VIEW: Readonly<StageView> = { z: 1, x: 0, y: 0 };

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** The frame's size, the 1920 × 1080 default where it is not known. */
export const frameSize = (v: { w?: number; h?: number } | null | undefined): { w: number; h: number } =>
  v && v.w && v.h && v.w > 0 && v.h > 0 ? { w: v.w, h: v.h } : { ...DEFAULT_FRAME };

/** Screen pixels per frame pixel when fitted into the stage (less the rulers' room when shown). */
export function fitScale(stage: { w: number; h: number }, frame: { w: number; h: number }, rulers: boolean): number {
  const room = rulers ? RULER_ROOM : 0;
  const w = stage.w - room;
  const h = stage.h - room;
  if (w <= 0 || h <= 0) return 0;
  return Math.min(w / frame.w, h / frame.h);
}

/** The view zoomed by `factor` about a point given from the stage's centre: the point stays put. */
export function zoomAbout(v: StageView, factor: number, at: { x: number; y: number }): StageView {
  const z = clamp(v.z * factor, ZOOM_MIN, ZOOM_MAX);
  const f = z / v.z;
  return { z, x: at.x - (at.x - v.x) * f, y: at.y - (at.y - v.y) * f };
}

/** A wheel event: a horizontal one pans, a vertical one zooms about the point. */
export function wheelView(v: StageView, e: WheelLike, at: { x: number; y: number }): StageView {
  const { dx, dy } = normalizeWheel(e, WHEEL_PAGE);
  if (Math.abs(dx) > Math.abs(dy) || (e.shiftKey && dy !== 0 && dx === 0)) {
    const d = Math.abs(dx) > Math.abs(dy) ? dx : dy;
    return { ...v, x: v.x - d };
  }
  if (dy === 0) return v;
  const notches = wheelZoomStrength(e);
  return zoomAbout(v, ZOOM_STEP ** (dy < 0 ? notches : -notches), at);
}

/** The frame's box on the stage, in stage pixels. */
export function frameBox(stage: { w: number; h: number }, frame: { w: number; h: number }, rulers: boolean, v: StageView) {
  const room = rulers ? RULER_ROOM : 0;
  const k = fitScale(stage, frame, rulers) * v.z;
  const w = frame.w * k;
  const h = frame.h * k;
  const cx = room + (stage.w - room) / 2 + v.x;
  const cy = room + (stage.h - room) / 2 + v.y;
  return { k, left: cx - w / 2, top: cy - h / 2, width: w, height: h };
}

/** A stage point as a fraction of the frame. */
export const toFrame = (box: { left: number; top: number; width: number; height: number }, x: number, y: number): [number, number] => [
  box.width > 0 ? (x - box.left) / box.width : 0,
  box.height > 0 ? (y - box.top) / box.height : 0,
];
