// Pictures the page draws for the engine: generator rasters, mask rasters,
// layers drawn with their page filters, and the images effects need. Each is
// cached with a version, so an upload happens only when it changed.
import { drawGenerator, generatorPad, shapeFollowingMask } from "../../montage/effects/generators";
import { maskRasterOf } from "../../montage/effects/masks";
import { cssFilterOf, type PageFilterContext } from "../../montage/effects/pageFilters";
import { effectImagesOf } from "../../montage/effects/registry";
import type { TimelineClip } from "../../montage/types";

export interface Raster {
  canvas: HTMLCanvasElement;
  /** Changes whenever the picture changes. */
  version: string;
  pad: number;
  ss: number;
}

const GEN_CACHE = 96;
const genCache = new Map<string, Raster>();
let fontEpoch = 0;

// A font that loads later changes how titles draw.
if (typeof document !== "undefined" && document.fonts && typeof document.fonts.addEventListener === "function") {
  document.fonts.addEventListener("loadingdone", () => {
    fontEpoch++;
    genCache.clear();
  });
}

function canvasOf(w: number, h: number): HTMLCanvasElement | null {
  if (typeof document === "undefined") return null;
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

/** A generator drawn at the composition size plus its pad, supersampled; cached per clip, size and pad. */
export function genRaster(clip: TimelineClip, W: number, H: number, supersample = 1): Raster | null {
  const gen = shapeFollowingMask(clip, W, H);
  if (!gen) return null;
  const pad = generatorPad(clip, { w: W, h: H });
  const version = `${fontEpoch}|${JSON.stringify(gen)}`;
  const key = `${clip.id}|${W}x${H}|${pad}|${supersample}`;
  const hit = genCache.get(key);
  if (hit && hit.version === version) return hit;
  const c = canvasOf((W + 2 * pad) * supersample, (H + 2 * pad) * supersample);
  const ctx = c?.getContext("2d");
  if (!c || !ctx) return null;
  ctx.scale(supersample, supersample);
  // The drawing's area is the frame; the pad is room around it.
  drawGenerator(ctx, gen, W, H, pad);
  const r: Raster = { canvas: c, version, pad, ss: supersample };
  genCache.delete(key);
  genCache.set(key, r);
  while (genCache.size > GEN_CACHE) genCache.delete(genCache.keys().next().value!);
  return r;
}

/** The clip's masks drawn as alpha at W × H, or null when there is nothing to draw. */
export function matteRaster(clip: TimelineClip, W: number, H: number): Raster | null {
  const m = maskRasterOf(clip.masks, W, H);
  if (!m || !m.canvas) return null;
  return { canvas: m.canvas, version: m.key, pad: 0, ss: 1 };
}

export const legacyId = (clip: Pick<TimelineClip, "id">, keyPrefix = ""): string => `lg:${keyPrefix}${clip.id}`;

/** The page-filter context of a layer drawn for the engine at composition scale. */
export function legacyCtx(W: number, H: number, t: number, frame: number, w?: number, h?: number): PageFilterContext {
  return { k: 1, w: W, h: H, pw: w ?? W, ph: h ?? H, q: 1, t, frame };
}

/**
 * A page element drawn into a canvas with the clip's page filter, its pad
 * filled by repeating the edge pixels, and its masks cut out.
 */
export function legacyRaster(el: CanvasImageSource, clip: TimelineClip, w: number, h: number, pad: number, ctxInfo: PageFilterContext): HTMLCanvasElement | null {
  const c = canvasOf(w + 2 * pad, h + 2 * pad);
  const ctx = c?.getContext("2d");
  if (!c || !ctx) return null;
  ctx.filter = cssFilterOf(clip, ctxInfo) || "none";
  ctx.drawImage(el, pad, pad, w, h);
  ctx.filter = "none";
  if (pad > 0) {
    // Repeat the edges into the pad.
    ctx.drawImage(c, pad, pad, 1, h, 0, pad, pad, h);
    ctx.drawImage(c, pad + w - 1, pad, 1, h, pad + w, pad, pad, h);
    ctx.drawImage(c, 0, pad, w + 2 * pad, 1, 0, 0, w + 2 * pad, pad);
    ctx.drawImage(c, 0, pad + h - 1, w + 2 * pad, 1, 0, pad + h, w + 2 * pad, pad);
  }
  const mask = matteRaster(clip, w + 2 * pad, h + 2 * pad);
  if (mask) {
    ctx.globalCompositeOperation = "destination-in";
    ctx.drawImage(mask.canvas, 0, 0);
    ctx.globalCompositeOperation = "source-over";
  }
  return c;
}

const imageCache = new Map<string, HTMLImageElement>();

/** The images the clip's effects need, per effect index, or pending while one still loads. */
export function fxImagesOf(clip: TimelineClip, o: { w: number; h: number }): Record<number, HTMLImageElement> | { pending: true } {
  const out: Record<number, HTMLImageElement> = {};
  let pending = false;
  for (const img of effectImagesOf(clip, o)) {
    const index = Number(/e(\d+)$/.exec(img.label)?.[1] ?? -1);
    let el = imageCache.get(img.url);
    if (!el) {
      if (typeof Image === "undefined") return { pending: true };
      el = new Image();
      el.src = img.url;
      imageCache.set(img.url, el);
      if (imageCache.size > 64) imageCache.delete(imageCache.keys().next().value!);
    }
    if (!el.complete || !el.naturalWidth) pending = true;
    else if (index >= 0) out[index] = el;
  }
  return pending ? { pending: true } : out;
}
