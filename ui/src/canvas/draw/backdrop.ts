// The backdrop under the items and the rulers over the board, drawn on 2D
// canvases at the screen's pixel ratio (kept within 1..4): the dot grid at
// the centres of the 40-unit cells, the guides, and the rulers' ticks,
// labels and guide marks.
import type { CanvasGuide } from "../model/types";
import type { View } from "../board/view";

export const GRID = 40;
export const DOT_MIN_PX = 3;
export const RULER_PX = 18;

export const pixelRatio = (dpr: number): number => Math.min(4, Math.max(1, Number.isFinite(dpr) ? dpr : 1));

/** No dots where the grid's step on screen is under 3 pixels. */
export const dotsShown = (k: number): boolean => GRID * k >= DOT_MIN_PX;

/** The ruler's label step: of 1, 2, 5 and 10 times a power of ten, the nearest to 90 / k on a logarithmic scale. */
export function rulerStep(k: number): number {
  const want = 90 / k;
  const p = Math.pow(10, Math.floor(Math.log10(want)));
  let best = p;
  for (const m of [1, 2, 5, 10]) if (Math.abs(Math.log(m * p) - Math.log(want)) < Math.abs(Math.log(best) - Math.log(want))) best = m * p;
  return best;
}

export interface BackdropLook {
  dots: boolean;
  dotColor: string;
  guides: readonly CanvasGuide[];
  guideColor: string;
}

type Ctx = CanvasRenderingContext2D;

/** Sizes the canvas to the area at the pixel ratio; answers the ratio in use. */
export function fitCanvas(c: HTMLCanvasElement, w: number, h: number, dpr: number): number {
  const r = pixelRatio(dpr);
  const pw = Math.max(1, Math.round(w * r));
  const ph = Math.max(1, Math.round(h * r));
  if (c.width !== pw) c.width = pw;
  if (c.height !== ph) c.height = ph;
  return r;
}

export function drawBackdrop(ctx: Ctx, v: View, w: number, h: number, ratio: number, look: BackdropLook): void {
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, w, h);
  if (look.dots && dotsShown(v.k)) {
    ctx.fillStyle = look.dotColor;
    const step = GRID * v.k;
    const i0 = Math.floor((-v.x / v.k - GRID / 2) / GRID);
    const j0 = Math.floor((-v.y / v.k - GRID / 2) / GRID);
    const x0 = (GRID / 2 + i0 * GRID) * v.k + v.x;
    const y0 = (GRID / 2 + j0 * GRID) * v.k + v.y;
    ctx.beginPath();
    for (let y = y0; y <= h + step; y += step) {
      for (let x = x0; x <= w + step; x += step) {
        ctx.moveTo(x + 1, y);
        ctx.arc(x, y, 1, 0, Math.PI * 2);
      }
    }
    ctx.fill();
  }
  if (look.guides.length) {
    ctx.globalAlpha = 0.55;
    ctx.fillStyle = look.guideColor;
    const width = Math.max(1, v.k);
    for (const g of look.guides) {
      if (g.axis === "x") ctx.fillRect(g.v * v.k + v.x - width / 2, 0, width, h);
      else ctx.fillRect(0, g.v * v.k + v.y - width / 2, w, width);
    }
    ctx.globalAlpha = 1;
  }
}

export interface RulerLook {
  back: string;
  tick: string;
  text: string;
  guide: string;
  font: string;
}

/**
 * One ruler: "x" along the top (values of board x), "y" down the left;
 * `start` is where the ruler's canvas begins in the board area (after the
 * corner square).
 */
export function drawRuler(ctx: Ctx, axis: "x" | "y", v: View, length: number, ratio: number, guides: readonly CanvasGuide[], look: RulerLook, start = 0): void {
  const along = axis === "x";
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  const w = along ? length : RULER_PX;
  const h = along ? RULER_PX : length;
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = look.back;
  ctx.fillRect(0, 0, w, h);
  const step = rulerStep(v.k);
  const minor = step / 5;
  const offset = (along ? v.x : v.y) - start;
  const first = Math.floor(-offset / v.k / minor) * minor;
  const last = (length - offset) / v.k;
  ctx.fillStyle = look.tick;
  ctx.font = look.font;
  ctx.textBaseline = "top";
  for (let n = 0, b = first; b <= last && n < 5000; n++, b = first + n * minor) {
    const at = Math.round(b * v.k + offset) + 0.5;
    const major = Math.abs(b / step - Math.round(b / step)) < 1e-6;
    const len = major ? 6 : 3;
    if (along) ctx.fillRect(at - 0.5, RULER_PX - len, 1, len);
    else ctx.fillRect(RULER_PX - len, at - 0.5, len, 1);
    if (!major) continue;
    const label = String(Math.round(b * 1000) / 1000);
    ctx.fillStyle = look.text;
    if (along) ctx.fillText(label, at + 2, 2);
    else {
      ctx.save();
      ctx.translate(2, at + 2);
      ctx.rotate(Math.PI / 2);
      ctx.fillText(label, 0, -RULER_PX + 6);
      ctx.restore();
    }
    ctx.fillStyle = look.tick;
  }
  ctx.fillStyle = look.guide;
  for (const g of guides) {
    if ((g.axis === "x") !== along) continue;
    const at = Math.round(g.v * v.k + offset);
    if (along) ctx.fillRect(at, 0, 1, RULER_PX);
    else ctx.fillRect(0, at, RULER_PX, 1);
  }
}
