// The parity program's page side: one entry's parameter case over one
// generated input, drawn by the engine's passes as the viewer draws them
// (the 8-bit stage), beside the plain-code reference and the encoder's
// filter text for the same picture. The comparison with the encoder and the
// table it writes are the run's (in the real window, with the system's ffmpeg).
import { ffColour } from "../../montage/effects/colour";
import { effectDef } from "../../montage/effects/registry";
import { vignetteRaster } from "../../montage/effects/vignette";
import type { ClipObject } from "../../montage/clip";
import type { Engine } from "../engine/types";
import { MATTE_FILTERS } from "../../montage/export/flatten";
import type { MatteType } from "../../montage/effects/mattes";
import { COPY_MODE, PASS, PLACE_MODE, PassBuilder, gpuEffectDef, packEffects, parityInput, refFrame, toImage, type FxImage, type InputName, type Pass } from "../fx";
import { FX_INPUT } from "../engine/webgl/compositor";
import { blend, cutBy, lut, matteChannel, roundEven } from "./draw";
import { genRaster } from "./rasters";
import type { TimelineClip } from "../../montage/types";
import { SEG } from "./types";
import { packFrame, serialiseFrame } from "./pack";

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
  /** The same passes as a compiled frame for the native engine, reading the input by FX_INPUT (null: nothing drawn). */
  native: Uint8Array | null;
  /** As `native`, packed with the compute variants (null for a type without one). */
  nativeCs: Uint8Array | null;
}

const empty = (entry: string, w: number, h: number, input: Uint8Array, error: string): ParityDraw => ({
  entry, w, h, passes: 0, outW: w, outH: h, input, gpu: null, js: null, filter: null, image: null, ms: 0, error, native: null, nativeCs: null,
});

/** A frame of one ops segment: the passes over the working target. */
export const opsFrame = (w: number, h: number, passes: Pass[]) =>
  packFrame({ w, h, segs: [{ kind: SEG.ops, w: 0, h: 0, clear: [0, 0, 0, 0], out: 0, passes }], bg: [0, 0, 0, 0], stage8: true, precision: 0, linear: false, frame: 0 });

/**
 * The passes as the native engine draws them: the w × h input picture (uploaded under FX_INPUT) copied into the
 * working target first, as the interface's engine does for an effect run; null when nothing is drawn. The frame
 * is of its result's size (`out`, which a packer may grow), as the export takes it.
 */
export function nativeFrame(w: number, h: number, passes: Pass[], out: { w: number; h: number } = { w, h }): Uint8Array | null {
  if (!passes.length) return null;
  const b = new PassBuilder(true);
  b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { handle: FX_INPUT, w, h });
  return serialiseFrame(opsFrame(out.w, out.h, [...b.passes, ...passes]));
}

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

/**
 * The export's track matte statements over a placed layer (the clip composite's, labels shortened): the layer's
 * own alpha times the matte, merged back. A soft-edged layer keeps its edge; merging the matte alone would replace it.
 */
export const matteStatements = (type: MatteType): string =>
  `split[tmc][tma];[tma]format=rgba,alphaextract,format=gray[tms];[${IMAGE_LABEL}]${MATTE_FILTERS[type]}[tmm];` +
  "[tms][tmm]blend=all_mode=multiply:shortest=1,format=gray[tmk];[tmc][tmk]alphamerge";

/** The planner's track matte over the picture in slot 0: the matte layer placed, its channel, the cut. */
function mattePasses(type: MatteType, matte: FxImage, w: number, h: number): PassBuilder {
  const b = new PassBuilder(true);
  const m = b.slot();
  b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { image: matte, dst: m, w, h });
  cutBy(b, 0, matteChannel(b, m, type), 0);
  return b;
}

/** A layer or generator case: the planner's passes over the input (the picture below), the export's statements for the same, the picture they lay in. */
interface LayerCase {
  passes: Pass[];
  filter: string;
  image: FxImage | null;
}

/** The input as the picture below a layer: opaque, as everything below a layer is once the background is laid. */
function opaque(img: FxImage): FxImage {
  const data = Uint8Array.from(img.data);
  for (let i = 3; i < data.length; i += 4) data[i] = 255;
  return { w: img.w, h: img.h, data };
}

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const alphaBy = (q: number) => (v: number) => roundEven(v * q);
/** The export's composite of a placed layer, at the frame's centre. */
const overlayText = (w: number, h: number) => `overlay=x=(${w}-w)/2+0:y=(${h}-h)/2+0:eof_action=pass:format=rgb`;
/** A picture moved `t` seconds on, in a time base fine enough that the frame rate's does not round the time. */
const movedTo = (t: number) => `settb=AVTB,setpts=PTS+${t.toFixed(4)}/TB`;
/** The export's fade of a clip's alpha over one second, read `at` seconds in (both inputs moved there, so they meet in time). */
const fadeAt = (dir: "in" | "out", at: number) => `${movedTo(at)},fade=t=${dir}:st=0:d=1.0000:alpha=1`;

/** A builder whose slots start above every slot of `passes`, which it runs from where it is called. */
function builderAbove(passes: readonly Pass[]): PassBuilder {
  const b = new PassBuilder(true);
  const top = Math.max(0, ...passes.flatMap((p) => [p.src, p.aux, p.dst, p.img]).filter((v) => v < 0x40000000));
  for (let i = 0; i < top; i++) b.slot();
  return b;
}

/** The layer `top` placed into a slot of its own and faded to `q`, over the picture in slot 0, as the planner lays a fading layer. */
function fadedOver(b: PassBuilder, top: FxImage, q: number, under: number): void {
  const l = b.slot();
  b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { image: top, dst: l, w: top.w, h: top.h });
  const f = b.slot();
  lut(b, l, f, [null, null, null, alphaBy(q)]);
  blend(b, "over", under, f, 0);
}

const LAYER_CASES: Readonly<Record<string, (params: Record<string, unknown>, below: FxImage) => LayerCase | null>> = {
  // The incoming clip at progress p over the outgoing one; the export fades the incoming clip's alpha in.
  "layer:cross": (params, below) => {
    const { w, h } = below;
    const p = num(params.p, 0.5);
    const top = parityInput("soft", w, h);
    const b = new PassBuilder(true);
    fadedOver(b, top, p, 0);
    return { passes: b.passes, image: top, filter: `${movedTo(p)}[pa];[${IMAGE_LABEL}]${fadeAt("in", p)}[pb];[pa][pb]${overlayText(w, h)}` };
  },
  // The clip fading out (or in) to q over black, or over the white plate the export lays under a white dip.
  ...Object.fromEntries(
    (["dipBlack", "dipWhite"] as const).map((kind) => [
      `layer:${kind}`,
      (params: Record<string, unknown>, below: FxImage): LayerCase => {
        const { w, h } = below;
        const q = num(params.q, 0.5);
        const dir = params.dir === "in" ? "in" : "out";
        const v = kind === "dipWhite" ? 255 : 0;
        const b = new PassBuilder(true);
        const clip = b.slot();
        b.copy(0, clip);
        const plate = b.slot();
        lut(b, 0, plate, [() => v, () => v, () => v, () => 255]);
        const f = b.slot();
        lut(b, clip, f, [null, null, null, alphaBy(q)]);
        blend(b, "over", plate, f, 0);
        const hex = kind === "dipWhite" ? "0xFFFFFF" : "0x000000";
        return { passes: b.passes, image: null, filter: `${fadeAt(dir, dir === "in" ? q : 1 - q)}[pf];color=c=${hex}:s=${w}x${h},format=rgba,${movedTo(dir === "in" ? q : 1 - q)}[pp];[pp][pf]${overlayText(w, h)}` };
      },
    ]),
  ),
  // An adjustment layer (an inverting one) over the whole picture, shown through a soft mask.
  "layer:adjustMask": (_params, below) => {
    const { w, h } = below;
    const fx = parityEffect("invert", {});
    const packed = packEffects([fx], { w, h, stage8: true, compute: false, t: 0, frame: 0, export: true, images: {} });
    const text = effectDef("invert")?.ffmpeg?.(fx, { tag: "a", w, h, export: true });
    if (!text || packed.unknown.length) return null;
    const mask = parityInput("soft", w, h);
    const b = builderAbove(packed.passes);
    const shot = b.slot();
    b.copy(0, shot);
    b.passes.push(...packed.passes);
    const l = b.slot();
    b.copy(0, l);
    b.copy(shot, 0);
    const m = b.slot();
    b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { image: mask, dst: m, w, h });
    const ch = b.slot();
    b.copy(m, ch, COPY_MODE.alpha);
    const cut = b.slot();
    cutBy(b, l, ch, cut);
    blend(b, "over", 0, cut, 0);
    const filter =
      `split[adjo][adjp];[adjp]format=rgba,${text},crop=min(iw\\,${w}):min(ih\\,${h}),pad=${w}:${h}:(ow-iw)/2:(oh-ih)/2:color=0x00000000[adjf];` +
      `[${IMAGE_LABEL}]scale=${w}:${h},format=rgba,alphaextract,format=gray[adjm];[adjf][adjm]alphamerge[adjk];[adjo][adjk]overlay=0:0:format=rgb`;
    return { passes: b.passes, image: mask, filter };
  },
  // A solid generator as the page draws it, against the export's colour source.
  "gen:solid": (params, below) => {
    const { w, h } = below;
    const color = typeof params.color === "string" ? params.color : "#000000";
    const raster = genRaster({ id: "parity-solid", gen: { type: "solid", color } } as unknown as TimelineClip, w, h);
    const g = raster?.canvas.getContext("2d");
    if (!raster || !g) return null;
    const image = { w, h, data: new Uint8Array(g.getImageData(0, 0, w, h).data.buffer) };
    const b = new PassBuilder(true);
    b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { image, w, h });
    return { passes: b.passes, image: null, filter: `nullsink;color=c=${ffColour(color, "#000000")}:s=${w}x${h},format=rgba` };
  },
};

/** One case of a layer entry, against the export's own statements for it; null for an entry not measured yet. */
async function drawLayerCase(engine: Engine, entry: string, params: Record<string, unknown>, input: FxImage): Promise<ParityDraw | null> {
  const type = MATTE_ENTRIES[entry];
  const { w, h } = input;
  let c: LayerCase | null;
  if (type) {
    const matte = matteInput(w, h);
    c = { passes: mattePasses(type, matte, w, h).passes, filter: matteStatements(type), image: matte };
  } else {
    const make = LAYER_CASES[entry];
    if (!make) return null;
    input = opaque(input);
    c = make(params, input);
    if (!c) return empty(entry, w, h, Uint8Array.from(input.data), `«${entry}»: случай не собран`);
  }
  const frame = opsFrame(w, h, c.passes);
  const data = Uint8Array.from(input.data);
  const ms = engine.fx_run(w, h, data, frame.meta, frame.uni, frame.tables, frame.images);
  if (ms < 0) return empty(entry, w, h, data, engine.take_errors() || "проход не выполнен");
  const gpu = await engine.comp_read();
  return { entry, w, h, passes: c.passes.length, outW: w, outH: h, input: data, gpu, js: null, filter: c.filter, image: c.image, ms, error: null, native: nativeFrame(w, h, c.passes), nativeCs: null };
}

/** One case through the engine, the reference and the registry's filter text. */
export async function drawParityCase(engine: Engine, entry: string, params: Record<string, unknown>, inputName: InputName, w: number, h: number): Promise<ParityDraw> {
  if (entry.includes(":")) {
    const input = parityInput(inputName, w, h);
    return (await drawLayerCase(engine, entry, params, input)) ?? { ...empty(entry, w, h, Uint8Array.from(input.data), `«${entry}» ещё не измеряется`), unmeasured: true };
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
  const frame = opsFrame(w, h, packed.passes);
  const ms = packed.passes.length ? engine.fx_run(w, h, input, frame.meta, frame.uni, frame.tables, frame.images) : 0;
  if (ms < 0) {
    const errors = JSON.parse(engine.take_errors() || "[]") as { m: string }[];
    return empty(entry, w, h, input, errors.map((e) => e.m).join("; ") || "проход не выполнен");
  }
  const gpu = packed.passes.length ? await engine.comp_read() : input;
  const ref = def.frameRef ? toImage(def.frameRef(fx, refFrame(img), { w, h, t: 0, frame: 0, export: true })) : null;
  const filter = effectDef(entry)?.ffmpeg?.(fx, { tag: "p", w, h, export: true, ...(image ? { img: IMAGE_LABEL } : {}) }) ?? null;
  // The native engine runs compute passes: its frames of a type with a compute variant are measured both ways.
  const cs = def.compute ? packEffects([fx], { ...o, compute: true, images: image ? { 0: image } : {} }) : null;
  return {
    entry, w, h, passes: packed.passes.length, outW: packed.w, outH: packed.h, input, gpu, js: ref ? Uint8Array.from(ref.data) : null, filter, image, ms, error: null,
    native: nativeFrame(w, h, packed.passes, packed), nativeCs: cs && !cs.unknown.length ? nativeFrame(w, h, cs.passes, cs) : null,
  };
}
