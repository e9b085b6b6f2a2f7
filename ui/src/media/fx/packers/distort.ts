// Packers of the distort and texture families: sampling at computed
// coordinates, displacement, and laying generated pictures over the layer.
import { chromaOffset } from "../../../montage/effects/filters";
import { num } from "../../../montage/effects/numbers";
import type { ClipObject } from "../../../montage/clip";
import { blend, dec } from "./ops";
import { BLEND_OP, PASS, PassBuilder, type BlendOpName } from "../passes";
import type { PackOptions, PackResult, Packer } from "../packTypes";

const one = (b: PassBuilder): PackResult => ({ passes: b.passes });

export const GEQ = { wave: 0, shiftBlur: 1, radial: 2, shift: 3 } as const;

/** The wave's offsets: f(x) for the first w values, f(y) for the next h. */
export function waveTable(fx: ClipObject, w: number, h: number, t: number): Float64Array | null {
  const height = num(fx.height, 12, 0, 500);
  const length = num(fx.length, 60, 1, 2000);
  if (height < 0.5 || length < 1) return null;
  const hh = dec(height);
  const len = dec(Math.max(1, length));
  const phase = 2 * Math.PI * dec(num(fx.speed, 0.5, -10, 10)) * t;
  const f = (p: number) => hh * Math.sin((p * 2 * Math.PI) / len + phase);
  const out = new Float64Array(w + h);
  for (let x = 0; x < w; x++) out[x] = f(x);
  for (let y = 0; y < h; y++) out[w + y] = f(y);
  return out;
}

export const wave: Packer = (fx, o) => {
  const table = waveTable(fx, o.w, o.h, o.t ?? 0);
  if (!table) return null;
  const dir = Math.round(num(fx.dir, 0, 0, 2));
  const b = new PassBuilder(o.stage8);
  b.pass(PASS.geq, { 0: [GEQ.wave, dir === 0 || dir === 2 ? 1 : 0, dir === 1 || dir === 2 ? 1 : 0, 0] }, { table });
  return one(b);
};

const TAPS5 = [-1, -0.5, 0, 0.5, 1];

/** The radial aberration's centre in pixels and the red and blue scale of each sample, as the filter text writes them. */
export function radialTaps(fx: ClipObject, w: number, h: number): { cx: number; cy: number; scales: [number, number][] } {
  const half = Math.hypot(w, h) / 2 || 1;
  const blurPx = num(fx.blur, 3, 0, 64);
  const m = num(fx.amount, 3, 0, 60) / half;
  const k = blurPx / half;
  const taps = blurPx > 0 ? TAPS5 : [0];
  return { cx: dec(num(fx.cx, 0.5) * w, 2), cy: dec(num(fx.cy, 0.5) * h, 2), scales: taps.map((c) => [dec(1 + m + c * k, 6), dec(1 - m + c * k, 6)]) };
}

function radialChroma(fx: ClipObject, o: PackOptions): PackResult | null {
  const { cx, cy, scales } = radialTaps(fx, o.w, o.h);
  const u: Record<number, number[]> = { 1: [cx, cy, scales.length, 0] };
  scales.forEach((s, i) => (u[2 + i] = [...s, 0, 0]));
  const b = new PassBuilder(o.stage8);
  b.pass(PASS.geq, { ...u, 0: [GEQ.radial, 0, 0, 0] });
  return one(b);
}

/** The red and blue offsets of the chromatic shift, or null when it moves nothing. */
export function chromaShift(fx: ClipObject): { dx: number; dy: number; taps: [number, number, number, number][] } | null {
  const shift = chromaOffset(fx);
  if (!shift) return null;
  const { dx, dy, amount } = shift;
  const blurPx = num(fx.blur, 3, 0, 64);
  if (blurPx <= 0) return { dx, dy, taps: [] };
  const k = blurPx / Math.max(1, amount);
  const taps = TAPS5.map((c): [number, number, number, number] => {
    const sx = dec(dx * (1 + c * k), 2);
    const sy = dec(dy * (1 + c * k), 2);
    return [-sx, -sy, sx, sy];
  });
  return { dx, dy, taps };
}

export const chroma: Packer = (fx, o) => {
  if (fx.mode === "radial") return radialChroma(fx, o);
  const s = chromaShift(fx);
  if (!s) return null;
  const b = new PassBuilder(o.stage8);
  if (!s.taps.length) b.pass(PASS.geq, { 0: [GEQ.shift, 0, 0, 0], 1: [s.dx, s.dy, -s.dx, -s.dy] });
  else b.pass(PASS.geq, { 0: [GEQ.shiftBlur, 0, 0, 0], ...Object.fromEntries(s.taps.map((t, i) => [1 + i, t])) });
  return one(b);
};

export const tdisplace: Packer = (_fx, o) => {
  if (!o.image) return null;
  const b = new PassBuilder(o.stage8);
  b.pass(PASS.displace, {}, { image: o.image });
  return one(b);
};

/** The generated textures take red, green and blue from their picture and keep the layer's alpha. */
const texture: Packer = (_fx, o) => {
  if (!o.image) return null;
  const b = new PassBuilder(o.stage8);
  blend(b, BLEND_OP.pickmask, 0, 0, 0, { mask: [1, 1, 1, 0], image: o.image, final: true });
  return one(b);
};
export const fractal = texture;
export const turb = texture;
export const voronoi = texture;

function screenLike(o: PackOptions, op: number): PackResult | null {
  if (!o.image) return null;
  const b = new PassBuilder(o.stage8);
  blend(b, op, 0, 0, 0, { image: o.image, keepAlpha: true, final: true });
  return one(b);
}

export const leaks: Packer = (_fx, o) => screenLike(o, BLEND_OP.screen);

/** The flare's blend operation: its mode by name, screen by default. */
// Own names only: "toString" is `in` every object.
export const flareOp = (fx: ClipObject): number => (typeof fx.mode === "string" && Object.hasOwn(BLEND_OP, fx.mode) ? BLEND_OP[fx.mode as BlendOpName] : BLEND_OP.screen);

export const flare: Packer = (fx, o) => screenLike(o, flareOp(fx));
