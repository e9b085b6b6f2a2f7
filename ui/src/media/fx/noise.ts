// The encoder's grain (its noise filter with temporal flags): a lagged
// Fibonacci generator seeded through MD5 per component, a table of 5120
// noise values, per-row shifts redrawn every frame, and for averaged grain
// the three previous shifts of each row. The engine's noise kind reads the
// tables and repeats the per-pixel arithmetic.
import { md5 } from "./md5";

export const NOISE_VALUES = 5120;
export const NOISE_ROWS = 4096;
const MAX_SHIFT = 1024;
/** Values per component block of the pass table: noise, shifts, 3 previous shifts per row. */
export const NOISE_BLOCK = NOISE_VALUES + 4 * NOISE_ROWS;

export class Lfg {
  private state = new Uint32Array(64);
  private index = 0;

  constructor(seed: number) {
    const tmp = new Uint8Array(16);
    const view = new DataView(tmp.buffer);
    for (let i = 8; i < 64; i += 4) {
      view.setUint32(0, seed >>> 0, true);
      tmp[4] = i;
      tmp.set(md5(tmp));
      for (let k = 0; k < 4; k++) this.state[i + k] = view.getUint32(4 * k, true);
    }
  }

  next(): number {
    const s = this.state;
    const v = (s[(this.index - 24) & 63]! + s[(this.index - 55) & 63]!) >>> 0;
    s[this.index & 63] = v;
    this.index++;
    return v;
  }
}

export interface NoiseFlags {
  /** Uniform values; otherwise Gaussian. */
  uniform?: boolean;
  /** Averaged ("film") grain. */
  averaged?: boolean;
}

export interface NoiseComponent {
  lfg: Lfg;
  noise: Int8Array;
  /** Per row: the shift of the current frame. */
  shift: Int32Array;
  /** Per row: three previous offsets into the noise table (averaged grain). */
  prev: Int32Array;
  averaged: boolean;
}

const randN = (lfg: Lfg, range: number) => Math.trunc((range * lfg.next()) / (0xffffffff + 1));
const UINT_MAX_F = Math.fround(0xffffffff);

function noiseValue(lfg: Lfg, strength: number, f: NoiseFlags): number {
  if (f.uniform) {
    const v = randN(lfg, strength) - Math.trunc(strength / 2);
    return f.averaged ? Math.trunc(v / 3) : v;
  }
  let x1: number, x2: number, w: number;
  do {
    x1 = (2 * lfg.next()) / UINT_MAX_F - 1;
    x2 = (2 * lfg.next()) / UINT_MAX_F - 1;
    w = x1 * x1 + x2 * x2;
  } while (w >= 1);
  w = Math.sqrt((-2 * Math.log(w)) / w);
  let y = x1 * w * (strength / Math.sqrt(3));
  y = Math.min(127, Math.max(-128, Math.fround(y)));
  if (f.averaged) y /= 3;
  return Math.trunc(y);
}

/** One component's generator in its state after the filter's start-up. */
export function noiseComponent(seed: number, component: number, strength: number, f: NoiseFlags = {}): NoiseComponent {
  const lfg = new Lfg((seed + component * 31415) >>> 0);
  const noise = new Int8Array(NOISE_VALUES);
  for (let i = 0; i < NOISE_VALUES; i++) {
    noise[i] = noiseValue(lfg, strength, f);
    randN(lfg, 6);
  }
  const prev = new Int32Array(3 * NOISE_ROWS);
  for (let i = 0; i < 3 * NOISE_ROWS; i++) prev[i] = lfg.next() & (MAX_SHIFT - 1);
  return { lfg, noise, shift: new Int32Array(NOISE_ROWS), prev, averaged: !!f.averaged };
}

/** Draws the next frame's row shifts. */
export function advanceNoise(c: NoiseComponent): void {
  for (let i = 0; i < NOISE_ROWS; i++) c.shift[i] = c.lfg.next() & (MAX_SHIFT - 1);
}

/**
 * After a frame of width `width` the averaged grain keeps the shift of each
 * row in the slot (shift mod 3), once per 4096-pixel piece of the row.
 */
export function settleAveraged(c: NoiseComponent, height: number): void {
  if (!c.averaged) return;
  for (let y = 0; y < height; y++) {
    const iy = y & (NOISE_ROWS - 1);
    const s = c.shift[iy]!;
    c.prev[3 * iy + (s % 3)] = s;
  }
}

/** The component block of the pass table: noise, shifts, previous shifts. */
export function noiseBlock(c: NoiseComponent, out: Float32Array, base: number): void {
  out.set(Float32Array.from(c.noise), base);
  out.set(Float32Array.from(c.shift), base + NOISE_VALUES);
  out.set(Float32Array.from(c.prev), base + NOISE_VALUES + NOISE_ROWS);
}

/** The noise of one component at a pixel, as the filter adds it. */
export function noiseAt(c: NoiseComponent, v: number, x: number, y: number): number {
  const iy = y & (NOISE_ROWS - 1);
  const shift = c.shift[iy]!;
  const xx = x % NOISE_ROWS;
  if (!c.averaged) return Math.min(255, Math.max(0, v + c.noise[shift + xx]!));
  const s = [c.prev[3 * iy]!, c.prev[3 * iy + 1]!, c.prev[3 * iy + 2]!];
  if (x >= NOISE_ROWS) s[shift % 3] = shift;
  const n = c.noise[s[0]! + xx]! + c.noise[s[1]! + xx]! + c.noise[s[2]! + xx]!;
  const sv = v > 127 ? v - 256 : v;
  return (sv + ((n * sv) >> 7)) & 255;
}
