// Synthetic gestures on the canvas board: pan, zoom, the zoom ladder, the
// fold key, hit testing and zoom home.
import { round, sleep } from "../io";
import { boardEl, itemsOnScreen, nodeCount } from "./counters";
import { frames, type FrameStats } from "./stats";

interface At {
  x: number;
  y: number;
}

export function boardCentre(board: HTMLElement = boardEl()): At {
  const r = board.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

/**
 * Where a real pointer at that point would send its event: the element under
 * it when that lies on the board, so the event passes the board's own surface
 * on its way up (the focusable board can be a wrapper around it); else the board.
 */
export function eventTarget(board: HTMLElement, at: At): Element {
  const under = board === document.body || typeof document.elementFromPoint !== "function" ? null : document.elementFromPoint(at.x, at.y);
  return under && board.contains(under) ? under : board;
}

/** A wheel event, or a primary pointer event (id 1) also sent to the window. */
export function boardEvent(type: string, at: At, extra: Record<string, number> = {}): void {
  const target = eventTarget(boardEl(), at);
  const common = { bubbles: true, cancelable: true, clientX: at.x, clientY: at.y };
  if (type === "wheel") {
    target.dispatchEvent(new WheelEvent("wheel", { ...common, deltaY: extra.deltaY ?? 0 }));
    return;
  }
  const init = { ...common, pointerId: 1, isPrimary: true, button: extra.button ?? 0, buttons: extra.buttons ?? 0 };
  target.dispatchEvent(new PointerEvent(type, init));
  window.dispatchEvent(new PointerEvent(type, init));
}

const wheel = (deltaY: number, at: At = boardCentre()) => boardEvent("wheel", at, { deltaY });

async function middlePan(ms: number, ax: number, ay: number, px: number, py: number): Promise<FrameStats> {
  const c = boardCentre();
  boardEvent("pointerdown", c, { button: 1, buttons: 4 });
  const stats = await frames(
    (t) => boardEvent("pointermove", { x: c.x + Math.round(Math.sin(t / px) * ax), y: c.y + Math.round(Math.cos(t / py) * ay) }, { button: -1, buttons: 4 }),
    ms,
  );
  // Back where it pressed before letting go, as a hand does: the view ends where it began,
  // so what comes next (a ladder rung, the zoom back) still looks at the board's content.
  boardEvent("pointermove", c, { button: -1, buttons: 4 });
  boardEvent("pointerup", c, { button: 1, buttons: 0 });
  return stats;
}

export const measurePan = (): Promise<FrameStats> => middlePan(1600, 160, 120, 120, 160);

/** Alternating wheel steps, then steps back until the net count is 0: the zoom ends where it began. */
export async function measureZoom(): Promise<FrameStats> {
  let net = 0;
  let next = -120;
  const stats = await frames(() => {
    wheel(next);
    net += next < 0 ? 1 : -1;
    next = -next;
  }, 1600);
  while (net !== 0) {
    wheel(net > 0 ? 120 : -120);
    net += net > 0 ? -1 : 1;
    await sleep(8);
  }
  await sleep(120);
  return stats;
}

export interface Rung {
  step: number;
  items: number;
  nodes: number;
  avgMs: number;
  worstMs: number;
  fps: number;
}

/** Zooms out rung by rung until it gets too slow or stops changing what is on screen. */
export async function zoomLadder(): Promise<{ rungs: Rung[]; ticks: number }> {
  const rungs: Rung[] = [];
  let ticks = 0;
  for (let step = 0; step < 14; step++) {
    for (let i = 0; i < 4; i++) {
      wheel(120);
      ticks++;
      await sleep(24);
    }
    await sleep(450);
    const items = itemsOnScreen();
    const nodes = nodeCount();
    const pan = await middlePan(900, 120, 90, 120, 150);
    rungs.push({ step, items, nodes, avgMs: pan.avgMs, worstMs: pan.worstMs, fps: pan.fps });
    if (pan.avgMs > 120) break;
    if (step > 0 && items === rungs[step - 1]!.items) break;
  }
  return { rungs, ticks };
}

export async function zoomBack(ticks: number): Promise<void> {
  for (let i = 0; i < ticks; i++) {
    wheel(-120);
    await sleep(12);
  }
  await sleep(400);
}

/** The fold key on the board; answers the element count before it. */
export function foldToggle(): number {
  const before = nodeCount();
  const board = boardEl();
  board.focus();
  board.dispatchEvent(new KeyboardEvent("keydown", { key: "[", code: "BracketLeft", bubbles: true, cancelable: true }));
  return before;
}

/** The i-th point of the hit pattern inside a rectangle. */
export function hitPoint(rect: { left: number; top: number; width: number; height: number }, i: number): At {
  return {
    x: rect.left + 20 + ((i * 37) % Math.max(1, rect.width - 40)),
    y: rect.top + 20 + ((i * 53) % Math.max(1, rect.height - 40)),
  };
}

export function measureHit(n = 200): { perHitMs: number; hits: number; of: number } {
  const rect = boardEl().getBoundingClientRect();
  let hits = 0;
  const start = performance.now();
  for (let i = 0; i < n; i++) {
    const p = hitPoint(rect, i);
    const el = document.elementFromPoint(p.x, p.y);
    if (el?.closest("[data-item]")) hits++;
  }
  return { perHitMs: round((performance.now() - start) / Math.max(1, n), 4), hits, of: n };
}

export const firstItemWidth = (): number => document.querySelector("[data-item]")?.getBoundingClientRect().width ?? 0;

/** Wheels back until the first item has its reference width again. */
export async function zoomHome(reference: number = firstItemWidth()): Promise<{ tries: number; w: number; held: boolean }> {
  for (let tries = 0; tries < 400; tries++) {
    const w = firstItemWidth();
    if (Math.abs(w - reference) <= reference * 0.01) return { tries, w, held: true };
    wheel(w > reference ? 120 : -120);
    await sleep(12);
  }
  return { tries: 400, w: firstItemWidth(), held: false };
}
