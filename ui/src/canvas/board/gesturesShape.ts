// Changing the shape of things: resizing one item, scaling a selection,
// turning, the corner radius, and the crop of pictures.
import { clamp, itemBox, num } from "../model/readers";
import type { Box, CanvasItem, Paint, PicturePaint, Point } from "../model/types";
import { coveringSize } from "../draw/paint";
import { knownAspect } from "../draw/useSrc";
import { Edit, type Gesture, type GestureHost, type Pointer } from "./gestures";
import { centreOf, HANDLE_AT, handlePoint, toLocal, turn, type Corner, type Handle } from "./handles";
import { selectionBox, showMarks } from "./gesturesMove";
import { SNAP_PX, snapEdges, type SnapMark } from "./snap";
import {
  angleFrom,
  dragRadius,
  fitToBox,
  minSize,
  radiusOf,
  resizeBox,
  resizesShape,
  scaleItems,
  selectionFactors,
  turnedRotation,
  turnItems,
  withSubtrees,
} from "./transform";

const rotOf = (item: CanvasItem): number => num(item.rot, 0);

/** Moving edges of a resized box, as board lines, for snapping (unturned boxes only). */
function movingLines(box: Box, handle: Handle): { x: number[]; y: number[] } {
  const [fx, fy] = HANDLE_AT[handle];
  return { x: fx === 0.5 ? [] : [box.x + box.w * fx], y: fy === 0.5 ? [] : [box.y + box.h * fy] };
}

/**
 * Resizing one item by a handle or its edge band. `carry`: a frame scales
 * its children with it (Ctrl, Cmd or Shift at the press).
 */
export function resizeGesture(host: GestureHost, item: CanvasItem, handle: Handle, carry: boolean, press: Pointer): Gesture {
  const edit = new Edit(host);
  const start = itemBox(item);
  const rot = rotOf(item);
  // The edge follows the pointer's movement, wherever in the band or handle it was taken.
  const at = handlePoint(start, rot, handle);
  const grab = { x: press.bx - at.x, y: press.by - at.y };
  const ui = host.ui;
  const targets = host.snapTargets(withSubtrees(edit.items, [item.id]));
  const ratioAlways = item.type === "video" || item.type === "localvideo";
  const boxFor = (q: Pointer): { box: Box; marks: SnapMark[] } => {
    const keepRatio = ratioAlways || q.shift;
    const opts = { symmetric: q.mod, keepRatio, min: minSize(item) };
    let p: Point = { x: q.bx - grab.x, y: q.by - grab.y };
    let box = resizeBox(start, rot, handle, p, opts);
    let marks: SnapMark[] = [];
    if (ui.getState().snap && !q.mod && rot === 0) {
      const r = snapEdges(movingLines(box, handle), box, targets, host.guides(), SNAP_PX / host.view().k);
      if (r.dx || r.dy) {
        p = { x: p.x + r.dx, y: p.y + r.dy };
        box = resizeBox(start, rot, handle, p, opts);
      }
      marks = r.marks;
    }
    return { box, marks };
  };
  return {
    kind: resizesShape(item) ? "resizeShape" : "resize",
    move(q) {
      const { box, marks } = boxFor(q);
      showMarks(ui, marks);
      edit.put(fitToBox(edit.items, item, box, carry));
    },
    end() {
      edit.end();
      ui.setState({ snapMarks: [], snapFade: [] });
    },
    cancel() {
      edit.cancel();
      ui.setState({ snapMarks: [], snapFade: [] });
    },
  };
}

/** Scaling several items from a handle of their common box (about the centre with Ctrl or Cmd). */
export function scaleSelGesture(host: GestureHost, handle: Handle): Gesture | null {
  const edit = new Edit(host);
  const ids = host.ui.getState().selection;
  const union = selectionBox(edit.items, ids);
  if (!union) {
    edit.cancel();
    return null;
  }
  const moving = withSubtrees(edit.items, ids);
  return {
    kind: "scaleSel",
    move(q) {
      const f = selectionFactors(union, handle, { x: q.bx, y: q.by }, q.mod);
      edit.put(scaleItems(edit.items, moving, f.px, f.py, f.sx, f.sy));
    },
    end: () => void edit.end(),
    cancel: () => edit.cancel(),
  };
}

/** Turning the single item about its centre, or several about the centre of their box. */
export function rotateGesture(host: GestureHost, p: Pointer): Gesture | null {
  const edit = new Edit(host);
  const ids = host.ui.getState().selection.filter((id) => edit.items.find((i) => i.id === id)?.locked !== true);
  const single = ids.length === 1 ? edit.items.find((i) => i.id === ids[0]) : undefined;
  const box = single && single.type !== "group" ? itemBox(single) : selectionBox(edit.items, ids);
  if (!box || ids.length === 0) {
    edit.cancel();
    return null;
  }
  const pivot = centreOf(box);
  const press = { x: p.bx, y: p.by };
  return {
    kind: "rotate",
    move(q) {
      const delta = angleFrom(pivot, press, { x: q.bx, y: q.by });
      if (single && single.type !== "group") {
        const rot = turnedRotation(rotOf(single), delta, q.shift);
        edit.put(edit.items.map((i) => (i.id === single.id ? { ...i, rot } : i)));
      } else {
        edit.put(turnItems(edit.items, ids, pivot, q.shift ? Math.round(delta / 15) * 15 : delta));
      }
    },
    end: () => void edit.end(),
    cancel: () => edit.cancel(),
  };
}

/** Dragging a corner-radius handle: the movement along the corner's inward diagonal. */
export function radiusGesture(host: GestureHost, item: CanvasItem, corner: Corner, p: Pointer): Gesture {
  const edit = new Edit(host);
  const box = itemBox(item);
  const rot = rotOf(item);
  const start = radiusOf(item);
  const from = toLocal(box, rot, { x: p.bx, y: p.by });
  return {
    kind: "radius",
    move(q) {
      const to = toLocal(box, rot, { x: q.bx, y: q.by });
      const radius = dragRadius(item, corner, start, to.x - from.x, to.y - from.y);
      edit.put(edit.items.map((i) => (i.id === item.id ? { ...i, radius } : i)));
    },
    end: () => void edit.end(),
    cancel: () => edit.cancel(),
  };
}

// ---- Pictures: the crop window ---------------------------------------------

export interface Crop {
  w: number;
  h: number;
  ox: number;
  oy: number;
}

/** A picture item's crop window; without one the picture fills the box. */
export function cropOf(item: CanvasItem): Crop {
  const box = itemBox(item);
  if (typeof item.cropW !== "number" || typeof item.cropH !== "number") return { w: box.w, h: box.h, ox: 0, oy: 0 };
  return { w: num(item.cropW, box.w), h: num(item.cropH, box.h), ox: num(item.cropOx, 0), oy: num(item.cropOy, 0) };
}

/** The offset kept so that the picture covers the box. */
export const coverOffset = (o: number, size: number, side: number): number => clamp(o, Math.min(0, side - size), 0);

const withCrop = (item: CanvasItem, c: Crop): CanvasItem => ({
  ...item,
  cropW: Math.round(c.w),
  cropH: Math.round(c.h),
  cropOx: Math.round(c.ox),
  cropOy: Math.round(c.oy),
});

/** Alt with the wheel over a picture: the crop size grows by 1.08 a step (shrinks going out), about the box's centre. */
export function cropZoom(item: CanvasItem, steps: number): CanvasItem {
  const box = itemBox(item);
  const c = cropOf(item);
  const f = Math.pow(1.08, steps);
  const w = clamp(c.w * f, box.w, box.w * 6);
  const s = c.w > 0 ? w / c.w : 1;
  const h = clamp(c.h * s, box.h, box.h * 6);
  // The picture point under the box's centre stays there.
  const ox = box.w / 2 - (box.w / 2 - c.ox) * (w / c.w);
  const oy = box.h / 2 - (box.h / 2 - c.oy) * (h / c.h);
  return withCrop(item, { w, h, ox: coverOffset(ox, w, box.w), oy: coverOffset(oy, h, box.h) });
}

/** How far a picture fill may move each way: half of what its covering size exceeds the box by. */
export function fillOffsetLimits(box: { w: number; h: number }, scale: number, aspect?: number): { x: number; y: number } {
  const cover = coveringSize(box.w, box.h, scale, aspect);
  return { x: Math.max(0, (cover.w - box.w) / 2), y: Math.max(0, (cover.h - box.h) / 2) };
}

/** Alt with the wheel over a picture fill: its scale by 1.08 a step within 1..6, in hundredths. */
export function fillZoom(item: CanvasItem, steps: number, aspect = knownAspect((item.fill as { src?: unknown } | undefined)?.src)): CanvasItem {
  const fill = item.fill as Record<string, unknown> | undefined;
  if (!fill || fill.type !== "picture") return item;
  const scale = Math.round(clamp(num(fill.scale, 1) * Math.pow(1.08, steps), 1, 6) * 100) / 100;
  const limit = fillOffsetLimits(itemBox(item), scale, aspect);
  return {
    ...item,
    fill: { ...fill, scale, ox: clamp(num(fill.ox, 0), -limit.x, limit.x) || 0, oy: clamp(num(fill.oy, 0), -limit.y, limit.y) || 0 } as Paint,
  };
}

/** A picture fill's offset moved by dx, dy within its limits; the fill becomes a crop. */
export function panFill(item: CanvasItem, dx: number, dy: number, aspect = knownAspect((item.fill as { src?: unknown } | undefined)?.src)): CanvasItem {
  const fill = item.fill as Record<string, unknown>;
  const limit = fillOffsetLimits(itemBox(item), num(fill.scale, 1), aspect);
  const at = (o: number, d: number, l: number) => Math.round(clamp(o + d, -l, l)) || 0;
  return { ...item, fill: { ...fill, mode: "crop", ox: at(num(fill.ox, 0), dx, limit.x), oy: at(num(fill.oy, 0), dy, limit.y) } as Paint };
}

/** Ctrl-drag on a picture: the picture moves inside its box, still covering it. */
export function cropPanGesture(host: GestureHost, item: CanvasItem, p: Pointer): Gesture {
  const edit = new Edit(host);
  const box = itemBox(item);
  const c = cropOf(item);
  const rot = rotOf(item);
  const from = toLocal(box, rot, { x: p.bx, y: p.by });
  const isFill = item.type !== "img";
  return {
    kind: isFill ? "cropShape" : "cropPan",
    move(q) {
      const to = toLocal(box, rot, { x: q.bx, y: q.by });
      const dx = to.x - from.x;
      const dy = to.y - from.y;
      let next: CanvasItem;
      if (isFill) {
        next = panFill(item, dx, dy);
      } else {
        next = { ...withCrop(item, { ...c, ox: coverOffset(c.ox + dx, c.w, box.w), oy: coverOffset(c.oy + dy, c.h, box.h) }), pictureFit: "crop" };
      }
      edit.put(edit.items.map((i) => (i.id === item.id ? next : i)));
    },
    end: () => void edit.end(),
    cancel: () => edit.cancel(),
  };
}

/**
 * A picture's box cut down or let out again around a picture that stays
 * where it is on the board: the box may not grow past the picture.
 */
export function cropToBox(item: CanvasItem, box: Box, snap = 0): CanvasItem {
  const old = itemBox(item);
  const c = cropOf(item);
  // The picture's place on the board, unturned.
  const px0 = old.x + c.ox;
  const py0 = old.y + c.oy;
  // Edges that come within `snap` of the picture's own edges take them.
  const near = (v: number, edge: number) => (Math.abs(v - edge) <= snap ? edge : v);
  const x0 = Math.max(near(box.x, px0), px0);
  const y0 = Math.max(near(box.y, py0), py0);
  const x1 = Math.min(near(box.x + box.w, px0 + c.w), px0 + c.w);
  const y1 = Math.min(near(box.y + box.h, py0 + c.h), py0 + c.h);
  const w = Math.max(4, Math.round(x1 - x0));
  const h = Math.max(4, Math.round(y1 - y0));
  return withCrop({ ...item, x: Math.round(x0), y: Math.round(y0), w, h }, { w: c.w, h: c.h, ox: px0 - Math.round(x0), oy: py0 - Math.round(y0) });
}

/** Screen distance within which a crop edge takes the picture's own edge. */
export const CROP_SNAP_PX = 7;

/** A handle dragged with Ctrl: the box follows the pointer and `fit` makes the item of it, with the snap distance in board units. */
function boxResizeGesture(host: GestureHost, item: CanvasItem, handle: Handle, press: Pointer, min: number, fit: (box: Box, snap: number) => CanvasItem): Gesture {
  const edit = new Edit(host);
  const box = itemBox(item);
  const rot = rotOf(item);
  const at = handlePoint(box, rot, handle);
  const grab = { x: press.bx - at.x, y: press.by - at.y };
  return {
    kind: "cropResize",
    move(q) {
      const next = resizeBox(box, 0, handle, turn({ x: q.bx - grab.x, y: q.by - grab.y }, centreOf(box), -rot), { min: { w: min, h: min } });
      const fitted = fit(next, CROP_SNAP_PX / host.view().k);
      edit.put(edit.items.map((i) => (i.id === item.id ? fitted : i)));
    },
    end: () => void edit.end(),
    cancel: () => edit.cancel(),
  };
}

/** Ctrl on a picture's edge: the crop window's edge follows the pointer. */
export const cropResizeGesture = (host: GestureHost, item: CanvasItem, handle: Handle, press: Pointer): Gesture =>
  boxResizeGesture(host, item, handle, press, 4, (box, snap) => cropToBox(item, box, snap));

/**
 * An item with a picture fill resized with Ctrl: the picture keeps its drawn
 * size and place. The new box (at least 8 × 8) is kept on the picture,
 * its edges taking the picture's within `snap`; the scale is found anew so
 * the box's covering size is the old drawn size (1..6), and the offset so
 * the picture does not move.
 */
export function fillToBox(item: CanvasItem, box: Box, aspect?: number, snap = 0): CanvasItem {
  const fill = item.fill as PicturePaint;
  const old = itemBox(item);
  const drawn = coveringSize(old.w, old.h, num(fill.scale, 1), aspect);
  const px0 = old.x + (old.w - drawn.w) / 2 + num(fill.ox, 0);
  const py0 = old.y + (old.h - drawn.h) / 2 + num(fill.oy, 0);
  const near = (v: number, edge: number) => (Math.abs(v - edge) <= snap ? edge : v);
  let x0 = Math.max(near(box.x, px0), px0);
  let y0 = Math.max(near(box.y, py0), py0);
  const x1 = Math.max(x0 + 8, Math.min(near(box.x + box.w, px0 + drawn.w), px0 + drawn.w));
  const y1 = Math.max(y0 + 8, Math.min(near(box.y + box.h, py0 + drawn.h), py0 + drawn.h));
  x0 = Math.round(x0);
  y0 = Math.round(y0);
  const w = Math.round(x1 - x0);
  const h = Math.round(y1 - y0);
  const unit = coveringSize(w, h, 1, aspect);
  const scale = Math.round(clamp(drawn.w / unit.w, 1, 6) * 100) / 100;
  const cover = coveringSize(w, h, scale, aspect);
  const ox = Math.round(px0 - (x0 + (w - cover.w) / 2)) || 0;
  const oy = Math.round(py0 - (y0 + (h - cover.h) / 2)) || 0;
  return { ...item, x: x0, y: y0, w, h, fill: { ...fill, scale, ox, oy } };
}

/** Ctrl on a handle of an item with a picture fill: the box changes around a picture that stays put. */
export function fillResizeGesture(host: GestureHost, item: CanvasItem, handle: Handle, press: Pointer): Gesture {
  const aspect = knownAspect((item.fill as { src?: unknown }).src);
  return boxResizeGesture(host, item, handle, press, 8, (box, snap) => fillToBox(item, box, aspect, snap));
}

/** Ctrl on a handle of several selected items: each picture among them is cut to the dragged common box. */
export function cropSelGesture(host: GestureHost, handle: Handle): Gesture | null {
  const edit = new Edit(host);
  const ids = new Set(host.ui.getState().selection);
  const union = selectionBox(edit.items, [...ids]);
  if (!union) {
    edit.cancel();
    return null;
  }
  return {
    kind: "cropSel",
    move(q) {
      const cut = resizeBox(union, 0, handle, { x: q.bx, y: q.by }, { min: { w: 4, h: 4 } });
      edit.put(
        edit.items.map((i) => {
          if (!ids.has(i.id) || i.type !== "img") return i;
          const b = itemBox(i);
          const x0 = Math.max(b.x, cut.x);
          const y0 = Math.max(b.y, cut.y);
          const x1 = Math.min(b.x + b.w, cut.x + cut.w);
          const y1 = Math.min(b.y + b.h, cut.y + cut.h);
          if (x1 - x0 < 4 || y1 - y0 < 4) return i;
          return cropToBox(i, { x: x0, y: y0, w: x1 - x0, h: y1 - y0 });
        }),
      );
    },
    end: () => void edit.end(),
    cancel: () => edit.cancel(),
  };
}
