// The viewer's drawing tools: which tool the keys and "+ Добавить" choose, the
// mapping between composition pixels and a layer's own pixels, and what a
// finished gesture (a click, a dragged box, the pen's clicks) adds.
import { uid } from "../../core/model/uid";
import { addBoxMask, addPathMask, shapeFromBox, titleAt, type Box } from "../../montage/effects/tools";
import { contentBox } from "../../media/viewer/LegacyFrame";
import { addTrack, normalizeClip, type OpResult, type WorkingTimeline } from "../../montage";
import { clipEnd } from "../../montage/cliptime";
import type { Composition, TimelineClip } from "../../montage/types";
import { shownClip } from "./groupFrame";
import { placedBox, rotate } from "./handleMath";
import { clipsIn } from "../../montage/idSet";

export type DrawTool = "text" | "rect" | "ellipse" | "maskRect" | "maskEllipse" | "pen";

/** What each tool key does from the tool now chosen: a family key steps through its tools. */
export function nextTool(now: DrawTool | null, action: string): DrawTool | null | undefined {
  switch (action) {
    case "edit.text":
      return "text";
    case "edit.shapes":
      return now === "rect" ? "ellipse" : "rect";
    case "edit.masks":
      return now === "maskRect" ? "maskEllipse" : "maskRect";
    case "edit.pen":
      return "pen";
    default:
      return undefined;
  }
}

export const TOOL_ACTIONS = ["edit.text", "edit.shapes", "edit.masks", "edit.pen"] as const;

/** Mask tools draw on a layer; the others make one. */
export const drawsOnLayer = (tool: DrawTool): boolean => tool === "maskRect" || tool === "maskEllipse" || tool === "pen";

type Pt = { x: number; y: number };

/** The layer's own frame at a time: its content box and where that box sits in the composition (anchor, parents and group applied). */
export function layerFrame(comp: Composition, clip: TimelineClip, t: number) {
  const W = comp.w;
  const H = comp.h;
  const c = shownClip(comp, clip, t);
  const box = contentBox(c, W, H);
  const scale = c.scale ?? 1;
  const place = { x: c.x ?? 0, y: c.y ?? 0, scale, scaleY: c.scaleY ?? scale, rot: c.rot ?? 0 };
  return { box, place, placed: placedBox(box, place, W, H), flipH: c.flipH === true, flipV: c.flipV === true };
}

type Frame = ReturnType<typeof layerFrame>;

/** A composition point in the layer's pixels (0..box width, 0..box height). */
export function toLayer(f: Frame, p: Pt): Pt {
  const c = { x: f.placed.x + f.placed.w / 2, y: f.placed.y + f.placed.h / 2 };
  const v = rotate({ x: p.x - c.x, y: p.y - c.y }, -f.place.rot);
  let x = v.x / (f.place.scale || 1);
  let y = v.y / (f.place.scaleY || 1);
  if (f.flipH) x = -x;
  if (f.flipV) y = -y;
  return { x: x + f.box.w / 2, y: y + f.box.h / 2 };
}

/** A layer point in composition pixels. */
export function fromLayer(f: Frame, p: Pt): Pt {
  let x = p.x - f.box.w / 2;
  let y = p.y - f.box.h / 2;
  if (f.flipH) x = -x;
  if (f.flipV) y = -y;
  const v = rotate({ x: x * f.place.scale, y: y * f.place.scaleY }, f.place.rot);
  return { x: f.placed.x + f.placed.w / 2 + v.x, y: f.placed.y + f.placed.h / 2 + v.y };
}

/** A dragged box given by two layer points, as the mask tools take it. */
const boxOf = (a: Pt, b: Pt): Box => ({ x: a.x, y: a.y, w: b.x - a.x, h: b.y - a.y });

const shownVideo = (tl: WorkingTimeline, c: TimelineClip, t: number) =>
  t >= c.at && t < clipEnd(c) && tl.tracks.some((k) => k.id === c.trackId && k.kind === "video");

const inside = (f: Frame, p: Pt) => {
  const q = toLayer(f, p);
  return q.x >= 0 && q.y >= 0 && q.x <= f.box.w && q.y <= f.box.h;
};

/** The layer a mask tool draws on: the first selected layer shown at the time, else the topmost one under the gesture's start. */
export function maskTarget(tl: WorkingTimeline, selection: readonly string[], t: number, at: Pt): TimelineClip | null {
  const selected = clipsIn(tl.clips, selection).find((c) => shownVideo(tl, c, t));
  if (selected) return selected;
  const order = tl.tracks.filter((k) => k.kind === "video").map((k) => k.id);
  const under = tl.clips.filter((c) => shownVideo(tl, c, t) && c.gen?.type !== "null" && c.gen?.type !== "ctrl" && inside(layerFrame(tl, c, t), at));
  return under.sort((a, b) => order.indexOf(b.trackId ?? "") - order.indexOf(a.trackId ?? ""))[0] ?? null;
}

/** A new layer laid on the top video track when it is free over the layer's span, else on a new track above. */
export function placeDrawn(tl: WorkingTimeline, fields: Partial<TimelineClip>): OpResult & { ids: string[] } {
  const at = fields.at ?? 0;
  const end = at + Math.max(0, (fields.out ?? 0) - (fields.in ?? 0)) / Math.max(1e-6, Math.abs(fields.speed ?? 1));
  const videos = tl.tracks.filter((k) => k.kind === "video");
  const top = videos[videos.length - 1];
  const free = top && !top.locked && !tl.clips.some((c) => c.trackId === top.id && c.at < end && clipEnd(c) > at);
  let next = tl;
  let trackId = top?.id;
  if (!free) {
    next = addTrack(tl, "video").tl;
    const made = next.tracks.filter((k) => k.kind === "video");
    trackId = made[made.length - 1]!.id;
  }
  const clip = normalizeClip({ ...fields, id: uid(), trackId });
  return { tl: { ...next, clips: [...next.clips, clip] }, ids: [clip.id] };
}

export type DrawGesture = { kind: "click"; at: Pt } | { kind: "box"; from: Pt; to: Pt } | { kind: "path"; points: Pt[]; closed: boolean };

/** The edit a finished gesture makes, in composition pixels; nothing when the gesture makes nothing. */
export function drawEdit(tool: DrawTool, g: DrawGesture, tl: WorkingTimeline, selection: readonly string[], t: number): (OpResult & { ids: string[] }) | null {
  const frame = { w: tl.w, h: tl.h, fps: tl.fps };
  if (tool === "text") return g.kind === "click" ? placeDrawn(tl, titleAt(g.at, t, frame)) : null;
  if (tool === "rect" || tool === "ellipse") {
    if (g.kind !== "box") return null;
    const fields = shapeFromBox(tool, boxOf(g.from, g.to), t, frame);
    return fields ? placeDrawn(tl, fields) : null;
  }
  const target = maskTarget(tl, selection, t, g.kind === "box" ? g.from : g.kind === "path" ? (g.points[0] ?? { x: -1, y: -1 }) : g.at);
  if (!target) return null;
  const f = layerFrame(tl, target, t);
  let patch;
  if (tool === "pen") {
    if (g.kind !== "path") return null;
    patch = addPathMask(target, g.points.map((p) => toLayer(f, p)).map((p) => [Math.round(p.x), Math.round(p.y)] as [number, number]), g.closed);
  } else {
    if (g.kind !== "box") return null;
    const a = toLayer(f, g.from);
    const b = toLayer(f, g.to);
    if (Math.abs(b.x - a.x) < 1 || Math.abs(b.y - a.y) < 1) return null;
    patch = addBoxMask(target, tool === "maskRect" ? "rect" : "ellipse", boxOf(a, b));
  }
  if (!patch) return null;
  return { tl: { ...tl, clips: tl.clips.map((c) => (c.id === target.id ? { ...c, ...patch } : c)) }, ids: [target.id] };
}

/** The pen closes its path when a click lands this close (screen pixels) to its first point. */
export const CLOSE_PX = 8;
export const closesPath = (points: readonly Pt[], p: Pt, k: number): boolean =>
  points.length >= 3 && Math.hypot(points[0]!.x - p.x, points[0]!.y - p.y) * k <= CLOSE_PX;
