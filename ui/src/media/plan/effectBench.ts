// The effect kit's benchmark in the page: one type's passes on a large frame
// through the interface's engine with the read-back, against the page's own
// filter (CSS, or the SVG filter of the vector forms) drawing the same effect
// on a picture shown over the window. Figures only; the bench program prints them.
import { cssFilterOf, svgFiltersOf } from "../../montage/effects/pageFilters";
import type { Engine } from "../engine/types";
import { packEffects, parityInput, type FxImage } from "../fx";
import { opsFrame, parityEffect } from "./parityRun";

export interface EffectBench {
  type: string;
  passes: number;
  /** Median milliseconds of the engine's passes with the read-back, and of the page filter drawing the same effect (null without one). */
  gpuMs: number | null;
  pageMs: number | null;
  /** Why the page filter was not timed, when it was not. */
  page: string | null;
  error: string | null;
}

const median = (list: number[]) => [...list].sort((a, b) => a - b)[list.length >> 1] ?? 0;

async function timed(runs: number, run: () => unknown): Promise<number[]> {
  const out: number[] = [];
  for (let r = 0; r <= runs; r++) {
    const t0 = performance.now();
    await run();
    // The first run compiles the kind's shaders or builds the filter.
    if (r > 0) out.push(performance.now() - t0);
  }
  return out;
}

const SVG_NS = "http://www.w3.org/2000/svg";
const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

/**
 * Milliseconds per drawn frame of a picture shown with a filter over the
 * window, the picture swapped for its twin every frame so the filter runs
 * again over the whole of it, as under a playing clip. This web view's canvas takes a `filter` and
 * draws without it, and a filter referenced by url reaches only what the
 * page paints itself: the filters are timed where the page applies them, on
 * a layer holding a picture.
 */
async function filteredFrameMs(layer: HTMLElement, twin: HTMLElement, filter: string, frames: number): Promise<number> {
  layer.style.filter = filter;
  await frame();
  await frame();
  const t0 = performance.now();
  for (let i = 0; i < frames; i++) {
    twin.style.visibility = i % 2 ? "hidden" : "visible";
    await frame();
  }
  return (performance.now() - t0) / frames;
}

async function pictureOf(input: Uint8Array, w: number, h: number): Promise<HTMLImageElement> {
  const c = document.createElement("canvas");
  [c.width, c.height] = [w, h];
  c.getContext("2d")!.putImageData(new ImageData(new Uint8ClampedArray(input), w, h), 0, 0);
  const blob = await new Promise<Blob | null>((r) => c.toBlob(r, "image/png"));
  const img = new Image(w, h);
  img.src = URL.createObjectURL(blob!);
  await img.decode();
  return img;
}

/** The page filter's own share of a frame: the filtered layer's frame time less the plain one's; null with the reason when it has none. */
async function pageFilterMs(fx: ReturnType<typeof parityEffect>, input: Uint8Array, w: number, h: number, runs: number): Promise<{ ms: number | null; why: string | null }> {
  const clip = { id: "bench", effects: [fx], fxOff: false } as never;
  const ctx = { k: 1, w, h, t: 0 };
  const css = cssFilterOf(clip, ctx);
  if (!css) return { ms: null, why: "нет фильтра страницы" };
  const box = document.createElement("div");
  box.style.cssText = "position:fixed;left:0;top:0;width:100vw;height:100vh;overflow:hidden;z-index:2147483647;pointer-events:none;background:#000";
  const defs = document.createElementNS(SVG_NS, "svg");
  defs.setAttribute("width", "0");
  defs.setAttribute("height", "0");
  for (const f of css.includes("url(") ? svgFiltersOf(clip, ctx) : []) defs.appendChild(f);
  const layer = document.createElement("div");
  layer.style.cssText = `position:absolute;left:0;top:0;width:${w}px;height:${h}px`;
  const picture = await pictureOf(input, w, h);
  picture.style.cssText = "position:absolute;left:0;top:0";
  // The twin is the picture upside down: every pixel changes when it shows.
  const twin = await pictureOf(input, w, h);
  twin.style.cssText = "position:absolute;left:0;top:0;transform:scaleY(-1)";
  layer.append(picture, twin);
  box.append(defs, layer);
  document.body.appendChild(box);
  try {
    const frames = 6 * Math.max(1, runs);
    const plain = await filteredFrameMs(layer, twin, "none", frames);
    const filtered = await filteredFrameMs(layer, twin, css, frames);
    return { ms: Math.max(0, filtered - plain), why: null };
  } finally {
    box.remove();
    URL.revokeObjectURL(picture.src);
    URL.revokeObjectURL(twin.src);
  }
}

/** One type's passes on a w × h frame through the engine, against the page's filter of the same effect. */
export async function benchEffect(engine: Engine, type: string, params: Record<string, unknown>, w: number, h: number, runs: number): Promise<EffectBench> {
  const input = Uint8Array.from(parityInput("gradient", w, h).data);
  const fx = parityEffect(type, params);
  const o = { w, h, stage8: true, compute: false, t: 0, frame: 0, export: false };
  // A type drawn from a picture of its own (a mask, a displacement map, a texture) takes a generated one.
  const picture: FxImage = parityInput("bars", w, h);
  let packed = packEffects([fx], { ...o, images: {} });
  if (!packed.passes.length) packed = packEffects([fx], { ...o, images: { 0: picture } });
  const frame = opsFrame(w, h, packed.passes);
  let error: string | null = packed.unknown.length ? `не упаковано: ${packed.unknown.join(", ")}` : null;
  let gpu: number[] = [];
  if (!error && packed.passes.length)
    gpu = await timed(runs, async () => {
      if (error) return;
      if (engine.fx_run(w, h, input, frame.meta, frame.uni, frame.tables, frame.images) < 0) error = engine.take_errors();
      else await engine.comp_read();
    });
  const page = await pageFilterMs(fx, input, w, h, runs);
  return { type, passes: packed.passes.length, gpuMs: gpu.length && !error ? median(gpu) : null, pageMs: page.ms, page: page.why, error };
}
