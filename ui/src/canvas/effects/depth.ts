// Depth blur: four blur levels of the picture mixed per pixel by how far
// its depth lies from the focus, at a working size of at most 1400 pixels.
import { blurSurface, context, surface, type Surface } from "../masks/blur";
import type { Effect } from "../model/types";
import { effectNum } from "./records";

export const DEPTH_MAX_SIDE = 1400;
export const DEPTH_LEVELS = 4;

/** The working size of a picture and its scale from the natural size. */
export function workingSize(w: number, h: number): { w: number; h: number; scale: number } {
  const scale = Math.min(1, DEPTH_MAX_SIDE / Math.max(1, w, h));
  return { w: Math.max(1, Math.round(w * scale)), h: Math.max(1, Math.round(h * scale)), scale };
}

/** Radii of the four levels: strength × n / 3, scaled; below 0.01 no blur. */
export function levelRadii(strength: number, scale: number): number[] {
  return Array.from({ length: DEPTH_LEVELS }, (_, n) => {
    const radius = ((strength * n) / 3) * scale;
    return radius < 0.01 ? 0 : radius;
  });
}

/** The level position t of a pixel of depth d (0..1): 0 in focus, 3 at the contrast or beyond. */
export const levelOf = (d: number, focus: number, contrast: number): number => Math.min(1, Math.abs(d - focus) / contrast) * (DEPTH_LEVELS - 1);

/** Mixes the RGBA levels by the depth's red channel into `out`. */
export function mixLevels(levels: readonly Uint8ClampedArray[], depth: Uint8ClampedArray, focus: number, contrast: number, out: Uint8ClampedArray): void {
  const last = DEPTH_LEVELS - 1;
  for (let i = 0; i < out.length; i += 4) {
    const t = levelOf(depth[i]! / 255, focus, contrast);
    const lo = Math.min(last, Math.floor(t));
    const hi = Math.min(last, lo + 1);
    const f = t - lo;
    const a = levels[lo]!;
    const b = levels[hi]!;
    for (let c = 0; c < 4; c++) out[i + c] = a[i + c]! + (b[i + c]! - a[i + c]!) * f;
  }
}

export interface DepthParams {
  focus: number;
  contrast: number;
  strength: number;
  smooth: number;
}

export const depthParams = (fx: Effect): DepthParams => ({
  focus: effectNum(fx, "focus", 0.5),
  contrast: effectNum(fx, "contrast", 0.25),
  strength: effectNum(fx, "strength", 16),
  smooth: effectNum(fx, "smooth", 0),
});

type Source = CanvasImageSource & { width: number; height: number };

function drawn(src: Source, w: number, h: number, radius: number): Surface {
  const s = surface(w, h);
  context(s).drawImage(src, 0, 0, w, h);
  blurSurface(s, radius);
  return s;
}

const pixels = (s: Surface): Uint8ClampedArray => context(s).getImageData(0, 0, s.width, s.height).data;

/** The depth-blurred picture at its working size. */
export function renderDepthBlur(picture: Source, depthMap: Source, p: DepthParams): Surface {
  const { w, h, scale } = workingSize(picture.width, picture.height);
  const levels = levelRadii(p.strength, scale).map((radius) => pixels(drawn(picture, w, h, radius)));
  const depth = pixels(drawn(depthMap, w, h, p.smooth * scale));
  const out = surface(w, h);
  const ctx = context(out);
  const image = ctx.createImageData(w, h);
  mixLevels(levels, depth, p.focus, p.contrast, image.data);
  ctx.putImageData(image, 0, 0);
  return out;
}

/**
 * Runs `work` at most once per `ms`: a call inside the window is held and
 * the last one held runs when the window ends.
 */
export function throttleLast<A extends unknown[]>(work: (...args: A) => void, ms: number, now: () => number = Date.now, later: (f: () => void, ms: number) => unknown = setTimeout): (...args: A) => void {
  let lastRun = -Infinity;
  let held: A | null = null;
  let waiting = false;
  const run = (args: A) => {
    lastRun = now();
    work(...args);
  };
  return (...args: A) => {
    const left = lastRun + ms - now();
    if (left <= 0 && !waiting) return run(args);
    held = args;
    if (waiting) return;
    waiting = true;
    later(() => {
      waiting = false;
      const next = held!;
      held = null;
      run(next);
    }, Math.max(0, left));
  };
}

/** Maps a board point to the picture's pixel, turning back the item's rotation; null outside. */
export function pointInPicture(p: { x: number; y: number }, box: { x: number; y: number; w: number; h: number }, rotDeg: number, natural: { w: number; h: number }): { x: number; y: number } | null {
  const cx = box.x + box.w / 2;
  const cy = box.y + box.h / 2;
  const a = (-rotDeg * Math.PI) / 180;
  const dx = p.x - cx;
  const dy = p.y - cy;
  const lx = dx * Math.cos(a) - dy * Math.sin(a) + box.w / 2;
  const ly = dx * Math.sin(a) + dy * Math.cos(a) + box.h / 2;
  if (lx < 0 || ly < 0 || lx > box.w || ly > box.h || box.w <= 0 || box.h <= 0) return null;
  return { x: Math.min(natural.w - 1, Math.floor((lx / box.w) * natural.w)), y: Math.min(natural.h - 1, Math.floor((ly / box.h) * natural.h)) };
}
