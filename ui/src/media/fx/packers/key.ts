// Packers of the key family: matte choking, rough edges and the chroma key
// with its spill suppression.
import { nativeProcessors } from "../../../core/bridge";
import { hexRgb } from "../../../montage/effects/colour";
import { num } from "../../../montage/effects/numbers";
import { blurInto, blurSigma } from "../blur";
import { alphaCopy, allFns, blend, clamp255, dec, lut, over, toPlanar } from "./ops";
import { BLEND_OP, COPY_MODE, PASS, PassBuilder } from "../passes";
import type { PackOptions, Packer } from "../packTypes";
import { RGB2YUV } from "../scaler";

function blurStep(b: PassBuilder, o: PackOptions, src: number, dst: number, sigma: number, extra: { mask?: readonly number[]; final?: boolean } = {}): void {
  blurInto(b, src, dst, blurSigma(sigma), { margin: 0, compute: o.compute, w: o.w, h: o.h, ...extra });
}

export const choker: Packer = (fx, o) => {
  const amount = num(fx.amount, 2, -40, 40);
  if (Math.abs(amount) < 0.01) return null;
  const n = dec((0.5 + 0.2 * Math.sign(amount)) * 255);
  const b = new PassBuilder(o.stage8);
  const [A, B, C, D] = [b.slot(), b.slot(), b.slot(), b.slot()];
  b.copy(0, A);
  alphaCopy(b, A, B);
  blurStep(b, o, B, C, Math.abs(amount));
  lut(b, C, D, allFns((v) => clamp255((v - n) * 8)), { ramp: [n, 8, 0] });
  blend(b, BLEND_OP.alphamerge, A, D, 0, { final: true });
  return { passes: b.passes };
};

export const rough: Packer = (fx, o) => {
  const feather = num(fx.feather, 3, 0, 60);
  if (feather < 0.01) return null;
  const b = new PassBuilder(o.stage8);
  const [A, B, C, D, E, F] = [b.slot(), b.slot(), b.slot(), b.slot(), b.slot(), b.slot()];
  b.copy(0, A);
  b.copy(toPlanar(b, A), B, COPY_MODE.premultiply);
  blurStep(b, o, B, C, feather);
  b.copy(C, D, COPY_MODE.unpremultiply);
  // The export's graph lays the blurred copy over the picture.
  over(b, A, D, E);
  alphaCopy(b, D, F);
  blend(b, BLEND_OP.alphamerge, E, F, 0, { final: true });
  return { passes: b.passes };
};

const FIX10 = (x: number) => Math.round(x * 1024);

/** The key colour's chroma as the encoder's keyer computes it: full-range BT.601 in 1/1024 fixed point. */
export function keyChroma(rgb: readonly number[]): [number, number] {
  const [r, g, b] = rgb as [number, number, number];
  const u = ((-FIX10(0.16874) * r - FIX10(0.33126) * g + FIX10(0.5) * b + 511) >> 10) + 128;
  const v = ((FIX10(0.5) * r - FIX10(0.41869) * g - FIX10(0.08131) * b + 511) >> 10) + 128;
  return [u, v];
}

/** The scaler's chroma rows of its BT.601 table, 1/32768 units. */
export const YUV_ROWS = { u: RGB2YUV.u, v: RGB2YUV.v } as const;
/**
 * The yuv pass's range step (coefficient and offset of the scaler's chroma widening). The key graph converts to
 * studio-range YUV and the keyer compares that chroma as it is, so the step only takes the 14-bit chroma to the
 * 15 bits of the scaler's output stage (2 × 16384 / 2^14 = 2).
 */
export const CHROMA_RANGE = [16384, 0] as const;

/** The despill matrix: the key colour's dominant channel becomes half of each other channel. */
export function spillMatrix(rgb: readonly number[]): number[][] {
  const [r, g, b] = rgb as [number, number, number];
  const dominant = g >= r && g >= b ? 1 : b >= r ? 2 : 0;
  const rows = [
    [1, 0, 0],
    [0, 1, 0],
    [0, 0, 1],
  ];
  rows[dominant] = [0, 1, 2].map((c) => (c === dominant ? 0 : 0.5));
  return rows;
}

/** Left to itself, the encoder's filter graph takes one thread more than the processors it may run on, up to 16. */
const AUTO_THREADS_MAX = 16;

const processors = (): number => {
  const native = typeof window !== "undefined" ? nativeProcessors() : 0;
  if (native > 0) return native;
  return typeof navigator !== "undefined" && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 1;
};

/**
 * Slices the encoder's keyer works in when the editor exports on this machine: one per thread of the export's
 * filter graph, whose count the export leaves to the encoder (a single processor gets one thread); the first rows
 * of each slice see the key colour above them.
 */
export function encoderSlices(cpus = processors()): number {
  return cpus > 1 ? Math.min(cpus + 1, AUTO_THREADS_MAX) : 1;
}

export const key: Packer = (fx, o) => {
  const tolerance = dec(num(fx.tolerance, 0.18, 0.01, 1));
  const softness = dec(num(fx.softness, 0.1, 0, 1));
  const spill = num(fx.spill, 0.5, 0, 1);
  const chromaBlur = num(fx.chroma, 1.5, 0, 64);
  const rgb = hexRgb(fx.color, "#00b140");
  const [u, v] = keyChroma(rgb);
  const b = new PassBuilder(o.stage8);
  const [A, B, C, D, E] = [b.slot(), b.slot(), b.slot(), b.slot(), b.slot()];
  b.copy(0, A);
  b.pass(PASS.yuv, { 0: [0, 0, 0, 0], 1: [...YUV_ROWS.u, 0], 2: [...YUV_ROWS.v, 0], 3: [...CHROMA_RANGE, 0, 0] }, { src: A, dst: B });
  let uv = B;
  if (chromaBlur > 0) {
    uv = b.slot();
    blurStep(b, o, B, uv, chromaBlur, { mask: [0, 1, 1, 0], final: true });
  }
  b.pass(PASS.key, { 0: [u, v, tolerance, softness], 1: [Math.max(1, Math.round(o.slices ?? encoderSlices())), 0, 0, 0] }, { src: uv, dst: C });
  alphaCopy(b, A, D);
  blend(b, BLEND_OP.multiply, D, C, E);
  let picture = A;
  if (spill > 0) {
    const [G, H] = [b.slot(), b.slot()];
    const m = spillMatrix(rgb);
    b.pass(PASS.yuv, { 0: [1, 0, 0, 0], 1: [...m[0]!, 0], 2: [...m[1]!, 0], 3: [...m[2]!, 0] }, { src: A, dst: G });
    blend(b, BLEND_OP.darken, A, G, H, { opacity: dec(spill) });
    picture = H;
  }
  blend(b, BLEND_OP.alphamerge, picture, E, 0, { final: true });
  return { passes: b.passes };
};
