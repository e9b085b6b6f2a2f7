// Panning, the marquee and moving the selection (with snapping, Shift for
// one axis and Alt for copies).
import { byId, unionBoxes } from "../model/tree";
import type { Box, CanvasItem } from "../model/types";
import { cullIndex } from "../draw/cull";
import { Edit, type Gesture, type GestureHost, type Pointer } from "./gestures";
import { SNAP_PX, snapMove, type SnapGap, type SnapMark } from "./snap";
import { constrainAxis, duplicateItems, hiddenAnywhere, lockedAnywhere, moveItems, selectableOf, withSubtrees } from "./transform";

export const MARQUEE_MIN = 6;

/** The marks of this step; lines matched a step ago and lost now fade out. */
export function showMarks(ui: GestureHost["ui"], marks: SnapMark[]): void {
  const was = ui.getState().snapMarks.filter((m) => m.kind === "line");
  const lines = marks.some((m) => m.kind === "line");
  ui.setState({ snapMarks: marks, snapFade: lines ? [] : was.length ? was : ui.getState().snapFade });
}

export function panGesture(host: GestureHost, p: Pointer): Gesture {
  const v0 = host.view();
  return {
    kind: "pan",
    move: (q) => host.setView({ x: v0.x + q.sx - p.sx, y: v0.y + q.sy - p.sy, k: v0.k }),
    end: () => undefined,
    cancel: () => undefined,
  };
}

const rectOf = (a: { x: number; y: number }, b: { x: number; y: number }): Box => ({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) });
const meets = (a: Box, b: Box): boolean => a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;

/**
 * The items a marquee takes: visible, unlocked ones whose box (of positive
 * size) meets it, each replaced by the group a click on it would select.
 */
export function marqueeHits(items: readonly CanvasItem[], rect: Box, entered: string | null): string[] {
  const bounds = cullIndex(items).bounds;
  const index = byId(items);
  const out: string[] = [];
  const seen = new Set<string>();
  for (const item of items) {
    if (item.type === "group") continue;
    const b = bounds.get(item.id);
    if (!b || b.w <= 0 || b.h <= 0 || !meets(b, rect)) continue;
    if (hiddenAnywhere(item, items, index) || lockedAnywhere(item, items, index)) continue;
    const pick = selectableOf(items, item, entered, index);
    if (pick.locked === true || seen.has(pick.id)) continue;
    seen.add(pick.id);
    out.push(pick.id);
  }
  return out;
}

export function marqueeGesture(host: GestureHost, p: Pointer): Gesture {
  const ui = host.ui;
  const base = p.shift ? ui.getState().selection : [];
  if (!p.shift) host.select([]);
  const from = { x: p.bx, y: p.by };
  const finish = () => ui.setState({ marquee: null, gesture: null });
  return {
    kind: "marquee",
    move(q) {
      const rect = rectOf(from, { x: q.bx, y: q.by });
      ui.setState({ marquee: rect });
      if (rect.w <= MARQUEE_MIN && rect.h <= MARQUEE_MIN) return host.select(base);
      const hits = marqueeHits(host.board.doc().items, rect, ui.getState().entered);
      host.select([...base, ...hits.filter((id) => !base.includes(id))]);
    },
    end(q) {
      const rect = rectOf(from, { x: q.bx, y: q.by });
      if (rect.w <= MARQUEE_MIN && rect.h <= MARQUEE_MIN) host.select(p.shift ? base : []);
      finish();
    },
    cancel() {
      host.select(ui.getState().selection);
      finish();
    },
  };
}

export const selectionBox = (items: readonly CanvasItem[], ids: readonly string[]): Box | null => {
  const bounds = cullIndex(items).bounds;
  return unionBoxes(ids.map((id) => bounds.get(id)));
};

/** The distances from `a` to `b` on each axis where they do not overlap, as gap marks. */
export function measure(a: Box, b: Box): SnapGap[] {
  const out: SnapGap[] = [];
  const midY = (Math.max(a.y, b.y) + Math.min(a.y + a.h, b.y + b.h)) / 2;
  const midX = (Math.max(a.x, b.x) + Math.min(a.x + a.w, b.x + b.w)) / 2;
  const atY = a.y + a.h / 2;
  const atX = a.x + a.w / 2;
  if (b.x >= a.x + a.w) out.push({ kind: "gap", axis: "x", a: a.x + a.w, b: b.x, at: Number.isFinite(midY) ? midY : atY, equal: false });
  else if (a.x >= b.x + b.w) out.push({ kind: "gap", axis: "x", a: b.x + b.w, b: a.x, at: Number.isFinite(midY) ? midY : atY, equal: false });
  if (b.y >= a.y + a.h) out.push({ kind: "gap", axis: "y", a: a.y + a.h, b: b.y, at: Number.isFinite(midX) ? midX : atX, equal: false });
  else if (a.y >= b.y + b.h) out.push({ kind: "gap", axis: "y", a: b.y + b.h, b: a.y, at: Number.isFinite(midX) ? midX : atX, equal: false });
  return out;
}

/**
 * Moving the selection: the delta is the pointer's board movement (one axis
 * with Shift), snapped when snapping is on; Alt turns the move into a copy
 * once. `copy` starts it as a copy at once (Alt at the press).
 */
export function moveGesture(host: GestureHost, p: Pointer, copy: boolean, hovered: () => string | null): Gesture {
  const edit = new Edit(host);
  const ui = host.ui;
  const locked = (id: string) => edit.items.find((i) => i.id === id)?.locked === true;
  let ids = ui.getState().selection.filter((id) => !locked(id));
  const original = ids;
  let base = edit.items;
  let moving = withSubtrees(base, ids);
  let copied = false;
  const startBox = selectionBox(base, ids);
  const targets = host.snapTargets(moving);
  const makeCopy = () => {
    copied = true;
    const made = duplicateItems(edit.items, ids, host.newId);
    base = made.items;
    ids = made.roots;
    moving = withSubtrees(base, ids);
    host.select(ids);
  };
  if (copy) makeCopy();
  let last = p;
  let moved = { x: 0, y: 0 };
  const step = (q: Pointer) => {
    last = q;
    if (q.alt && !copied) makeCopy();
    let d = { x: q.bx - p.bx, y: q.by - p.by };
    if (q.shift) d = constrainAxis(d.x, d.y);
    let marks: SnapMark[] = [];
    if (ui.getState().snap && startBox) {
      const moved = { ...startBox, x: startBox.x + d.x, y: startBox.y + d.y };
      const r = snapMove({ box: moved, targets, guides: host.guides(), threshold: SNAP_PX / host.view().k });
      d = { x: d.x + (q.shift && d.x === 0 ? 0 : r.dx), y: d.y + (q.shift && d.y === 0 ? 0 : r.dy) };
      marks = r.marks;
    }
    if (q.alt && startBox) {
      const under = hovered();
      const box = under && !moving.has(under) ? selectionBox(base, [under]) : null;
      const now = { ...startBox, x: startBox.x + d.x, y: startBox.y + d.y };
      if (box) marks = [...marks.filter((m) => m.kind === "line"), ...measure(now, box)];
    }
    showMarks(ui, marks);
    moved = d;
    edit.put(moveItems(base, moving, d.x, d.y));
  };
  return {
    kind: "moveSel",
    move: step,
    modifiers: (q) => step({ ...last, shift: q.shift, alt: q.alt, mod: q.mod }),
    end() {
      edit.end();
      if (moved.x !== 0 || moved.y !== 0) host.noteMove?.({ x: Math.round(moved.x), y: Math.round(moved.y) });
      ui.setState({ snapMarks: [], snapFade: [] });
    },
    cancel() {
      edit.cancel();
      if (copied) host.select(original);
      ui.setState({ snapMarks: [], snapFade: [] });
    },
  };
}
