// Small pass recipes the packers share: lookups, blends and alpha copies
// written the one way the engine reads them.
import { blendUniforms, lutTable, lutUniforms, type ChannelFn } from "../layouts";
import { BLEND_OP, COPY_MODE, PASS, type FxImage, type FxTexture, type PassBuilder } from "../passes";

export const clamp255 = (v: number) => Math.min(255, Math.max(0, v));
/** Rounds as the filter texts write their numbers. */
export const dec = (v: number, d = 4) => Number(v.toFixed(d));

export function lut(b: PassBuilder, src: number, dst: number, fns: readonly ChannelFn[], o: { nearest?: boolean; ramp?: readonly [number, number, number] } = {}): void {
  b.pass(PASS.lut, lutUniforms(fns, o), { src, dst, table: lutTable(fns, b.stage8) });
}

/** The same function on red, green and blue. */
export const rgbFns = (f: (v: number) => number): ChannelFn[] => [f, f, f, null];
export const allFns = (f: (v: number) => number): ChannelFn[] => [f, f, f, f];
/** Red, green and blue set to one colour. */
export const colourFns = (rgb: readonly number[]): ChannelFn[] => [() => rgb[0]!, () => rgb[1]!, () => rgb[2]!, null];

export interface BlendOpts {
  final?: boolean;
  opacity?: number;
  mask?: readonly number[];
  k?: readonly [number, number];
  keepAlpha?: boolean;
  image?: FxImage | FxTexture | null;
}

/** A blend pass: src is the operation's first input (blend's top, overlay's main frame), aux the second. */
export function blend(b: PassBuilder, op: number, src: number, aux: number, dst: number, o: BlendOpts = {}): void {
  const u = blendUniforms(op, o);
  if (o.keepAlpha) u[0]![2] = 1;
  b.pass(PASS.blend, u, { src, aux, dst, image: o.image ?? null });
}

export const alphaCopy = (b: PassBuilder, src: number, dst: number) => b.copy(src, dst, COPY_MODE.alpha);

/** An alpha after the encoder's conversion of packed RGBA into planar RGB: 128…254 come out one higher. */
export const planarAlpha = (a: number): number => (a >= 128 && a < 255 ? a + 1 : a);

/**
 * The conversion the encoder inserts where an RGBA picture enters a filter that takes planar RGB only (gblur,
 * blend, premultiply), into a new slot; outside the 8-bit stage there is none and `src` is handed back.
 */
export function toPlanar(b: PassBuilder, src: number): number {
  if (!b.stage8) return src;
  const dst = b.slot();
  lut(b, src, dst, [null, null, null, planarAlpha]);
  return dst;
}

/** Lays aux over src as the encoder's overlay does. */
export const over = (b: PassBuilder, src: number, aux: number, dst: number, final = false) => blend(b, BLEND_OP.over, src, aux, dst, { final });

/** A whole-pixel shift of all four channels; zero outside unless the edge repeats. */
export function shift(b: PassBuilder, src: number, dst: number, dx: number, dy: number, o: { edge?: boolean; w?: number; h?: number } = {}): void {
  b.pass(PASS.shift, { 0: [dx, dy, dx, dy], 1: [dx, dy, dx, dy], 2: [o.edge ? 1 : 0, 0, 0, 0] }, { src, dst, ...(o.w ? { w: o.w, h: o.h } : {}) });
}
