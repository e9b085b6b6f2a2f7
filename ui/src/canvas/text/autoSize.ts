// Writing a text's measured size back into the item: an auto-width text
// takes its width and height, an auto-height one its height. A layout that
// keeps changing its own size (a measure loop) is stopped after a few
// write-backs within one turn of the event loop.
import { growOf } from "../draw/textStyle";
import type { CanvasItem } from "../model/types";

export const WRITE_BACKS_PER_TURN = 8;
export const MIN_TEXT_W = 24;
export const MIN_TEXT_H = 8;

/** The change of `w` and `h` a measured size asks of the item, or null when it is within a unit of the stored one. */
export function sizePatch(item: CanvasItem, measured: { w: number; h: number }): { w?: number; h?: number } | null {
  const grow = growOf(item);
  if (grow === "fixed" || !Number.isFinite(measured.w) || !Number.isFinite(measured.h)) return null;
  const patch: { w?: number; h?: number } = {};
  const w = Math.max(MIN_TEXT_W, measured.w);
  const h = Math.max(MIN_TEXT_H, measured.h);
  if (grow === "auto-w" && Math.abs(w - (typeof item.w === "number" ? item.w : 0)) > 1) patch.w = w;
  if (Math.abs(h - (typeof item.h === "number" ? item.h : 0)) > 1) patch.h = h;
  return patch.w === undefined && patch.h === undefined ? null : patch;
}

/**
 * A gate for write-backs: at most WRITE_BACKS_PER_TURN pass within one turn
 * of the event loop; the first one refused in a turn calls `warn`.
 */
export function writeBackGate(warn: () => void, nextTurn: (fn: () => void) => void = (fn) => void setTimeout(fn, 0)): () => boolean {
  let count = 0;
  return () => {
    if (count === 0) nextTurn(() => (count = 0));
    count++;
    if (count === WRITE_BACKS_PER_TURN + 1) warn();
    return count <= WRITE_BACKS_PER_TURN;
  };
}
