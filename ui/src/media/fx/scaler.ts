// The encoder scaler's bicubic filters for RGBA → RGBA scaling (its
// internal studio-range YUV with full chroma), computed as its integer
// arithmetic computes them, once per size pair. The scaling passes read
// the filter positions and coefficients from their tables.
import { PASS, type PassBuilder } from "./passes";

const B = BigInt;

const ROUNDED_DIV = (a: bigint, b: bigint): bigint => (a >= 0n ? a + (b >> 1n) : a - (b >> 1n)) / b;
const abs = (v: bigint) => (v < 0n ? -v : v);
const log2 = (v: number) => (v > 0 ? Math.floor(Math.log2(v)) : 0);

/** Horizontal taps are padded to 4 and vertical ones to 2, as the encoder's x86 build aligns them. */
export const H_ALIGN = 4;
export const V_ALIGN = 2;
const MAX_REDUCE_CUTOFF = 0.002;

export interface ScaleFilter {
  size: number;
  pos: Int32Array;
  coeff: Int16Array;
}

/** The scaler's step: source size in 16.16 units per target pixel. */
export const scaleInc = (src: number, dst: number): number => Math.floor((src * 65536 + (dst >> 1)) / dst);

function bicubic(d: bigint): bigint {
  const Bc = 0n;
  const C = B(Math.trunc(0.6 * (1 << 24)));
  const ONE24 = 1n << 24n;
  if (d >= 1n << 31n) return 0n;
  const dd = (d * d) >> 30n;
  const ddd = (dd * d) >> 30n;
  if (d < 1n << 30n) return (12n * ONE24 - 9n * Bc - 6n * C) * ddd + (-18n * ONE24 + 12n * Bc + 6n * C) * dd + (6n * ONE24 - 2n * Bc) * (1n << 30n);
  return (-Bc - 6n * C) * ddd + (6n * Bc + 30n * C) * dd + (-12n * Bc - 48n * C) * d + (8n * Bc + 24n * C) * (1n << 30n);
}

/** One axis's filter from a source length to a target length; `one` is the coefficient sum. */
export function scaleFilter(srcW: number, dstW: number, one: number, align: number): ScaleFilter {
  const xInc = scaleInc(srcW, dstW);
  const fone = 1n << B(54 - Math.min(log2(Math.floor(srcW / dstW)), 8));
  let size: number;
  let pos = new Int32Array(dstW);
  let f: bigint[];
  if (Math.abs(xInc - 0x10000) < 10) {
    size = 1;
    f = Array.from({ length: dstW }, () => fone);
    for (let i = 0; i < dstW; i++) pos[i] = i;
  } else {
    const sizeFactor = 4;
    size = xInc <= 1 << 16 ? 1 + sizeFactor : 1 + Math.floor((sizeFactor * srcW + dstW - 1) / dstW);
    size = Math.max(1, Math.min(size, srcW - 2));
    f = new Array<bigint>(dstW * size).fill(0n);
    // Source and target positions are both the pixel's left edge plus half a pixel.
    let xDstInSrc = B(xInc) - 0x10000n;
    for (let i = 0; i < dstW; i++) {
      let xx = Number((xDstInSrc - B(size - 2) * (1n << 16n)) / (1n << 17n));
      pos[i] = xx;
      for (let j = 0; j < size; j++) {
        let d = abs(B(xx) * (1n << 17n) - xDstInSrc) << 13n;
        if (xInc > 1 << 16) d = (d * B(dstW)) / B(srcW);
        f[i * size + j] = bicubic(d) / ((1n << 54n) / fone);
        xx++;
      }
      xDstInSrc += 2n * B(xInc);
    }
  }
  // Near-zero taps dropped from the left and counted on the right.
  let minSize = 0;
  const cut = MAX_REDUCE_CUTOFF * Number(fone);
  for (let i = dstW - 1; i >= 0; i--) {
    let min = size;
    let acc = 0n;
    for (let j = 0; j < size; j++) {
      acc += abs(f[i * size]!);
      if (Number(acc) > cut) break;
      if (i < dstW - 1 && pos[i]! >= pos[i + 1]!) break;
      for (let k = 1; k < size; k++) f[i * size + k - 1] = f[i * size + k]!;
      f[i * size + size - 1] = 0n;
      pos[i]!++;
    }
    acc = 0n;
    for (let j = size - 1; j > 0; j--) {
      acc += abs(f[i * size + j]!);
      if (Number(acc) > cut) break;
      min--;
    }
    minSize = Math.max(minSize, min);
  }
  const a = minSize === 1 && align === 2 ? 1 : align;
  const out = (minSize + (a - 1)) & ~(a - 1);
  const g = new Array<bigint>(dstW * out).fill(0n);
  for (let i = 0; i < dstW; i++) for (let j = 0; j < out; j++) g[i * out + j] = j < size ? f[i * size + j]! : 0n;
  fixBorders(g, pos, out, srcW, dstW);
  return { size: out, pos, coeff: normalise(g, out, dstW, one) };
}

function fixBorders(g: bigint[], pos: Int32Array, size: number, srcW: number, dstW: number): void {
  for (let i = 0; i < dstW; i++) {
    const row = i * size;
    if (pos[i]! < 0) {
      for (let j = 1; j < size; j++) {
        const left = Math.max(j + pos[i]!, 0);
        g[row + left] = g[row + left]! + g[row + j]!;
        g[row + j] = 0n;
      }
      pos[i] = 0;
    }
    if (pos[i]! + size > srcW) {
      const shift = pos[i]! + Math.min(size - srcW, 0);
      let acc = 0n;
      for (let j = size - 1; j >= 0; j--) {
        if (pos[i]! + j >= srcW) {
          acc += g[row + j]!;
          g[row + j] = 0n;
        }
      }
      for (let j = size - 1; j >= 0; j--) g[row + j] = j < shift ? 0n : g[row + j - shift]!;
      pos[i] = pos[i]! - shift;
      g[row + srcW - 1 - pos[i]!] = g[row + srcW - 1 - pos[i]!]! + acc;
    }
  }
}

function normalise(g: bigint[], size: number, dstW: number, one: number): Int16Array {
  const out = new Int16Array(dstW * size);
  const o = B(one);
  for (let i = 0; i < dstW; i++) {
    let sum = 0n;
    for (let j = 0; j < size; j++) sum += g[i * size + j]!;
    sum = (sum + o / 2n) / o;
    if (sum === 0n) sum = 1n;
    let error = 0n;
    for (let j = 0; j < size; j++) {
      const v = g[i * size + j]! + error;
      const iv = ROUNDED_DIV(v, sum);
      out[i * size + j] = Number(iv);
      error = v - iv * sum;
    }
  }
  return out;
}

const FIX15 = (x: number, range: number) => Math.trunc(((x * range) / 255) * 32768 + 0.5);

/** The scaler's BT.601 RGB → studio-range YUV rows, 1/32768 units. */
export const RGB2YUV = {
  y: [FIX15(0.299, 219), FIX15(0.587, 219), FIX15(0.114, 219)],
  u: [-FIX15(0.169, 224), -FIX15(0.331, 224), FIX15(0.5, 224)],
  v: [FIX15(0.5, 224), -FIX15(0.419, 224), -FIX15(0.081, 224)],
} as const;

const roundToInt16 = (f: number): number => {
  const r = Math.floor((f + 32768) / 65536);
  return r < -0x7fff ? -0x8000 : r > 0x7fff ? 0x7fff : r;
};

/** The scaler's studio-range YUV → RGB coefficients: luma gain and offset, and the chroma gains. */
export function yuvToRgbCoeffs(): { yc: number; yo: number; v2r: number; v2g: number; u2g: number; u2b: number } {
  const cy = Math.floor((65536 * 255) / 219);
  return {
    yc: roundToInt16(cy * 8192),
    yo: roundToInt16((16 << 16) * 512),
    v2r: roundToInt16(104597 * 8192),
    v2g: roundToInt16(-53279 * 8192),
    u2g: roundToInt16(-25675 * 8192),
    u2b: roundToInt16(132201 * 8192),
  };
}

export interface ScalerPlan {
  srcW: number;
  srcH: number;
  dstW: number;
  dstH: number;
  /** Chroma from pixel pairs (scaling down by two or more with an even width). */
  half: boolean;
  hLum: ScaleFilter;
  hChr: ScaleFilter;
  v: ScaleFilter;
}

const plans = new Map<string, ScalerPlan>();
// A frame can hold dozens of layers of different sizes; fewer would recompute every frame.
const PLANS_KEPT = 64;

export function scalerPlan(srcW: number, srcH: number, dstW: number, dstH: number): ScalerPlan {
  const key = `${srcW}x${srcH}>${dstW}x${dstH}`;
  const hit = plans.get(key);
  if (hit) return hit;
  // Pairs also at an odd width; the last pair then repeats the edge pixel.
  const half = dstW <= srcW >> 1;
  const chrSrcW = half ? (srcW + 1) >> 1 : srcW;
  const plan: ScalerPlan = {
    srcW, srcH, dstW, dstH, half,
    hLum: scaleFilter(srcW, dstW, 1 << 14, H_ALIGN),
    hChr: scaleFilter(chrSrcW, dstW, 1 << 14, H_ALIGN),
    v: scaleFilter(srcH, dstH, 1 << 12, V_ALIGN),
  };
  plans.set(key, plan);
  if (plans.size > PLANS_KEPT) plans.delete(plans.keys().next().value!);
  return plan;
}

/** A filter as table rows: [pos, size coefficients] per target pixel. */
export function filterRows(f: ScaleFilter): number[] {
  const out: number[] = [];
  for (let i = 0; i < f.pos.length; i++) out.push(f.pos[i]!, ...f.coeff.subarray(i * f.size, (i + 1) * f.size));
  return out;
}

/** Uniforms and tables of the row pass (swsh) and the column pass (swsv) of a scaling. */
type ScalerPassPair = ReturnType<typeof passesOf>;
const passPairs = new WeakMap<ScalerPlan, ScalerPassPair>();

export function scalerPasses(plan: ScalerPlan): ScalerPassPair {
  let hit = passPairs.get(plan);
  if (!hit) passPairs.set(plan, (hit = passesOf(plan)));
  return hit;
}

interface ScalerPass {
  u: Record<number, number[]>;
  /** Shared by every pass of this size pair: read, never written. */
  table: Float32Array;
  w: number;
  h: number;
}

function passesOf(plan: ScalerPlan): { swsh: ScalerPass; swsv: ScalerPass } {
  const rows = RGB2YUV;
  const lum = filterRows(plan.hLum);
  const c = yuvToRgbCoeffs();
  return {
    swsh: {
      u: { 0: [plan.hLum.size, plan.hChr.size, plan.half ? 1 : 0, lum.length], 1: [...rows.y, 0], 2: [...rows.u, 0], 3: [...rows.v, 0] },
      table: Float32Array.from([...lum, ...filterRows(plan.hChr)]),
      w: plan.dstW,
      h: plan.srcH,
    },
    swsv: { u: { 0: [plan.v.size, plan.srcH, 0, 0], 1: [c.yc, c.yo, c.v2r, c.v2g], 2: [c.u2g, c.u2b, 0, 0] }, table: Float32Array.from(filterRows(plan.v)), w: plan.dstW, h: plan.dstH },
  };
}

/** Resamples slot `src` (w × h) into `dst` at dw × dh through a slot of its own, as the encoder's scaler does. */
export function scalePasses(b: PassBuilder, src: number, dst: number, w: number, h: number, dw: number, dh: number): void {
  const p = scalerPasses(scalerPlan(w, h, dw, dh));
  const mid = b.slot();
  b.pass(PASS.swsh, p.swsh.u, { table: p.swsh.table, src, dst: mid, w: p.swsh.w, h: p.swsh.h });
  b.pass(PASS.swsv, p.swsv.u, { table: p.swsv.table, src: mid, dst, w: p.swsv.w, h: p.swsv.h });
}

/** The scaling in plain integers, as the two passes compute it: RGBA8 in, RGBA8 out. */
export function scaleRef(src: { w: number; h: number; data: ArrayLike<number> }, plan: ScalerPlan): Uint8Array {
  const { y: ry, u: ru, v: rv } = RGB2YUV;
  const { srcW: W, srcH: H, dstW, dstH } = plan;
  const px = (x: number, y: number, c: number) => src.data[(y * W + x) * 4 + c]!;
  const dot = (k: readonly number[], x: number, y: number) => k[0]! * 256 * px(x, y, 0) + k[1]! * 256 * px(x, y, 1) + k[2]! * 256 * px(x, y, 2);
  const rowsOut = new Int32Array(dstW * H * 4);
  for (let y = 0; y < H; y++)
    for (let i = 0; i < dstW; i++) {
      let sy = 0, sa = 0, su = 0, sv = 0;
      const { size: fs, pos: lp, coeff: lc } = plan.hLum;
      for (let j = 0; j < fs; j++) {
        const x = Math.min(lp[i]! + j, W - 1);
        const k = lc[i * fs + j]!;
        sy += ((dot(ry, x, y) + 134283264) >> 17) * k;
        const a = px(x, y, 3);
        sa += ((a << 6) | (a >> 2)) * k;
      }
      const { size: fc, pos: cp, coeff: cc } = plan.hChr;
      for (let j = 0; j < fc; j++) {
        const x = cp[i]! + j;
        const k = cc[i * fc + j]!;
        let u: number, v: number;
        if (plan.half) {
          const a = Math.min(2 * x, W - 1), b = Math.min(2 * x + 1, W - 1);
          const tu = ru[0]! * 256 * (px(a, y, 0) + px(b, y, 0)) + ru[1]! * 256 * (px(a, y, 1) + px(b, y, 1)) + ru[2]! * 256 * (px(a, y, 2) + px(b, y, 2));
          const tv = rv[0]! * 256 * (px(a, y, 0) + px(b, y, 0)) + rv[1]! * 256 * (px(a, y, 1) + px(b, y, 1)) + rv[2]! * 256 * (px(a, y, 2) + px(b, y, 2));
          u = ((tu | 0) + 2 ** 31 + 2 ** 17) >>> 0 >>> 18;
          v = ((tv | 0) + 2 ** 31 + 2 ** 17) >>> 0 >>> 18;
        } else {
          const xx = Math.min(x, W - 1);
          u = (dot(ru, xx, y) + 1073807360) >> 17;
          v = (dot(rv, xx, y) + 1073807360) >> 17;
        }
        su += u * k;
        sv += v * k;
      }
      const o = (y * dstW + i) * 4;
      rowsOut.set([sy, su, sv, sa].map((s) => Math.min(s >> 13, 32767)), o);
    }
  const c = yuvToRgbCoeffs();
  const out = new Uint8Array(dstW * dstH * 4);
  const { size: vs, pos: vp, coeff: vc } = plan.v;
  const clip30 = (v: number) => (v < 0 ? 0 : v > 2 ** 30 - 1 ? 2 ** 30 - 1 : v);
  for (let y = 0; y < dstH; y++)
    for (let i = 0; i < dstW; i++) {
      let Y = 1 << 9, U = (1 << 9) - 128 * 2 ** 19, V = U, A = 1 << 18;
      for (let j = 0; j < vs; j++) {
        const k = vc[y * vs + j]!;
        const o = (Math.min(H - 1, vp[y]! + j) * dstW + i) * 4;
        Y += rowsOut[o]! * k;
        U += rowsOut[o + 1]! * k;
        V += rowsOut[o + 2]! * k;
        A += rowsOut[o + 3]! * k;
      }
      Y >>= 10; U >>= 10; V >>= 10; A >>= 19;
      if (A & 0x100) A = Math.min(255, Math.max(0, A));
      const Yc = (Y - c.yo) * c.yc + 2 ** 21;
      // Sums wrap to 32 bits as the integer arithmetic does before the clip.
      let R = (Yc + V * c.v2r) | 0, G = (Yc + V * c.v2g + U * c.u2g) | 0, Bl = (Yc + U * c.u2b) | 0;
      if ((R | G | Bl) & 0xc0000000) [R, G, Bl] = [clip30(R), clip30(G), clip30(Bl)];
      out.set([R >>> 22, G >>> 22, Bl >>> 22, A], (y * dstW + i) * 4);
    }
  return out;
}
