// The parity program's page side: one entry's parameter case over one
// generated input, drawn by the engine's passes as the viewer draws them
// (the 8-bit stage), beside the plain-code reference and the encoder's
// filter text for the same picture. The comparison with the encoder and the
// table it writes are the run's (in the real window, with the system's ffmpeg).
import { cssFilterOf } from "../../editor/effects/pageFilters";
import { effectDef } from "../../editor/effects/registry";
import { vignetteRaster } from "../../editor/effects/vignette";
import type { ClipObject } from "../../editor/timeline/clip";
import type { Engine } from "../engine/types";
import { MATTE_FILTERS } from "../../editor/export/flatten";
import type { MatteType } from "../../editor/effects/mattes";
import { PASS, PLACE_MODE, PassBuilder, gpuEffectDef, packEffects, parityInput, refFrame, toImage, type FxImage, type InputName } from "../fx";
import { cutBy, matteChannel } from "./draw";
import { SEG } from "./types";
import { packFrame } from "./pack";

export interface ParityDraw {
  entry: string;
  w: number;
  h: number;
  /** Passes the effect packed into (0: it draws nothing with these settings). */
  passes: number;
  /** Output size (a packer may change it). */
  outW: number;
  outH: number;
  input: Uint8Array;
  gpu: Uint8Array | null;
  js: Uint8Array | null;
  filter: string | null;
  /** The effect's own picture, the filter text's second input (labelled IMAGE_LABEL). */
  image: FxImage | null;
  ms: number;
  error: string | null;
  /** An entry the run has no way to measure yet (layer entries other than the track mattes). */
  unmeasured?: boolean;
}

const empty = (entry: string, w: number, h: number, input: Uint8Array, error: string): ParityDraw => ({
  entry, w, h, passes: 0, outW: w, outH: h, input, gpu: null, js: null, filter: null, image: null, ms: 0, error,
});

function padded(img: FxImage, m: number): FxImage {
  if (m <= 0) return img;
  const W = img.w + 2 * m;
  const out = new Uint8Array(W * (img.h + 2 * m) * 4);
  for (let y = 0; y < img.h; y++) out.set(img.data.subarray(y * img.w * 4, (y + 1) * img.w * 4), ((y + m) * W + m) * 4);
  return { w: W, h: img.h + 2 * m, data: out };
}

/** Label of the effect picture in the filter text; the run feeds it as the encoder's second input. */
export const IMAGE_LABEL = "pimg";

/** Effects whose filter text lays a picture of their own over the frame: that picture, as the packer and the export draw it. */
const PICTURES: Record<string, (fx: ClipObject, w: number, h: number) => FxImage> = {
  vignette: (fx, w, h) => {
    const r = vignetteRaster(fx, w, h);
    return { w: r.w, h: r.h, data: Uint8Array.from(r.data) };
  },
};

/** The effect record a case describes. */
export const parityEffect = (entry: string, params: Record<string, unknown>): ClipObject => ({ ...params, type: entry, on: true }) as ClipObject;

/** Track matte entries: the matte kind each measures. */
const MATTE_ENTRIES: Readonly<Record<string, MatteType>> = {
  "layer:trkAlpha": "alpha",
  "layer:trkAlphaInv": "alphaInv",
  "layer:trkLuma": "luma",
  "layer:trkLumaInv": "lumaInv",
};

/** The matte layer of a track matte case: the soft-edged picture, whose colour and alpha both vary. */
const matteInput = (w: number, h: number) => parityInput("soft", w, h);

/** The planner's track matte over the picture in slot 0: the matte layer placed, its channel, the cut. */
function mattePasses(type: MatteType, matte: FxImage, w: number, h: number): PassBuilder {
  const b = new PassBuilder(true);
  const m = b.slot();
  b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { image: matte, dst: m, w, h });
  cutBy(b, 0, matteChannel(b, m, type), 0);
  return b;
}

/** One case of a layer entry, against the export's own statements for it; null for an entry not measured yet. */
async function drawLayerCase(engine: Engine, entry: string, input: FxImage): Promise<ParityDraw | null> {
  const type = MATTE_ENTRIES[entry];
  if (!type) return null;
  const { w, h } = input;
  const matte = matteInput(w, h);
  const b = mattePasses(type, matte, w, h);
  const frame = packFrame({ w, h, segs: [{ kind: SEG.ops, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes: b.passes }], bg: [0, 0, 0, 0], stage8: true, precision: 0, linear: false, frame: 0 });
  const data = Uint8Array.from(input.data);
  const ms = engine.fx_run(w, h, data, frame.meta, frame.uni, frame.tables, frame.images);
  if (ms < 0) return empty(entry, w, h, data, engine.take_errors() || "проход не выполнен");
  const gpu = await engine.comp_read();
  // The export lays the matte layer's channel on the layer as its alpha.
  const filter = `null[pl];[${IMAGE_LABEL}]${MATTE_FILTERS[type]}[pk];[pl][pk]alphamerge`;
  return { entry, w, h, passes: b.passes.length, outW: w, outH: h, input: data, gpu, js: null, filter, image: matte, ms, error: null };
}

/** One case through the engine, the reference and the registry's filter text. */
export async function drawParityCase(engine: Engine, entry: string, params: Record<string, unknown>, inputName: InputName, w: number, h: number): Promise<ParityDraw> {
  if (entry.includes(":")) {
    const input = parityInput(inputName, w, h);
    return (await drawLayerCase(engine, entry, input)) ?? { ...empty(entry, w, h, Uint8Array.from(input.data), `«${entry}» ещё не измеряется`), unmeasured: true };
  }
  const fx = parityEffect(entry, params);
  // The picture sits in the transparent margin its effect spreads into, as the planner lays a layer out.
  const m = Math.max(0, Math.ceil(effectDef(entry)?.spread?.(fx, { w, h }) ?? 0));
  const img = padded(parityInput(inputName, w, h), m);
  ({ w, h } = img);
  const input = Uint8Array.from(img.data);
  const def = gpuEffectDef(entry);
  if (!def) return empty(entry, w, h, input, `нет GPU-описания у «${entry}»`);
  const o = { w, h, stage8: true, compute: false, t: 0, frame: 0, export: true };
  const image = PICTURES[entry]?.(fx, w, h) ?? null;
  const packed = packEffects([fx], { ...o, images: image ? { 0: image } : {} });
  if (packed.unknown.length) return empty(entry, w, h, input, `не упаковано: ${packed.unknown.join(", ")}`);
  const frame = packFrame({ w, h, segs: [{ kind: SEG.ops, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes: packed.passes }], bg: [0, 0, 0, 0], stage8: true, precision: 0, linear: false, frame: 0 });
  const ms = packed.passes.length ? engine.fx_run(w, h, input, frame.meta, frame.uni, frame.tables, frame.images) : 0;
  if (ms < 0) {
    const errors = JSON.parse(engine.take_errors() || "[]") as { m: string }[];
    return empty(entry, w, h, input, errors.map((e) => e.m).join("; ") || "проход не выполнен");
  }
  const gpu = packed.passes.length ? await engine.comp_read() : input;
  const ref = def.frameRef ? toImage(def.frameRef(fx, refFrame(img), { w, h, t: 0, frame: 0, export: true })) : null;
  const filter = effectDef(entry)?.ffmpeg?.(fx, { tag: "p", w, h, export: true, ...(image ? { img: IMAGE_LABEL } : {}) }) ?? null;
  return { entry, w, h, passes: packed.passes.length, outW: packed.w, outH: packed.h, input, gpu, js: ref ? Uint8Array.from(ref.data) : null, filter, image, ms, error: null };
}

export interface EffectBench {
  type: string;
  passes: number;
  /** Median milliseconds of the engine's passes with the read-back, and of the page filter drawing the same effect (null without one). */
  gpuMs: number | null;
  pageMs: number | null;
  error: string | null;
}

const median = (list: number[]) => [...list].sort((a, b) => a - b)[list.length >> 1] ?? 0;

/** One type's passes on a w × h frame through the engine, against the page's CSS filter of the same effect on a 2D canvas. */
export async function benchEffect(engine: Engine, type: string, params: Record<string, unknown>, w: number, h: number, runs: number): Promise<EffectBench> {
  const img = parityInput("gradient", w, h);
  const input = Uint8Array.from(img.data);
  const fx = parityEffect(type, params);
  const packed = packEffects([fx], { w, h, stage8: true, compute: false, t: 0, frame: 0, export: false });
  const frame = packFrame({ w, h, segs: [{ kind: SEG.ops, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes: packed.passes }], bg: [0, 0, 0, 0], stage8: true, precision: 0, linear: false, frame: 0 });
  const gpu: number[] = [];
  let error: string | null = packed.unknown.length ? `не упаковано: ${packed.unknown.join(", ")}` : null;
  for (let r = 0; r <= runs && !error && packed.passes.length; r++) {
    const t0 = performance.now();
    if (engine.fx_run(w, h, input, frame.meta, frame.uni, frame.tables, frame.images) < 0) error = engine.take_errors();
    else await engine.comp_read();
    // The first run compiles the kind's shaders.
    if (r > 0) gpu.push(performance.now() - t0);
  }
  const css = cssFilterOf({ id: "bench", effects: [fx], fxOff: false } as never, { k: 1, w, h, t: 0 });
  const page: number[] = [];
  if (css && !css.includes("url(")) {
    const from = new OffscreenCanvas(w, h);
    from.getContext("2d")!.putImageData(new ImageData(new Uint8ClampedArray(input), w, h), 0, 0);
    const g = new OffscreenCanvas(w, h).getContext("2d", { willReadFrequently: true })!;
    for (let r = 0; r <= runs; r++) {
      const t0 = performance.now();
      g.clearRect(0, 0, w, h);
      g.filter = css;
      g.drawImage(from, 0, 0);
      g.getImageData(0, 0, w, h);
      if (r > 0) page.push(performance.now() - t0);
    }
  }
  return { type, passes: packed.passes.length, gpuMs: gpu.length ? median(gpu) : null, pageMs: page.length ? median(page) : null, error };
}
