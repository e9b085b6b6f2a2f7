// The box of an auto-width text, measured with the 2D canvas text metrics
// and kept in a small cache, since every layout of the board asks again.
import { canvasFont, TEXT_LH, TEXT_SIZE } from "../draw/textStyle";
import { num, text } from "../model/readers";
import type { CanvasItem } from "../model/types";

export interface TextBox {
  dx: number;
  dy: number;
  w: number;
  h: number;
}

export interface LineMetrics {
  width: number;
  left: number;
  right: number;
  ascent: number;
  descent: number;
}

/** What measuring needs of the page: the metrics of one line in a canvas font, or null where there are none. */
export type LineMeasurer = (font: string, line: string, spacing: number) => LineMetrics | null;

export const MEASURE_CACHE_MAX = 300;
const cache = new Map<string, TextBox>();

export const measureCacheSize = (): number => cache.size;
export const clearMeasureCache = (): void => cache.clear();

let ctx: CanvasRenderingContext2D | null | undefined;

/** The page's own measurer: a 2D canvas with the font and letter spacing set. */
export const canvasMeasurer: LineMeasurer = (font, line, spacing) => {
  if (ctx === undefined) {
    try {
      ctx = document.createElement("canvas").getContext("2d");
    } catch {
      ctx = null;
    }
  }
  if (!ctx) return null;
  ctx.font = font;
  const withSpacing = ctx as CanvasRenderingContext2D & { letterSpacing?: string };
  if ("letterSpacing" in withSpacing) withSpacing.letterSpacing = `${spacing}px`;
  const m = ctx.measureText(line);
  const extra = "letterSpacing" in withSpacing ? 0 : spacing * [...line].length;
  return { width: m.width + extra, left: m.actualBoundingBoxLeft, right: m.actualBoundingBoxRight + extra, ascent: m.fontBoundingBoxAscent, descent: m.fontBoundingBoxDescent };
};

/**
 * The ink box of an auto-width text relative to its stored position: the
 * widest line's advance is the width, each line placed by alignment in it,
 * the first baseline at (line height − (ascent + descent)) / 2 + ascent.
 * Without metrics, the stored box shifted by the spacing and half leading.
 */
export function measureTextBox(item: CanvasItem, measure: LineMeasurer = canvasMeasurer): TextBox {
  const { font, size } = canvasFont(item);
  const lh = num(item.lh, TEXT_LH);
  const ls = num(item.ls, 0);
  const align = text(item.align) || "left";
  const body = text(item.text);
  const key = [body, font, lh, ls, align].join("\u0001");
  const hit = cache.get(key);
  if (hit) return hit;
  const lines = body.split("\n");
  const metrics = lines.map((l) => measure(font, l, ls));
  let box: TextBox;
  if (metrics.some((m) => m === null)) {
    box = { dx: Math.max(0, ls), dy: Math.max(0, size * lh - size) / 2, w: num(item.w, 120), h: num(item.h, Math.round(TEXT_SIZE * TEXT_LH)) };
  } else {
    const ms = metrics as LineMetrics[];
    const lineH = Math.round(size * lh * 100) / 100;
    const wide = Math.max(...ms.map((m) => m.width));
    let left = Infinity;
    let right = -Infinity;
    ms.forEach((m) => {
      const start = align === "center" ? (wide - m.width) / 2 : align === "right" ? wide - m.width : 0;
      left = Math.min(left, start - m.left);
      right = Math.max(right, start + m.right);
    });
    const first = ms[0]!;
    const last = ms[ms.length - 1]!;
    const baseline = (lineH - (first.ascent + first.descent)) / 2 + first.ascent;
    const top = baseline - first.ascent;
    const bottom = baseline + (lines.length - 1) * lineH + last.descent;
    box = { dx: left, dy: top, w: Math.max(0, right - left), h: Math.max(0, bottom - top) };
    // The advance decides the box width; the ink offsets say where the glyphs start.
    box = { ...box, w: wide };
  }
  if (cache.size >= MEASURE_CACHE_MAX) cache.clear();
  cache.set(key, box);
  return box;
}

/** The size an auto-width text's box takes: the measured width (24..4000) and its lines' height (at least 8). */
export function autoTextSize(item: CanvasItem, measure: LineMeasurer = canvasMeasurer): { w: number; h: number } {
  const lines = text(item.text).split("\n").length;
  const box = measureTextBox(item, measure);
  const size = canvasFont(item).size;
  const lineH = Math.round(size * num(item.lh, TEXT_LH) * 100) / 100;
  return { w: Math.min(4000, Math.max(24, Math.ceil(box.w))), h: Math.max(8, Math.ceil(lineH * lines)) };
}
