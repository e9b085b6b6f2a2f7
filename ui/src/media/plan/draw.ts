// Passes that lay a layer result, cut by a mask or matte, blend and fade.
import { BLEND_OP, blendPass, COPY_MODE, lutPass, MBLUR_MODE, mblurPass, PASS, planarAlpha, PLACE_MODE, placeAffine, toPlanar, YUV_LUMA, type BlendOpName, type ChannelFn, type PassBuilder } from "../fx";
import type { LayerResult } from "./types";

const alphaOf = (r: LayerResult): [number, number] => (r.alphaMul === null ? [1, 0] : [r.alphaMul, 1]);
const fadeOf = (r: LayerResult): { alphaMul?: number } => (r.alphaMul === null ? {} : { alphaMul: r.alphaMul });

/**
 * Lay a layer result over slot `src` (or over nothing with `underlay`) into `dst`:
 * motion-blur subframes, an accumulated sum, an affine or a whole-pixel offset.
 */
export function drawLayer(b: PassBuilder, r: LayerResult, src: number, dst: number, underlay: boolean): void {
  const flag = underlay ? 1 : 0;
  const [am, has] = alphaOf(r);
  const box = r.box ?? [0, 0, 1e9, 1e9];
  if (r.mbs && r.mbs.length) {
    const m = mblurPass(r.mbs, { flag, jitter: r.jitter, mode: MBLUR_MODE.mean, ...fadeOf(r), box });
    b.pass(PASS.mblur, m.u, { table: m.table, handle: r.handle, src, dst });
  } else if (r.sum) {
    b.pass(PASS.mblur, { 0: [1, flag, 0, MBLUR_MODE.lay], 1: [am, has, 0, 0], 2: box }, { handle: r.handle, src, dst });
  } else if (r.affine) {
    b.pass(PASS.place, placeAffine(r.affine, { ...fadeOf(r), nearest: r.nearest, direct: underlay }), { handle: r.handle, src, dst });
  } else {
    b.pass(PASS.place, { 0: [PLACE_MODE.at, flag, r.x, r.y], 2: [0, 0, am, has] }, { handle: r.handle, src, dst });
  }
}

/** A blend pass; `aux` is the upper input. */
export const blend = (b: PassBuilder, op: BlendOpName, src: number, aux: number, dst: number, final = false): void => blendPass(b, BLEND_OP[op], src, aux, dst, { final });

/** A lookup pass with one function per enabled channel (R, G, B, A). */
export const lut = (b: PassBuilder, src: number, dst: number, fns: ChannelFn[]): void => lutPass(b, src, dst, fns);

/** Round half to even, as the 8-bit stage rounds. */
export function roundEven(v: number): number {
  const f = Math.floor(v);
  const d = v - f;
  if (d > 0.5) return f + 1;
  if (d < 0.5) return f;
  return f % 2 === 0 ? f : f + 1;
}

/** Alpha times the opacity (half to even in the 8-bit stage). */
export function fade(b: PassBuilder, opacity: number): void {
  lut(b, 0, 0, [null, null, null, (v) => (b.stage8 ? roundEven(v * opacity) : v * opacity)]);
}

/** Multiply slot `src`'s alpha by the alpha of `mask` (a matte channel in every channel), into `dst`. */
export function cutBy(b: PassBuilder, src: number, mask: number, dst: number): void {
  const a = b.slot();
  b.copy(src, a, COPY_MODE.alpha);
  const m = b.slot();
  blend(b, "multiply", a, mask, m);
  blend(b, "alphamerge", src, m, dst);
}

export type MatteKind = "alpha" | "alphaInv" | "luma" | "lumaInv";

/**
 * The weight the encoder's premultiply gives a colour of alpha `a`, out of
 * 256: its conversion to planar RGB lifts alphas of 128…254 by one, and
 * premultiply takes c·(A + ((A >> 1) & 1)), rounded >> 8, as the engine's
 * premultiply does in the 8-bit stage.
 */
export function encoderPremultiplyAlpha(a: number): number {
  const lifted = planarAlpha(a);
  return lifted + ((lifted >> 1) & 1);
}

/** Slot `src` premultiplied as the luma matte's conversion and premultiply do it, into a new slot. */
function premultipliedAsEncoder(b: PassBuilder, src: number): number {
  const pm = b.slot();
  b.copy(toPlanar(b, src), pm, COPY_MODE.premultiply);
  return pm;
}

/** The matte channel of a drawn matte layer in slot `src`, into every channel of a new slot. */
export function matteChannel(b: PassBuilder, src: number, type: MatteKind): number {
  let out = b.slot();
  if (type === "luma" || type === "lumaInv") {
    // The luma of the premultiplied colour, as the encoder's matte reads it: a
    // half-covered edge counts half. Taken unpremultiplied again, every edge
    // pixel of a white title counted fully and the matted layer bled past it.
    const pm = premultipliedAsEncoder(b, src);
    const y = b.slot();
    b.pass(PASS.yuv, YUV_LUMA, { src: pm, dst: y });
    b.copy(y, out, COPY_MODE.red);
  } else {
    b.copy(src, out, COPY_MODE.alpha);
  }
  if (type === "alphaInv" || type === "lumaInv") {
    const inv = b.slot();
    const neg = (v: number) => 255 - v;
    lut(b, out, inv, [neg, neg, neg, neg]);
    out = inv;
  }
  return out;
}

export interface CompositeOptions {
  blend: BlendOpName;
  matte: { result: LayerResult; type: MatteKind } | null;
}

/** Composite a layer result onto the current target (slot 0). */
export function composite(b: PassBuilder, r: LayerResult, o: CompositeOptions): void {
  let layer = 0;
  if (o.matte) {
    const m = b.slot();
    drawLayer(b, o.matte.result, 0, m, true);
    const channel = matteChannel(b, m, o.matte.type);
    const l = b.slot();
    drawLayer(b, r, 0, l, true);
    layer = b.slot();
    cutBy(b, l, channel, layer);
  }
  if (o.blend === "normal") {
    if (layer) blend(b, "over", 0, layer, 0);
    else drawLayer(b, r, 0, 0, false);
    return;
  }
  if (!layer) {
    layer = b.slot();
    drawLayer(b, r, 0, layer, true);
  }
  const copy = b.slot();
  b.copy(0, copy);
  if (o.blend === "addition") {
    const pm = b.slot();
    b.copy(layer, pm, COPY_MODE.premultiply);
    blend(b, "addition", copy, pm, 0);
    return;
  }
  const mixed = b.slot();
  blend(b, o.blend, copy, layer, mixed);
  // alphamerge takes the alpha from its second input's first channel.
  const alpha = b.slot();
  b.copy(layer, alpha, COPY_MODE.alpha);
  const withAlpha = b.slot();
  blend(b, "alphamerge", mixed, alpha, withAlpha);
  blend(b, "over", copy, withAlpha, 0);
}

