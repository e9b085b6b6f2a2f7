// A new text from the text tool: a drag of at least 20 × 12 gives a fixed
// box of that size, a shorter one an auto-width line 120 wide and one line
// high at the press point, inside the smallest frame that holds it. It is
// written black or white, whichever stands out from what lies under it.
import { luminance } from "../../core/colors";
import { effectiveFill, itemBox, num, opacityOf, paintOn, sortedStops } from "../model/readers";
import { frameAround } from "../model/tree";
import type { Box, CanvasDoc, CanvasItem, Gradient, Point } from "../model/types";

export const TEXT_MIN = { w: 20, h: 12 };
export const AUTO_TEXT = { w: 120, h: 20 };

const inside = (p: Point, b: Box): boolean => p.x >= b.x && p.y >= b.y && p.x <= b.x + b.w && p.y <= b.y + b.h;

/**
 * The colour under the point: from the top of the stack down, the first
 * visible item that is not a text, where a solid fill of effective opacity
 * 0.5 or more decides; the board's colour when nothing does.
 */
export function colourUnder(doc: CanvasDoc, p: Point, board: string): string {
  for (let i = doc.items.length - 1; i >= 0; i--) {
    const item = doc.items[i]!;
    if (item.hidden === true || item.type === "text" || item.type === "group" || !inside(p, itemBox(item))) continue;
    const fill = effectiveFill(item);
    if (!paintOn(fill)) continue;
    if ((fill as { type?: string }).type === "gradient") {
      const middle = gradientMiddle((fill as { gradient?: Gradient }).gradient);
      if (middle) return middle;
      continue;
    }
    if ((fill as { type?: string }).type === undefined || (fill as { type?: string }).type === "solid") {
      const solid = fill as { color: string; opacity?: number };
      if ((solid.opacity ?? 1) * opacityOf(item) >= 0.5 && /^#[0-9a-f]{6}$/i.test(solid.color)) return solid.color;
    }
  }
  return board;
}

/** A gradient's colour halfway along it, between the stops on either side. */
export function gradientMiddle(g: Gradient | undefined): string | null {
  if (!g) return null;
  const stops = sortedStops(g).filter((x) => /^#[0-9a-f]{6}$/i.test(String(x.color)));
  if (stops.length === 0) return null;
  const pos = (x: (typeof stops)[number]) => num(x.pos, 0);
  const after = stops.find((x) => pos(x) >= 0.5) ?? stops[stops.length - 1]!;
  const before = [...stops].reverse().find((x) => pos(x) <= 0.5) ?? stops[0]!;
  const span = pos(after) - pos(before);
  const t = span > 0 ? (0.5 - pos(before)) / span : 0;
  const [a, b] = [rgbOf(String(before.color)), rgbOf(String(after.color))];
  return `#${a.map((v, i) => Math.round(v + (b[i]! - v) * t).toString(16).padStart(2, "0")).join("")}`;
}

const rgbOf = (hex: string): [number, number, number] => {
  const n = Number.parseInt(/^#[0-9a-f]{6}$/i.test(hex) ? hex.slice(1) : "1a1a1a", 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
};

/** Black on a light ground (relative luminance above 0.179), white otherwise. */
export const textColourOn = (ground: string): string => (luminance(rgbOf(ground)) > 0.179 ? "#000000" : "#ffffff");

export function newTextItem(doc: CanvasDoc, id: string, press: Point, release: Point, board = "#1A1A1A"): CanvasItem {
  const w = Math.abs(release.x - press.x);
  const h = Math.abs(release.y - press.y);
  const fixed = w >= TEXT_MIN.w && h >= TEXT_MIN.h;
  const box: Box = fixed
    ? { x: Math.round(Math.min(press.x, release.x)), y: Math.round(Math.min(press.y, release.y)), w: Math.round(w), h: Math.round(h) }
    : { x: Math.round(press.x), y: Math.round(press.y), ...AUTO_TEXT };
  const ground = colourUnder(doc, { x: box.x + box.w / 2, y: box.y + box.h / 2 }, typeof doc.bg === "string" ? doc.bg : board);
  return { id, type: "text", ...box, rot: 0, text: "", grow: fixed ? "fixed" : "auto-w", color: textColourOn(ground), parentId: frameAround(box, doc.items)?.id ?? null };
}
