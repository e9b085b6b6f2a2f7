// Record builders for the viewer's drawing tools of the "+ Добавить" menu.
// The viewer gives them their gestures; here a point or a dragged box in
// composition pixels becomes the new layer's fields or the mask patch.
import type { TimelineClip } from "../clip";
import { generatorDef } from "./generators";

export { addBoxMask, addPathMask, closePathMask } from "./masks";

type Frame = { w: number; h: number; fps: number };
export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The text tool: a title whose centre lies at the clicked point. */
export function titleAt(point: { x: number; y: number }, time: number, frame: Frame): Partial<TimelineClip> {
  const d = generatorDef("text")!;
  return { ...d.makeClip(d.defaults, time, frame), x: Math.round(point.x - frame.w / 2), y: Math.round(point.y - frame.h / 2) };
}

/** The rectangle and ellipse tools: a shape layer filling the dragged box. */
export function shapeFromBox(kind: "rect" | "ellipse", box: Box, time: number, frame: Frame): Partial<TimelineClip> | undefined {
  const w = Math.abs(box.w);
  const h = Math.abs(box.h);
  if (w < 1 || h < 1) return undefined;
  const x = Math.min(box.x, box.x + box.w);
  const y = Math.min(box.y, box.y + box.h);
  const d = generatorDef("shape")!;
  const made = d.makeClip(d.defaults, time, frame);
  return { ...made, gen: { ...made.gen, kind, w: Math.round(w), h: Math.round(h) }, x: Math.round(x + w / 2 - frame.w / 2), y: Math.round(y + h / 2 - frame.h / 2) };
}
