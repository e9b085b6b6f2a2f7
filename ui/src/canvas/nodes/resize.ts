// The corner handle of a selected card: the width follows the pointer, and
// the preview height follows its vertical movement, both in board units.
import { cardWidth, clamp, num } from "../model/readers";
import type { CanvasItem } from "../model/types";
import { CARD_W, scaleOf } from "./node";
const MIN_TH = 52;
const MAX_TH = 900;

/** Where a resize starts: the card's width and its preview height in board units. */
export function resizeStart(item: CanvasItem): { w: number; th: number } {
  const k = scaleOf(item);
  const th = num(item.th, 0);
  return { w: num(item.w, Math.round(CARD_W * k)), th: th > 0 ? th : Math.max(MIN_TH * k, 0.34 * num(item.h, 0)) };
}

/** The card's `w` and `th` after the pointer moved by (dx, dy) board units from the start. */
export function resizedCard(item: CanvasItem, start: { w: number; th: number }, dx: number, dy: number): { w: number; th: number } {
  const k = scaleOf(item);
  return {
    w: cardWidth(start.w + dx, k),
    th: Math.round(clamp(start.th + dy, MIN_TH * k, MAX_TH * k)),
  };
}
