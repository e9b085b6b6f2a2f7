// The encoder's bicubic scaler as two passes: its filter tables computed with
// the encoder's own integer arithmetic (64-bit, hence BigInt), so a resized
// layer in a paused frame equals the exported one.
import { PASS, type PassBuilder } from "./passKinds";

interface Filter {
  size: number;
  pos: number[];
  coeff: number[];
}

const abs = (v: bigint) => (v < 0n ? -v : v);
const log2 = (v: number) => (v > 1 ? Math.floor(Math.log2(v)) : 0);

/** The encoder's filter of one axis: bicubic (B 0, C 0.6), reduced, aligned, border-fixed, normalised to `one`. */
function filterOf(srcW: number, dstW: number, alignIn: number, one: number): Filter {
  let align = alignIn;
  const xInc = ((BigInt(srcW) << 16n) + BigInt(dstW >> 1)) / BigInt(dstW);
  const fone = 1n << BigInt(54 - Math.min(log2(Math.trunc(srcW / dstW)), 8));
  const pos: number[] = new Array(dstW).fill(0);
  let size: number;
  let filter: bigint[];
  if (abs(xInc - 0x10000n) < 10n) {
    size = 1;
    filter = new Array(dstW).fill(fone);
    for (let i = 0; i < dstW; i++) pos[i] = i;
  } else {
    size = xInc <= 1n << 16n ? 5 : 1 + Math.trunc((4 * srcW + dstW - 1) / dstW);
    size = Math.max(Math.min(size, srcW - 2), 1);
    filter = new Array(dstW * size).fill(0n);
    let xDst = ((128n * xInc) >> 7n) - ((128n * 0x10000n) >> 7n);
    const C = BigInt(Math.trunc(0.6 * (1 << 24)));
    const one24 = 1n << 24n;
    const one30 = 1n << 30n;
    for (let i = 0; i < dstW; i++) {
      let xx = Number((xDst - BigInt(size - 2) * (1n << 16n)) / (1n << 17n));
      pos[i] = xx;
      for (let j = 0; j < size; j++) {
        let d = abs(BigInt(xx) * (1n << 17n) - xDst) << 13n;
        if (xInc > 1n << 16n) d = (d * BigInt(dstW)) / BigInt(srcW);
        let coeff = 0n;
        if (d < 1n << 31n) {
          const dd = (d * d) >> 30n;
          const ddd = (dd * d) >> 30n;
          if (d < one30) coeff = (12n * one24 - 6n * C) * ddd + (-18n * one24 + 6n * C) * dd + 6n * one24 * one30;
          else coeff = -6n * C * ddd + 30n * C * dd - 48n * C * d + 24n * C * one30;
        }
        coeff /= (1n << 54n) / fone;
        filter[i * size + j] = coeff;
        xx++;
      }
      xDst += 2n * xInc;
    }
  }
  // Near-zero coefficients are shifted out on the left and counted off on the right.
  const cut = 0.002 * Number(fone);
  let minSize = 0;
  for (let i = dstW - 1; i >= 0; i--) {
    let min = size;
    let cutoff = 0n;
    const at = i * size;
    for (let j = 0; j < size; j++) {
      cutoff += abs(filter[at]!);
      if (Number(cutoff) > cut) break;
      if (i < dstW - 1 && pos[i]! >= pos[i + 1]!) break;
      for (let k = 1; k < size; k++) filter[at + k - 1] = filter[at + k]!;
      filter[at + size - 1] = 0n;
      pos[i]!++;
    }
    cutoff = 0n;
    for (let j = size - 1; j > 0; j--) {
      cutoff += abs(filter[at + j]!);
      if (Number(cutoff) > cut) break;
      min--;
    }
    minSize = Math.max(minSize, min);
  }
  if (minSize === 1 && align === 2) align = 1;
  const out = (minSize + (align - 1)) & ~(align - 1);
  const reduced: bigint[] = new Array(dstW * out).fill(0n);
  for (let i = 0; i < dstW; i++) for (let j = 0; j < out; j++) reduced[i * out + j] = j < size ? filter[i * size + j]! : 0n;
  for (let i = 0; i < dstW; i++) {
    const at = i * out;
    let p = pos[i]!;
    if (p < 0) {
      for (let j = 1; j < out; j++) {
        const left = Math.max(j + p, 0);
        reduced[at + left]! += reduced[at + j]!;
        reduced[at + j] = 0n;
      }
      p = 0;
    }
    if (p + out > srcW) {
      const shift = p + Math.min(out - srcW, 0);
      let acc = 0n;
      for (let j = out - 1; j >= 0; j--) {
        if (p + j >= srcW) {
          acc += reduced[at + j]!;
          reduced[at + j] = 0n;
        }
      }
      for (let j = out - 1; j >= 0; j--) reduced[at + j] = j < shift ? 0n : reduced[at + j - shift]!;
      p -= shift;
      reduced[at + srcW - 1 - p]! += acc;
    }
    pos[i] = p;
  }
  const coeff: number[] = new Array(dstW * out).fill(0);
  const bone = BigInt(one);
  for (let i = 0; i < dstW; i++) {
    let sum = 0n;
    for (let j = 0; j < out; j++) sum += reduced[i * out + j]!;
    sum = (sum + bone / 2n) / bone;
    if (sum === 0n) sum = 1n;
    let error = 0n;
    for (let j = 0; j < out; j++) {
      const v = reduced[i * out + j]! + error;
      const value = v >= 0n ? (v + (sum >> 1n)) / sum : (v - (sum >> 1n)) / sum;
      coeff[i * out + j] = Number(value);
      error = v - value * sum;
    }
  }
  return { size: out, pos, coeff };
}

/** [position, coefficients…] per output position. */
function entries(f: Filter): number[] {
  const t: number[] = [];
  f.pos.forEach((p, i) => {
    t.push(p);
    for (let j = 0; j < f.size; j++) t.push(f.coeff[i * f.size + j]!);
  });
  return t;
}

// RGB to YUV of the scaler's input stage and YUV to RGB of its output, limited range.
const RGB_TO_Y = [8414, 16519, 3208];
const RGB_TO_U = [-4865, -9528, 14392];
const RGB_TO_V = [14392, -12061, -2332];

function roundInt16(v: number): number {
  const r = Math.floor((v + 2 ** 15) / 2 ** 16);
  return Math.max(-0x8000, Math.min(0x7fff, r));
}
const YUV_TO_RGB = (() => {
  const cy = Math.trunc((65536 * 255) / 219);
  const oy = 16 * 65536;
  return [cy * 8192, oy * 512, 104597 * 8192, -53279 * 8192, -25675 * 8192, 132201 * 8192].map(roundInt16);
})();

export interface ScalerTables {
  row: { size: number; chroma: number; pairs: boolean; lumaLength: number; table: number[] };
  col: { size: number; table: number[] };
}

const cache = new Map<string, ScalerTables>();

/** The two passes' tables for w × h → dw × dh, computed once per size pair. */
export function scalerTables(w: number, h: number, dw: number, dh: number): ScalerTables {
  const key = `${w}x${h}>${dw}x${dh}`;
  const hit = cache.get(key);
  if (hit) return hit;
  const pairs = w % 2 === 0 && dw <= w / 2;
  const luma = filterOf(w, dw, 4, 1 << 14);
  const chroma = filterOf(pairs ? Math.trunc((w + 1) / 2) : w, dw, 4, 1 << 14);
  const column = filterOf(h, dh, 2, 1 << 12);
  const lumaEntries = entries(luma);
  const out: ScalerTables = {
    row: { size: luma.size, chroma: chroma.size, pairs, lumaLength: lumaEntries.length, table: [...lumaEntries, ...entries(chroma)] },
    col: { size: column.size, table: entries(column) },
  };
  if (cache.size > 64) cache.clear();
  cache.set(key, out);
  return out;
}

/** Resample slot `src` (w × h) into `dst` at dw × dh as the encoder's bicubic scaler does. */
export function scalePasses(b: PassBuilder, src: number, dst: number, w: number, h: number, dw: number, dh: number): void {
  const t = scalerTables(w, h, dw, dh);
  const mid = b.slot();
  b.pass(
    PASS.swsh,
    { 0: [t.row.size, t.row.chroma, t.row.pairs ? 1 : 0, t.row.lumaLength], 1: RGB_TO_Y, 2: RGB_TO_U, 3: RGB_TO_V },
    { table: t.row.table, src, dst: mid, w: dw, h },
  );
  b.pass(PASS.swsv, { 0: [t.col.size, h], 1: YUV_TO_RGB.slice(0, 4), 2: YUV_TO_RGB.slice(4) }, { table: t.col.table, src: mid, dst, w: dw, h: dh });
}
