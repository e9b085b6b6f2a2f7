// Packers of the blur and stylize families. Numbers are read and rounded as
// the registry's filter texts read and write them, so the passes compute
// what the export's graph computes.
import { hexRgb } from "../../../montage/effects/colour";
import { dirblurOffsets, glowParams, ishadowParams, shadowMargin } from "../../../montage/effects/filters";
import { num } from "../../../montage/effects/numbers";
import type { ClipObject } from "../../../montage/clip";
import { blurInto, blurSigma } from "../blur";
import { alphaCopy, allFns, blend, clamp255, colourFns, dec, lut, over, rgbFns, shift, toPlanar } from "./ops";
import { BLEND_OP, PASS, PassBuilder } from "../passes";
import type { PackOptions, PackResult, Packer } from "../packTypes";

const done = (b: PassBuilder, size?: { w: number; h: number }): PackResult => ({ passes: b.passes, ...(size ? { size } : {}) });

/** A blur inside a packer: σ as the filter writes it, with the engine's compute passes when offered. */
function blurStep(b: PassBuilder, o: PackOptions, src: number, dst: number, sigma: number, extra: { margin?: number; smear?: boolean; final?: boolean; mask?: readonly number[] } = {}): void {
  blurInto(b, src, dst, blurSigma(sigma), { ...extra, compute: o.compute, w: o.w, h: o.h });
}

export const blur: Packer = (fx, o) => {
  const s = num(fx.sigma, 8, 0, 1024);
  if (s <= 0) return null;
  const b = new PassBuilder(o.stage8);
  blurStep(b, o, toPlanar(b, 0), 0, s, { final: true });
  return done(b);
};

export const sharpen: Packer = (fx, o) => {
  const k = num(fx.amount, 0.5, 0, 3);
  if (k <= 0) return null;
  const b = new PassBuilder(o.stage8);
  const A = b.slot();
  const B = b.slot();
  b.copy(0, A);
  // Both of the blend's inputs come through the conversion to planar RGB.
  const P = toPlanar(b, A);
  // The layer carries no transparent margin for a sharpen: the blur repeats the edge, as the encoder's does. The
  // expression reads the blur's whole codes.
  blurStep(b, o, P, B, 1, { margin: 0, final: true });
  blend(b, BLEND_OP.sharpen, P, B, 0, { k: [dec(1 + k), dec(k)], final: true });
  return done(b);
};

export const dirblur: Packer = (fx, o) => {
  const offs = dirblurOffsets(fx);
  if (!offs.length) return null;
  const b = new PassBuilder(o.stage8);
  b.pass(PASS.dirmix, { 0: [offs.length, Math.fround(1 / offs.length), 0, 0] }, { table: offs.flat() });
  return done(b);
};

export const progblur: Packer = (fx, o) => {
  if (!o.image) return null;
  const from = num(fx.from, 0, 0, 100);
  const to = num(fx.to, 24, 0, 100);
  if (Math.max(from, to) < 0.5) return null;
  const b = new PassBuilder(o.stage8);
  const [A, B, C] = [b.slot(), b.slot(), b.slot()];
  const margin = Math.ceil((3 * Math.max(from, to)) / 2);
  b.copy(0, A);
  blurStep(b, o, A, B, from / 2, { margin, smear: true });
  blurStep(b, o, A, C, to / 2, { margin, smear: true });
  blend(b, BLEND_OP.maskedmerge, B, C, 0, { image: o.image, final: true });
  return done(b);
};

export const invert: Packer = (_fx, o) => {
  const b = new PassBuilder(o.stage8);
  lut(b, 0, 0, rgbFns((v) => 255 - v));
  return done(b);
};

export const posterize: Packer = (fx, o) => {
  const n = Math.round(num(fx.levels, 6));
  if (n < 2) return null;
  const levels = Math.min(32, n);
  const b = new PassBuilder(o.stage8);
  lut(b, 0, 0, rgbFns((v) => (Math.min(levels - 1, Math.max(0, Math.floor((v / 255) * levels))) * 255) / (levels - 1)), { nearest: true });
  return done(b);
};

export const fill: Packer = (fx, o) => {
  const amount = num(fx.amount, 1, 0, 1);
  if (amount <= 0.001) return null;
  const rgb = hexRgb(fx.color, "#ffffff");
  const b = new PassBuilder(o.stage8);
  if (amount >= 1) {
    lut(b, 0, 0, colourFns(rgb));
    return done(b);
  }
  const A = b.slot();
  const B = b.slot();
  b.copy(0, A);
  lut(b, A, B, colourFns(rgb));
  // The coloured copy is the blend's top, weighted by the amount.
  blend(b, BLEND_OP.normal, B, A, 0, { opacity: dec(amount), final: true });
  return done(b);
};

function glowLike(fx: ClipObject, o: PackOptions): PackResult | null {
  const p = glowParams(fx);
  if (!p) return null;
  const { radius, intensity, T, tint } = p;
  const lo = dec(255 * T);
  const span = dec(1 - T);
  const b = new PassBuilder(o.stage8);
  const [A, B, C, D] = [b.slot(), b.slot(), b.slot(), b.slot()];
  b.copy(0, A);
  lut(b, A, B, rgbFns((v) => clamp255((v - lo) / span)));
  blurStep(b, o, B, C, radius, { margin: Math.ceil(3 * radius) + 1 });
  const amp = (c: number) => (v: number) => clamp255(v * dec(tint[c]! * intensity));
  lut(b, C, D, [amp(0), amp(1), amp(2), null]);
  blend(b, BLEND_OP.screen, A, D, 0, { keepAlpha: true, final: true });
  return done(b);
}

export const glow: Packer = (fx, o) => glowLike({ ...fx, type: "glow" }, o);
export const halation: Packer = (fx, o) => glowLike({ ...fx, type: "halation" }, o);

/** The drop shadow's blur σ, whole-pixel offset, margin, colour and opacity as the filter text writes them; null when it shows nothing. */
export function shadowParams(fx: ClipObject): { s: number; dx: number; dy: number; m: number; rgb: [number, number, number]; op: number } | null {
  const opacity = num(fx.opacity, 1, 0, 1);
  if (opacity <= 0) return null;
  return {
    s: num(fx.blur, 8, 0, 1000) / 2,
    dx: Math.round(num(fx.x, 0, -4000, 4000)),
    dy: Math.round(num(fx.y, 4, -4000, 4000)),
    m: shadowMargin(fx),
    rgb: hexRgb(fx.color, "#000000"),
    op: dec(opacity),
  };
}

export const shadow: Packer = (fx, o) => {
  const p = shadowParams(fx);
  if (!p) return null;
  const { s, dx, dy, m, rgb, op } = p;
  const size = { w: o.w + 2 * m, h: o.h + 2 * m };
  const b = new PassBuilder(o.stage8);
  const [A, B, C, D] = [b.slot(), b.slot(), b.slot(), b.slot()];
  shift(b, 0, A, m, m, size);
  lut(b, A, B, [...colourFns(rgb).slice(0, 3), (v) => v * op]);
  // The blur works on the grown layer: the compute variant's frame is that size.
  blurStep(b, { ...o, ...size }, toPlanar(b, B), C, s, { margin: 0 });
  shift(b, C, D, dx, dy);
  over(b, D, A, 0, true);
  return done(b, size);
};

export const ishadow: Packer = (fx, o) => {
  const p = ishadowParams(fx);
  if (!p) return null;
  const { opacity, s, spread, dx, dy, rgb } = p;
  const op = dec(opacity);
  const b = new PassBuilder(o.stage8);
  const A = b.slot();
  const B = b.slot();
  b.copy(0, A);
  alphaCopy(b, A, B);
  let cur = B;
  if (spread > 0) {
    const S = b.slot();
    const C = b.slot();
    blurStep(b, o, B, S, spread, { margin: 0 });
    lut(b, S, C, allFns((v) => clamp255((v - 178.5) * 8)));
    cur = C;
  }
  if (dx || dy) {
    // Shifting before the inversion gives the white border the graph pads the inverted matte with.
    const M = b.slot();
    shift(b, cur, M, dx, dy);
    cur = M;
  }
  const D = b.slot();
  lut(b, cur, D, allFns((v) => 255 - v));
  const [F, G, H, J, K] = [b.slot(), b.slot(), b.slot(), b.slot(), b.slot()];
  blurStep(b, o, D, F, s, { margin: 0 });
  blend(b, BLEND_OP.multiply, F, B, G);
  lut(b, G, H, allFns((v) => v * op + 0.5));
  lut(b, A, J, colourFns(rgb));
  blend(b, BLEND_OP.alphamerge, J, H, K);
  over(b, A, K, 0, true);
  return done(b);
};

/** Block side of the mosaic; below 2 nothing is drawn. */
export function mosaicSide(fx: ClipObject): number {
  const n = Math.round(num(fx.size, 12));
  return n < 2 ? 0 : Math.min(256, n);
}

export const mosaic: Packer = (fx, o) => {
  const n = mosaicSide(fx);
  if (!n) return null;
  const b = new PassBuilder(o.stage8);
  const A = b.slot();
  b.pass(PASS.pixsum, { 0: [n, 0, 0, 0] }, { src: 0, dst: A, w: Math.ceil(o.w / n), h: Math.ceil(o.h / n) });
  b.pass(PASS.pixfill, { 0: [n, 0, 0, 0] }, { src: A, dst: 0, w: o.w, h: o.h });
  return done(b);
};

