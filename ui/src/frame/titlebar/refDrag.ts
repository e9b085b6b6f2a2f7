// Moving the small reference window with the right mouse button: it has no
// title bar to hold. Position updates go out one at a time; a newer target
// replaces one still waiting, so a slow window system never lags behind.
import * as win from "../../core/window";
import type { Position } from "../../core/window";

export const REF_DRAG_START_PX = 4;
export const CONTEXT_SWALLOW_MS = 400;

export interface RefDragDeps {
  outerPosition: () => Promise<Position>;
  scaleFactor: () => Promise<number>;
  setPosition: (p: Position) => Promise<void>;
  now: () => number;
}

const defaults: RefDragDeps = {
  outerPosition: win.outerPosition,
  scaleFactor: win.scaleFactor,
  setPosition: win.setPosition,
  now: () => Date.now(),
};

/** Sends the latest target only; while one call runs, later targets collapse into one. */
export function latestOnly(send: (p: Position) => Promise<void>): (p: Position) => Promise<void> {
  let waiting: Position | null = null;
  let running: Promise<void> | null = null;
  const pump = async () => {
    while (waiting) {
      const next = waiting;
      waiting = null;
      try {
        await send(next);
      } catch {
        // A refused move leaves the window where it is.
      }
    }
    running = null;
  };
  return (p) => {
    waiting = p;
    running ??= pump();
    return running;
  };
}

/** Installs the right-button drag on the window; returns the remover. */
export function installReferenceDrag(deps: Partial<RefDragDeps> = {}): () => void {
  const d = { ...defaults, ...deps };
  const move = latestOnly(d.setPosition);
  let press: { x: number; y: number; origin: Promise<Position | null>; moving: boolean } | null = null;
  let swallowUntil = 0;

  const origin = async (): Promise<Position | null> => {
    try {
      const [p, k] = await Promise.all([d.outerPosition(), d.scaleFactor()]);
      const scale = k > 0 ? k : 1;
      return { x: p.x / scale, y: p.y / scale };
    } catch {
      return null;
    }
  };

  const onDown = (e: PointerEvent) => {
    if (e.button !== 2) return;
    press = { x: e.screenX, y: e.screenY, origin: origin(), moving: false };
  };
  const onMove = (e: PointerEvent) => {
    const p = press;
    if (!p) return;
    const dx = e.screenX - p.x;
    const dy = e.screenY - p.y;
    if (!p.moving && Math.hypot(dx, dy) < REF_DRAG_START_PX) return;
    p.moving = true;
    void p.origin.then((o) => {
      if (o && press === p) void move({ x: Math.round(o.x + dx), y: Math.round(o.y + dy) });
    });
  };
  const onUp = (e: PointerEvent) => {
    if (e.button !== 2 || !press) return;
    if (press.moving) swallowUntil = d.now() + CONTEXT_SWALLOW_MS;
    press = null;
  };
  const onMenu = (e: MouseEvent) => {
    if (d.now() > swallowUntil) return;
    e.preventDefault();
    e.stopPropagation();
  };

  window.addEventListener("pointerdown", onDown, true);
  window.addEventListener("pointermove", onMove, true);
  window.addEventListener("pointerup", onUp, true);
  window.addEventListener("contextmenu", onMenu, true);
  return () => {
    window.removeEventListener("pointerdown", onDown, true);
    window.removeEventListener("pointermove", onMove, true);
    window.removeEventListener("pointerup", onUp, true);
    window.removeEventListener("contextmenu", onMenu, true);
  };
}
