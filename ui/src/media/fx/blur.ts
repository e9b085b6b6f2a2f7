// The encoder's one-step Gaussian blur as engine passes. The recursive
// filter is two one-sided exponentials per axis; its parameters are taken
// in single precision as the encoder takes them, so the taps match.
import { COPY_MODE, PASS, PassBuilder, ROUNDING, type Pass } from "./passes";
import { BLEND_OP } from "./passes";
import { blendUniforms } from "./layouts";

export interface GaussParams {
  lambda: number;
  nu: number;
  post: number;
  boundary: number;
  post2: number;
}

const f32 = Math.fround;
/** Finite and not denormal, as C's isnormal (zero counts as not normal). */
const normal = (v: number) => Number.isFinite(v) && Math.abs(v) >= 1.1754943508222875e-38;

export function gaussParams(sigma: number): GaussParams {
  const s = f32(sigma);
  const lambda = (s * s) / 2;
  const dnu = (1 + 2 * lambda - Math.sqrt(1 + 4 * lambda)) / (2 * lambda);
  let post = f32(dnu / lambda);
  let boundary = f32(1 / (1 - dnu));
  let nu = f32(dnu);
  if (!normal(post)) post = 1;
  if (!normal(boundary)) boundary = 1;
  if (!normal(nu)) nu = 0;
  return { lambda, nu, post, boundary, post2: f32(post * post) };
}

/** Samples kept of each one-sided exponential: the tail beyond weighs below 1e-5. */
export function blurTaps(nu: number): number {
  if (!(nu > 0) || nu >= 1) return 0;
  return Math.max(0, Math.ceil(Math.log(1e-5) / Math.log(nu)) - 1);
}

export const FIR_MAX_TAPS = 96;
/** Beyond this many taps the doubling scan gives way to the reduced-resolution blur. */
export const SCAN_MAX_TAPS = 1024;
const MIP_MAX_LEVELS = 8;

export type BlurVariant = "copy" | "compute" | "fragment" | "scan" | "mip";

export interface BlurOptions {
  /** The engine offers compute passes. */
  compute?: boolean;
  /** Transparent border the picture carries; absent: ceil(3σ). */
  margin?: number;
  /** The border repeats the edge pixel outward (fillborders smear). */
  smear?: boolean;
  /** The last pass rounds to whole codes in the 8-bit stage. */
  final?: boolean;
  mask?: readonly number[];
  /** Working size, needed by the compute variant. */
  w?: number;
  h?: number;
}

export interface BlurResult {
  variant: BlurVariant;
  taps: number;
}

const EDGE = { repeat: 1, smear: 3 } as const;

/**
 * The encoder's boundary scale continues each line by its end value, also where the picture ends in its
 * transparent margin (the layer is padded to the frame it is blurred in); a decaying continuation left the
 * outermost margin pixels at half their value.
 */
function edgeOf(m: number, smear: boolean): number {
  return m > 0 && smear ? EDGE.smear : EDGE.repeat;
}

/**
 * Samples the recursion of a repeated edge runs before each pixel: a start off by ν^n below 2^-40 of the line's
 * largest state leaves even its small states within a rounding step of the encoder's, where the two meet and go on alike.
 */
export function recursionWindow(nu: number): number {
  if (!(nu > 0) || nu >= 1) return 0;
  return Math.max(1, Math.ceil((-40 * Math.LN2) / Math.log(nu)));
}

function powers(nu: number, L: number): Float32Array {
  const t = new Float32Array(L + 1);
  for (let i = 0; i <= L; i++) t[i] = Math.pow(nu, i);
  return t;
}

interface Axis {
  nu: number;
  post: number;
  /** The boundary scale and the two axes' postscale in one, as the encoder applies them. */
  boundary: number;
  post2: number;
  L: number;
  m: number;
  edge: number;
  mask: readonly number[];
}

/** One axis as a causal and an anticausal convolution; returns the slot written. */
function firAxis(b: PassBuilder, a: Axis, dir: 0 | 1, src: number, dst: number, last: boolean): void {
  const table = powers(a.nu, a.L);
  const tmp = b.slot();
  // A repeated edge runs the encoder's recursion, which scales once after both axes.
  const recursive = a.edge === EDGE.repeat;
  const edge = [a.edge, a.m, a.nu, recursive ? (dir === 0 ? 1 : a.post2) : a.post];
  const run = recursive ? [a.boundary, recursionWindow(a.nu)] : [0, 0];
  b.pass(PASS.fir, { 0: [dir, a.L, 0, 0], 1: a.mask, 2: edge, 3: run }, { src, aux: src, dst: tmp, table });
  b.pass(PASS.fir, { 0: [dir, a.L, 1, last ? 1 : 0], 1: a.mask, 2: edge, 3: run }, { src: tmp, aux: src, dst, table });
}

function scanAxis(b: PassBuilder, a: Axis, dir: 0 | 1, src: number, dst: number, last: boolean): void {
  const steps = Math.ceil(Math.log2(a.L + 1));
  const edge = [a.edge, a.m, a.nu, a.post];
  let cur = src;
  for (let i = 0; i < steps; i++) {
    const n = 2 ** i;
    const out = b.slot();
    b.pass(PASS.scan, { 0: [dir, 0, n, Math.pow(a.nu, n)], 1: a.mask, 2: edge, 3: [0, 0, 0, 0] }, { src: cur, aux: src, dst: out });
    cur = out;
  }
  const forward = cur;
  for (let i = 0; i < steps; i++) {
    const n = 2 ** i;
    const end = i === steps - 1;
    const out = end ? dst : b.slot();
    // vec4 9 w marks the forward result read as img as a raw intermediate.
    b.pass(PASS.scan, { 0: [dir, 1, n, Math.pow(a.nu, n)], 1: a.mask, 2: edge, 3: [end ? 1 : 0, end && last ? 1 : 0, 0, 0], 9: [0, 0, 0, 1] }, { src: cur, aux: src, img: forward, dst: out });
    cur = out;
  }
}

function twoAxes(b: PassBuilder, a: Axis, src: number, dst: number, final: boolean, axis: typeof firAxis): void {
  const mid = b.slot();
  axis(b, a, 0, src, mid, false);
  axis(b, a, 1, mid, dst, final);
}

function mip(b: PassBuilder, sigma: number, a: Axis, src: number, dst: number, final: boolean): number {
  let level = 0;
  let s = sigma;
  while (level < MIP_MAX_LEVELS && blurTaps(gaussParams(s).nu) > FIR_MAX_TAPS) {
    level++;
    s = sigma / 2 ** level;
  }
  let cur = src;
  for (let i = 0; i < level; i++) {
    const out = b.slot();
    b.pass(PASS.down2, {}, { src: cur, dst: out });
    cur = out;
  }
  const g = gaussParams(s);
  const L = Math.min(FIR_MAX_TAPS, blurTaps(g.nu));
  const blurred = b.slot();
  twoAxes(b, { ...a, nu: g.nu, post: g.post, boundary: g.boundary, post2: g.post2, L, m: Math.ceil(a.m / 2 ** level) }, cur, blurred, false, firAxis);
  const up = b.slot();
  b.pass(PASS.up, { 0: [0, 0, 0, 0] }, { src: blurred, dst: up });
  b.pass(PASS.blend, blendUniforms(BLEND_OP.pickmask, { mask: a.mask, final }), { src, aux: up, dst });
  return L;
}

/** Blurs src into dst with σ; the variant follows from the taps and the engine's compute passes. */
export function blurInto(b: PassBuilder, src: number, dst: number, sigma: number, o: BlurOptions = {}): BlurResult {
  const g = gaussParams(sigma);
  const final = !!o.final;
  if (!(sigma > 0) || !(g.nu > 0)) {
    b.copy(src, dst, COPY_MODE.plain, final ? ROUNDING.round : ROUNDING.none);
    return { variant: "copy", taps: 0 };
  }
  const L = blurTaps(g.nu);
  const m = Math.round(o.margin ?? Math.ceil(3 * sigma));
  const mask = o.mask ?? [1, 1, 1, 1];
  const smear = !!o.smear;
  if (o.compute) {
    // A picture carries its margin: the encoder's frame ends where it ends, and the recursion repeats its edge
    // from there. Padding with zeros beyond bent the values near the edge down; only a smeared edge reaches out.
    const pad = smear ? m : 0;
    const w = (o.w ?? 0) + 2 * pad;
    const h = (o.h ?? 0) + 2 * pad;
    const u = { 0: [w, h, pad, g.nu], 1: [g.boundary, g.post2, smear ? 1 : 0, final && b.stage8 ? 1 : 0], 2: mask };
    // The compute passes read a raw slot: the target is copied into one first. Rows and columns filter the
    // engine's blur buffer in place and write no slot; the last pass reads the input again for the channels it
    // keeps and writes only a raw slot, which a blur onto the target copies on.
    const input = src === 0 ? b.slot() : src;
    if (input !== src) b.copy(src, input);
    b.pass(PASS.iirrows, u, { src: input });
    b.pass(PASS.iircols, u, { src: input });
    const out = dst === 0 ? b.slot() : dst;
    b.pass(PASS.iirout, u, { src: input, dst: out });
    if (out !== dst) b.copy(out, dst);
    return { variant: "compute", taps: L };
  }
  const axis: Axis = { nu: g.nu, post: g.post, boundary: g.boundary, post2: g.post2, L, m, edge: edgeOf(m, smear), mask };
  if (L <= FIR_MAX_TAPS) {
    twoAxes(b, axis, src, dst, final, firAxis);
    return { variant: "fragment", taps: L };
  }
  if (L <= SCAN_MAX_TAPS) {
    twoAxes(b, axis, src, dst, final, scanAxis);
    return { variant: "scan", taps: L };
  }
  return { variant: "mip", taps: mip(b, sigma, axis, src, dst, final) };
}

export interface BlurPlan extends BlurResult {
  passes: Pass[];
}

/** The blur of the current target on its own, for the planner and the bench. */
export function blurPlan(sigma: number, o: { compute?: boolean; margin?: number; stage8?: boolean; w?: number; h?: number } = {}): BlurPlan {
  const b = new PassBuilder(!!o.stage8);
  const r = blurInto(b, 0, 0, sigma, { ...o, final: true });
  return { ...r, passes: b.passes };
}

/** σ as the registry's filter text writes it: clamped to 0..1024 with three decimals. */
export const blurSigma = (sigma: number): number => Math.round(Math.min(1024, Math.max(0, sigma)) * 1000) / 1000;
