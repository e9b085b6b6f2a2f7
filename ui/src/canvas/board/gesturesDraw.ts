// Drawing new things: shapes, frames, texts, freehand paths, vector masks,
// guides from the rulers; and editing what is there point by point:
// gradient points, path nodes and their handles.
import { readUiShapePreset } from "./presets";
import { newShape, shapeFromDrag, stepCount } from "../geometry/drawShape";
import { moveNodes, readNodes } from "../geometry/nodes";
import { addTrailPoint, pencilPath } from "../geometry/pencil";
import { boxOutline, lassoMask, newMask, withMask } from "../masks/records";
import { normalizePathItem } from "../geometry/bounds";
import { clamp, frameStyle, itemBox, num, sortedStops, stopRange } from "../model/readers";
import { containerName, frameAround, itemBounds } from "../model/tree";
import type { Box, CanvasGuide, CanvasItem, Gradient, MaskKind, Paint, Point, ShapeType } from "../model/types";
import { Edit, type Gesture, type GestureHost, type Pointer } from "./gestures";
import { toLocal } from "./handles";
import { SNAP_PX, snapPoint, snapValue } from "./snap";
import { addItem } from "./transform";
import { pictureGroundColour } from "./groundPixels";
import { newTextItem, textColourOn } from "./newText";

const rectOf = (a: Point, b: Point): Box => ({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) });
const dist = (p: Pointer, q: Pointer) => Math.hypot(q.sx - p.sx, q.sy - p.sy);

/** The press point snapped to item lines, when snapping is on. */
export function snappedPress(host: GestureHost, p: Pointer): Point {
  if (!host.ui.getState().snap) return { x: p.bx, y: p.by };
  return snapPoint({ x: p.bx, y: p.by }, host.snapTargets(new Set()), SNAP_PX / host.view().k);
}

/** Dragging out a shape; a click places the kind's preset when it is on, else nothing. */
export function drawShapeGesture(host: GestureHost, type: ShapeType, p: Pointer): Gesture {
  const edit = new Edit(host);
  const press = type === "line" || type === "arrow" ? { x: p.bx, y: p.by } : snappedPress(host, p);
  const id = host.newId();
  const preset = readUiShapePreset(type);
  host.ui.setState({ drawCount: preset.count });
  let made: CanvasItem | null = null;
  let last = p;
  const build = (q: Pointer) => {
    last = q;
    const box = shapeFromDrag(type, press, { x: q.bx, y: q.by }, dist(p, q), preset, { shift: q.shift, centre: q.mod });
    if (!box) {
      made = null;
      edit.put(edit.items);
      return;
    }
    const shape = newShape(type, id, box, host.shapeStyle(), host.ui.getState().drawCount);
    made = { ...shape, parentId: frameAround(box, edit.items)?.id ?? null };
    edit.put(addItem(edit.items, made));
  };
  return {
    kind: "drawShape",
    move: build,
    modifiers: (q) => build({ ...last, shift: q.shift, mod: q.mod }),
    end(q) {
      build(q);
      if (!made) return edit.cancel();
      const id = made.id;
      edit.end();
      host.select([id]);
      host.setTool("select");
    },
    cancel: () => edit.cancel(),
  };
}

/** The wheel while a polygon or star is drawn: its count by one within 3..16. */
export function stepDrawCount(host: GestureHost, delta: number): void {
  host.ui.setState({ drawCount: stepCount(host.ui.getState().drawCount, delta) });
}

export const FRAME_MIN = 24;

/**
 * A frame from a drag of at least 24 × 24: inside the smallest visible,
 * unlocked frame that holds it, adopting the items of the same parent that
 * lie wholly inside it, on top of the stack and selected.
 */
export function makeFrame(items: readonly CanvasItem[], box: Box, id: string): CanvasItem[] | null {
  if (box.w < FRAME_MIN || box.h < FRAME_MIN) return null;
  const rounded = { x: Math.round(box.x), y: Math.round(box.y), w: Math.round(box.w), h: Math.round(box.h) };
  const parentId = frameAround(rounded, items)?.id ?? null;
  const frame: CanvasItem = { id, type: "frame", name: containerName(items, "frame"), parentId, ...rounded, rot: 0, ...frameStyle(true) };
  const holds = (b: Box) => b.x >= rounded.x && b.y >= rounded.y && b.x + b.w <= rounded.x + rounded.w && b.y + b.h <= rounded.y + rounded.h;
  const sameParent = (i: CanvasItem) => (typeof i.parentId === "string" && i.parentId !== "" ? i.parentId : null) === parentId;
  const adopted = items.map((i) => (sameParent(i) && holds(itemBounds(i, items)) ? { ...i, parentId: id } : i));
  return [...adopted, frame];
}

export function drawFrameGesture(host: GestureHost, p: Pointer): Gesture {
  const ui = host.ui;
  const press = snappedPress(host, p);
  const finish = () => ui.setState({ framePreview: null });
  return {
    kind: "drawFrame",
    move(q) {
      ui.setState({ framePreview: rectOf(press, { x: q.bx, y: q.by }) });
    },
    end(q) {
      finish();
      const id = host.newId();
      const items = makeFrame(host.board.doc().items, rectOf(press, { x: q.bx, y: q.by }), id);
      host.setTool("select");
      if (!items) return;
      if (host.board.commit({ ...host.board.doc(), items })) host.select([id]);
    },
    cancel: finish,
  };
}

/** Gives a new text the colour its picture ground asks for, unless the user has since changed its colour or written rich text. */
function correctTextColour(host: GestureHost, made: CanvasItem, colour: string): void {
  const doc = host.board.doc();
  const now = doc.items.find((i) => i.id === made.id);
  if (!now || now.color !== made.color || now.color === colour || (typeof now.rich === "string" && now.rich !== "")) return;
  host.board.commit({ ...doc, items: doc.items.map((i) => (i.id === made.id ? { ...i, color: colour } : i)) });
}

/** A text box: a drag of at least 20 × 12 makes a fixed box, a shorter one an auto-width line at the press point. */
export function drawTextGesture(host: GestureHost, p: Pointer): Gesture {
  const ui = host.ui;
  const press = snappedPress(host, p);
  const finish = () => ui.setState({ framePreview: null });
  return {
    kind: "drawText",
    move(q) {
      ui.setState({ framePreview: rectOf(press, { x: q.bx, y: q.by }) });
    },
    end(q) {
      finish();
      const doc = host.board.doc();
      const { item, picture } = newTextItem(doc, host.newId(), press, { x: q.bx, y: q.by });
      host.setTool("select");
      if (!host.board.commit({ ...doc, items: addItem(doc.items, item) })) return;
      host.select([item.id]);
      host.editText(item.id);
      if (picture) void pictureGroundColour(picture).then((ground) => ground && correctTextColour(host, item, textColourOn(ground)));
    },
    cancel: finish,
  };
}

/** The pencil's freehand trail; on release a smooth open path (marked as markup for the markup pencil). */
export function pencilGesture(host: GestureHost, p: Pointer, markup: boolean): Gesture {
  const ui = host.ui;
  let trail = addTrailPoint([], { x: p.bx, y: p.by });
  ui.setState({ trail });
  return {
    kind: "draw",
    move(q) {
      trail = addTrailPoint(trail, { x: q.bx, y: q.by });
      ui.setState({ trail });
    },
    end() {
      ui.setState({ trail: null });
      const doc = host.board.doc();
      const path = pencilPath(trail, host.newId(), doc.items, markup);
      if (!path) return;
      if (host.board.commit({ ...doc, items: addItem(doc.items, path) })) host.select([path.id]);
    },
    cancel: () => ui.setState({ trail: null }),
  };
}

// ---- Vector masks ------------------------------------------------------------

const maskKindOf = (tool: string): MaskKind => tool.slice("mask:".length) as MaskKind;

/** The point in the target's own coordinates (its corner and turn), where its masks live; board units for an adjustment layer. */
export function maskLocal(target: CanvasItem, p: Point): Point {
  if (target.type === "adjust") return p;
  const box = itemBox(target);
  const q = toLocal(box, num(target.rot, 0), p);
  return { x: q.x - box.x, y: q.y - box.y };
}

/** Dragging a box or a lasso on the mask target; the new mask is appended to its list. */
export function maskDrawGesture(host: GestureHost, tool: string, target: CanvasItem, p: Pointer): Gesture {
  const ui = host.ui;
  const kind = maskKindOf(tool);
  const from = { x: p.bx, y: p.by };
  let trail: Point[] = [from];
  const clear = () => ui.setState({ maskDraft: null });
  return {
    kind: "maskDraw",
    move(q) {
      if (kind === "lasso") {
        trail = addTrailPoint(trail, { x: q.bx, y: q.by });
        ui.setState({ maskDraft: { target: target.id, trail } });
      } else ui.setState({ maskDraft: { target: target.id, box: rectOf(from, { x: q.bx, y: q.by }) } });
    },
    end(q) {
      clear();
      const doc = host.board.doc();
      const current = doc.items.find((i) => i.id === target.id);
      if (!current) return;
      let mask;
      if (kind === "lasso") mask = lassoMask(trail.map((t) => maskLocal(current, t)));
      else {
        const a = maskLocal(current, from);
        const b = maskLocal(current, { x: q.bx, y: q.by });
        const box = rectOf(a, b);
        if (box.w < 2 || box.h < 2) return;
        mask = newMask(kind, boxOutline(kind as "rect" | "ellipse" | "polygon", box));
      }
      if (!mask) return;
      host.board.commit({ ...doc, items: doc.items.map((i) => (i.id === current.id ? withMask(i, mask) : i)) });
    },
    cancel: clear,
  };
}

// ---- Guides ------------------------------------------------------------------

export const RULER_PX = 18;

/**
 * A guide dragged from a ruler (made at the pointer) or moved later; it
 * snaps to item lines, and dropped onto its ruler it goes.
 */
export function guideGesture(host: GestureHost, p: Pointer, existing: CanvasGuide | null, axis: "x" | "y"): Gesture {
  const edit = new Edit(host);
  const id = existing?.id ?? host.newId();
  const targets = host.snapTargets(new Set());
  const others = (edit.start.guides ?? []).filter((g) => g.id !== id);
  const valueAt = (q: Pointer) => {
    const raw = axis === "x" ? q.bx : q.by;
    const v = host.ui.getState().snap ? snapValue(raw, axis, targets, SNAP_PX / host.view().k) : raw;
    return Math.round(v);
  };
  const onRuler = (q: Pointer) => (axis === "x" ? q.sx < RULER_PX : q.sy < RULER_PX);
  const place = (q: Pointer) => edit.put(edit.items, { guides: [...others, { id, axis, v: valueAt(q) }] });
  if (!existing) place(p);
  return {
    kind: "guide",
    move: place,
    end(q) {
      if (onRuler(q)) edit.put(edit.items, { guides: others });
      edit.end();
    },
    cancel: () => edit.cancel(),
  };
}

// ---- Gradient points --------------------------------------------------------

const gradientOf = (item: CanvasItem): Gradient | null => {
  const fill = item.fill as { type?: string; gradient?: Gradient } | undefined;
  return fill?.type === "gradient" && fill.gradient ? fill.gradient : null;
};

/** Dragging a gradient's start or end point ("1", "2"), or a stop along the line (by its id). */
export function gradPointGesture(host: GestureHost, item: CanvasItem, point: string | null, stop: string | null): Gesture | null {
  const g = gradientOf(item);
  if (!g) return null;
  const edit = new Edit(host);
  const box = itemBox(item);
  const rot = num(item.rot, 0);
  const frac = (q: Pointer) => {
    const l = toLocal(box, rot, { x: q.bx, y: q.by });
    return { x: box.w > 0 ? (l.x - box.x) / box.w : 0, y: box.h > 0 ? (l.y - box.y) / box.h : 0 };
  };
  const put = (gradient: Gradient) => edit.put(edit.items.map((i) => (i.id === item.id ? { ...i, fill: { ...(i.fill as object), gradient } as Paint } : i)));
  return {
    kind: "gradPoint",
    move(q) {
      const f = frac(q);
      const r = (v: number) => Math.round(v * 1000) / 1000;
      if (point === "1") return put({ ...g, x1: r(f.x), y1: r(f.y) });
      if (point === "2") return put({ ...g, x2: r(f.x), y2: r(f.y) });
      if (!stop) return;
      const range = stopRange(g, stop);
      if (!range) return;
      const dx = g.x2 - g.x1;
      const dy = g.y2 - g.y1;
      const len = dx * dx + dy * dy;
      const t = len > 0 ? ((f.x - g.x1) * dx + (f.y - g.y1) * dy) / len : 0;
      const pos = r(clamp(t, range.min, range.max));
      put({ ...g, stops: sortedStops(g).map((s) => (s.id === stop ? { ...s, pos } : s)) });
    },
    end: () => void edit.end(),
    cancel: () => edit.cancel(),
  };
}

// ---- Path nodes ----------------------------------------------------------------

/** The nodes of a path item in board units (unturned), for hit tests and marks. */
export const pathNodesOn = (path: CanvasItem) => moveNodes(readNodes(path.nodes), num(path.x, 0), num(path.y, 0));

/** Dragging selected nodes of the edited path (or one handle of a node), then normalising the path to its box. */
export function nodeGesture(host: GestureHost, path: CanvasItem, nodes: number[], hand: "h1" | "h2" | null, p: Pointer): Gesture {
  const edit = new Edit(host);
  const start = readNodes(path.nodes);
  const box = itemBox(path);
  const rot = num(path.rot, 0);
  const from = toLocal(box, rot, { x: p.bx, y: p.by });
  const chosen = new Set(nodes);
  let last: CanvasItem = path;
  return {
    kind: hand ? "penPull" : "penNode",
    move(q) {
      const to = toLocal(box, rot, { x: q.bx, y: q.by });
      const dx = to.x - from.x;
      const dy = to.y - from.y;
      const moved = start.map((n, i) => {
        if (!chosen.has(i)) return n;
        if (!hand) return { ...n, x: n.x + dx, y: n.y + dy };
        const h = n[hand] ?? { x: 0, y: 0 };
        return { ...n, [hand]: { x: h.x + dx, y: h.y + dy } };
      });
      last = { ...path, nodes: moved };
      edit.put(edit.items.map((i) => (i.id === path.id ? last : i)));
    },
    end() {
      const normal = normalizePathItem(last);
      edit.put(edit.items.map((i) => (i.id === path.id ? normal : i)));
      edit.end();
    },
    cancel: () => edit.cancel(),
  };
}

/** A rectangle over the edited path that selects its nodes inside (Shift adds to the earlier ones). */
export function nodeMarqueeGesture(host: GestureHost, path: CanvasItem, p: Pointer): Gesture {
  const ui = host.ui;
  const base = p.shift ? (ui.getState().editPath?.nodes ?? []) : [];
  const from = { x: p.bx, y: p.by };
  const pick = (q: Pointer) => {
    const rect = rectOf(from, { x: q.bx, y: q.by });
    const inside = pathNodesOn(path)
      .map((n, i) => ({ n, i }))
      .filter(({ n }) => n.x >= rect.x && n.x <= rect.x + rect.w && n.y >= rect.y && n.y <= rect.y + rect.h)
      .map(({ i }) => i);
    ui.setState({ marquee: rect, editPath: { id: path.id, nodes: [...new Set([...base, ...inside])] } });
  };
  return {
    kind: "nodeMarquee",
    move: pick,
    end: () => ui.setState({ marquee: null }),
    cancel: () => ui.setState({ marquee: null, editPath: { id: path.id, nodes: base } }),
  };
}
