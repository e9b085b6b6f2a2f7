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

/** A picture under a new text that decides its colour: its source, its box and the part of it the text covers. */
export interface PictureGround {
  src: string;
  box: Box;
  covered: Box;
}

const overlap = (a: Box, b: Box): Box | null => {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const w = Math.min(a.x + a.w, b.x + b.w) - x;
  const h = Math.min(a.y + a.h, b.y + b.h) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
};

/** The source of an item's own picture: a picture item's, or a picture fill's. */
const pictureSource = (item: CanvasItem): string | null => {
  if (item.type === "img" && typeof item.src === "string" && item.src) return item.src;
  const fill = effectiveFill(item) as { type?: string; src?: unknown; on?: boolean } | null;
  return fill && fill.type === "picture" && fill.on !== false && typeof fill.src === "string" && fill.src ? fill.src : null;
};

/**
 * What lies under a new text's box: from the top of the stack down, the
 * first visible item that is not a text and holds the box's centre decides.
 * A picture (or picture fill) covering at least half of the box decides by
 * its pixels (returned for averaging, with the board's colour until then);
 * a solid fill of effective opacity 0.5 or more by its colour; a gradient by
 * its middle colour. The board's colour when nothing decides.
 */
export function groundUnder(doc: CanvasDoc, box: Box, board: string): { colour: string; picture: PictureGround | null } {
  const p = { x: box.x + box.w / 2, y: box.y + box.h / 2 };
  for (let i = doc.items.length - 1; i >= 0; i--) {
    const item = doc.items[i]!;
    if (item.hidden === true || item.type === "text" || item.type === "group" || !inside(p, itemBox(item))) continue;
    const src = pictureSource(item);
    if (src) {
      const covered = overlap(itemBox(item), box);
      if (covered && covered.w * covered.h >= (box.w * box.h) / 2) return { colour: board, picture: { src, box: itemBox(item), covered } };
      continue;
    }
    const fill = effectiveFill(item);
    if (!paintOn(fill)) continue;
    if ((fill as { type?: string }).type === "gradient") {
      const middle = gradientMiddle((fill as { gradient?: Gradient }).gradient);
      if (middle) return { colour: middle, picture: null };
      continue;
    }
    if ((fill as { type?: string }).type === undefined || (fill as { type?: string }).type === "solid") {
      const solid = fill as { color: string; opacity?: number };
      if ((solid.opacity ?? 1) * opacityOf(item) >= 0.5 && /^#[0-9a-f]{6}$/i.test(solid.color)) return { colour: solid.color, picture: null };
    }
  }
  return { colour: board, picture: null };
}

/** The mean colour of RGBA pixels, each weighted by its alpha; null when all are transparent. */
export function averageColour(px: ArrayLike<number>): string | null {
  let r = 0;
  let g = 0;
  let b = 0;
  let a = 0;
  for (let i = 0; i + 3 < px.length; i += 4) {
    const w = px[i + 3]!;
    r += px[i]! * w;
    g += px[i + 1]! * w;
    b += px[i + 2]! * w;
    a += w;
  }
  if (a === 0) return null;
  return `#${[r, g, b].map((v) => Math.round(v / a).toString(16).padStart(2, "0")).join("")}`;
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

/** A new text and, when a picture decides its colour, that picture (the colour is corrected once its pixels are read). */
export function newTextItem(doc: CanvasDoc, id: string, press: Point, release: Point, board = "#1A1A1A"): { item: CanvasItem; picture: PictureGround | null } {
  const w = Math.abs(release.x - press.x);
  const h = Math.abs(release.y - press.y);
  const fixed = w >= TEXT_MIN.w && h >= TEXT_MIN.h;
  const box: Box = fixed
    ? { x: Math.round(Math.min(press.x, release.x)), y: Math.round(Math.min(press.y, release.y)), w: Math.round(w), h: Math.round(h) }
    : { x: Math.round(press.x), y: Math.round(press.y), ...AUTO_TEXT };
  const ground = groundUnder(doc, box, typeof doc.bg === "string" ? doc.bg : board);
  const item: CanvasItem = { id, type: "text", ...box, rot: 0, text: "", grow: fixed ? "fixed" : "auto-w", color: textColourOn(ground.colour), parentId: frameAround(box, doc.items)?.id ?? null };
  return { item, picture: ground.picture };
}
