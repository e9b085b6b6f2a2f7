// A row drag in the layers panel, followed through the window: the row it
// began on may leave the drawn window (and the page) while the list scrolls
// under it. Held near the list's top or bottom edge, the drag scrolls it.
import { dropPlace, type Place } from "./outline";
import type { CanvasItem } from "../model/types";

export interface RowDrag {
  id: string;
  x: number;
  y: number;
  on: boolean;
  target: { id: string; place: Place } | null;
}

// A drag held this near the list's top or bottom edge scrolls it, faster the nearer, up to EDGE_STEP px a frame.
const EDGE_PX = 28;
const EDGE_STEP = 14;
// Moves shorter than this from the press are a click.
const SLOP_PX = 4;

/** How far a frame of a drag held at `y` scrolls the list spanning `top`..`bottom`: negative up, 0 away from the edges. */
export function edgeScroll(y: number, top: number, bottom: number): number {
  if (bottom - top < 3 * EDGE_PX) return 0;
  if (y < top + EDGE_PX) return -Math.ceil((EDGE_STEP * (top + EDGE_PX - Math.max(top, y))) / EDGE_PX);
  if (y > bottom - EDGE_PX) return Math.ceil((EDGE_STEP * (Math.min(bottom, y) - (bottom - EDGE_PX))) / EDGE_PX);
  return 0;
}

/** The row under a point and where on it a drop of `dragged` goes; null off the rows or on itself. */
export function dropTargetAt(dragged: string, x: number, y: number, item: (id: string) => CanvasItem | undefined): RowDrag["target"] {
  const el = document.elementFromPoint?.(x, y)?.closest<HTMLElement>("[data-row]");
  const target = el ? item(el.dataset.row!) : undefined;
  if (!el || !target || target.id === dragged) return null;
  const r = el.getBoundingClientRect();
  return { id: target.id, place: dropPlace(target, (y - r.top) / Math.max(1, r.height)) };
}

export interface RowDragHooks {
  /** The list that scrolls at its edges. */
  scroller: HTMLElement | null;
  item(id: string): CanvasItem | undefined;
  /** The drag as it now looks; null once it is over. */
  show(drag: RowDrag | null): void;
  /** Let go without having moved. */
  click(shift: boolean): void;
  drop(id: string, target: NonNullable<RowDrag["target"]>): void;
}

/** Follows a press on row `id` at (x, y) until it is let go; answers the function that ends it at once. */
export function followRowDrag(id: string, x: number, y: number, hooks: RowDragHooks): () => void {
  let d: RowDrag = { id, x, y, on: false, target: null };
  let at = { x, y };
  let frame = 0;
  const show = (next: RowDrag) => {
    d = next;
    hooks.show(next);
  };
  const edge = () => {
    frame = 0;
    const list = hooks.scroller;
    if (!d.on || !list) return;
    const r = list.getBoundingClientRect();
    const step = edgeScroll(at.y, r.top, r.bottom);
    if (step === 0) return;
    const was = list.scrollTop;
    list.scrollTop = was + step;
    if (list.scrollTop !== was) show({ ...d, target: dropTargetAt(id, at.x, at.y, hooks.item) });
    frame = requestAnimationFrame(edge);
  };
  const move = (ev: PointerEvent) => {
    at = { x: ev.clientX, y: ev.clientY };
    if (!d.on && Math.hypot(at.x - d.x, at.y - d.y) < SLOP_PX) return;
    show({ ...d, on: true, target: dropTargetAt(id, at.x, at.y, hooks.item) });
    if (frame === 0) frame = requestAnimationFrame(edge);
  };
  const stop = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("pointercancel", stop);
    if (frame !== 0) cancelAnimationFrame(frame);
    frame = 0;
    hooks.show(null);
  };
  const up = (ev: PointerEvent) => {
    const moved = d.on;
    stop();
    if (!moved) return hooks.click(ev.shiftKey);
    // Where it is let go decides, not where it last moved: off the rows nothing moves.
    const target = dropTargetAt(id, ev.clientX, ev.clientY, hooks.item);
    if (target) hooks.drop(id, target);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("pointercancel", stop);
  return stop;
}
