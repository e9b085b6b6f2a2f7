// Uniforms and tables of the colour family: one shader pass per effect.
// Hue and vibrance hand the shader the numbers of the encoder's own filters,
// which it repeats step by step; the curves are written so that the
// shader's table sums give back the encoder's ramps.
import { hexRgb } from "../../../montage/effects/colour";
import { balanceCdl, colorGains, curveNodes, curvePoints } from "../../../montage/effects/filters";
import { fmt, num } from "../../../montage/effects/numbers";
import { vignetteRaster } from "../../../montage/effects/vignette";
import type { ClipObject } from "../../../montage/clip";
import { CURVE_POINTS } from "../../../montage/effects/hueTable";
import { LUMA_709 } from "../layouts";
import { dec } from "./ops";
import { scalerRgb, scalerYuvExact } from "../yuv601";
import { SHADER } from "../passes";
import { NOISE_BLOCK, advanceNoise, noiseBlock, noiseComponent, settleAveraged, type NoiseComponent } from "../noise";
import type { Packer, ShaderPack } from "../packTypes";

export { curveNodes };

const NEUTRAL = 0.001;
const d6 = (v: number) => dec(v, 6);

/** The 8-bit stage's nodes: running sums of the rounded differences between nodes. */
export function runningNodes(nodes: readonly number[]): number[] {
  const out: number[] = [];
  let acc = d6(nodes[0]!);
  out.push(acc);
  for (let i = 1; i < nodes.length; i++) {
    const diff = nodes[i]! - nodes[i - 1]!;
    acc += Math.abs(diff) < 1e-6 ? 0 : d6(diff);
    out.push(acc);
  }
  return out;
}

const IDENTITY = Array.from({ length: CURVE_POINTS }, (_, i) => i / (CURVE_POINTS - 1));

function curveTable(fx: ClipObject, stage8: boolean): Float32Array | null {
  const rows = ["r", "g", "b"].map((c) => curvePoints(fx, c));
  if (rows.every((r) => !r)) return null;
  const t = new Float32Array(3 * CURVE_POINTS);
  rows.forEach((pts, i) => {
    const nodes = pts ? curveNodes(pts) : IDENTITY;
    t.set(stage8 ? runningNodes(nodes) : nodes, i * CURVE_POINTS);
  });
  return t;
}

/** The saturation matrix rows about BT.709 luma. */
export function saturationRows(s: number): number[][] {
  const t = 1 + s;
  const [wr, wg, wb] = LUMA_709;
  return [
    [wr + (1 - wr) * t, wg - wg * t, wb - wb * t],
    [wr - wr * t, wg + (1 - wg) * t, wb - wb * t],
    [wr - wr * t, wg - wg * t, wb + (1 - wb) * t],
  ];
}

function colorPack(fx: ClipObject, stage8: boolean, curvesOnly: boolean): ShaderPack | null {
  const gains = curvesOnly ? [1, 1, 1] : colorGains(fx);
  const contrast = curvesOnly ? 0 : num(fx.contrast, 0, -1, 1);
  const sat = curvesOnly ? 0 : num(fx.saturation, 0, -1, 1);
  const table = curveTable(fx, stage8);
  const gained = gains.some((g) => Math.abs(g - 1) > NEUTRAL);
  if (!gained && Math.abs(contrast) <= NEUTRAL && Math.abs(sat) <= NEUTRAL && !table) return null;
  const u: Record<number, number[]> = {
    0: [...gains.map(d6), Math.abs(contrast) > NEUTRAL ? d6(contrast) : 0],
    1: [0, 0, 0, 0],
    2: [0, 0, 0, 0],
    3: [0, 0, 0, 0],
    4: [gained ? 1 : 0, d6(1 + contrast), 0, 0],
  };
  if (Math.abs(sat) > NEUTRAL) {
    const rows = saturationRows(sat).map((r) => r.map(d6));
    u[1] = [...rows[0]!, 1];
    u[2] = [...rows[1]!, 0];
    u[3] = [...rows[2]!, 0];
  }
  if (table) {
    u[2]![3] = 1;
    u[3]![3] = 0;
  }
  return { kind: SHADER.color, u, table };
}

export const color: Packer = (fx, o) => colorPack(fx, o.stage8, false);
export const curves: Packer = (fx, o) => colorPack(fx, o.stage8, true);

/** The three hue-indexed curves of the hue effect: a shift, a saturation and a value factor. */
export function hueCurves(fx: ClipObject): { hue: number[]; sat: number[]; lum: number[] } | null {
  const h = num(fx.hue, 0, -180, 180);
  const s = num(fx.sat, 0, -1, 1);
  const l = num(fx.light, 0, -1, 1);
  if (Math.abs(h) < 0.01 && Math.abs(s) < NEUTRAL && Math.abs(l) < NEUTRAL) return null;
  const flat = (v: number) => new Array<number>(CURVE_POINTS).fill(v);
  return { hue: flat(0.5 + h / 360), sat: flat((1 + s) / 2), lum: flat((1 + l) / 2) };
}

/** The encoder's hue filter settings as its text gives them: the chroma rotation in 1/65536 units and the brightness. */
export function hueRotation(fx: ClipObject): { cos: number; sin: number; bright: number } | null {
  if (!hueCurves(fx)) return null;
  const angle = (Number(fmt(num(fx.hue, 0, -180, 180), 3)) * Math.PI) / 180;
  const sat = Number(fmt(1 + num(fx.sat, 0, -1, 1)));
  return { cos: Math.round(Math.cos(angle) * 65536 * sat), sin: Math.round(Math.sin(angle) * 65536 * sat), bright: Number(fmt(10 * num(fx.light, 0, -1, 1), 3)) };
}

/** The encoder's hue of one colour (0..255 codes), the float path of the shader. */
export function huePixel(k: { cos: number; sin: number; bright: number }, rgb: readonly number[]): [number, number, number] {
  const [y0, cu, cv] = scalerYuvExact(rgb);
  const y = Math.min(255, Math.max(0, y0 + k.bright * 25.5));
  const nu = Math.min(127, Math.max(-128, (k.cos * cu - k.sin * cv) / 65536));
  const nv = Math.min(127, Math.max(-128, (k.sin * cu + k.cos * cv) / 65536));
  return scalerRgb(y, nu, nv).map((v) => Math.min(255, Math.max(0, v))) as [number, number, number];
}

export const hue: Packer = (fx) => {
  const k = hueRotation(fx);
  if (!k) return null;
  return { kind: SHADER.hue, u: { 0: [k.cos, k.sin, k.bright, 0] } };
};

interface LevelSet {
  inB: number;
  inW: number;
  gamma: number;
  outB: number;
  outW: number;
}

export function levelSet(fx: ClipObject): LevelSet {
  const inB = num(fx.inB, 0, 0, 1);
  return { inB, inW: Math.max(inB + 0.001, num(fx.inW, 1, 0, 1)), gamma: num(fx.gamma, 1, 0.1, 10), outB: num(fx.outB, 0, 0, 1), outW: num(fx.outW, 1, 0, 1) };
}

const levelNeutral = (s: LevelSet) => s.inB === 0 && s.inW === 1 && s.gamma === 1 && s.outB === 0 && s.outW === 1;

export const levels: Packer = (fx) => {
  const all = levelSet(fx);
  if (levelNeutral(all)) return null;
  const neutral: LevelSet = { inB: 0, inW: 1, gamma: 1, outB: 0, outW: 1 };
  // The registry keeps one set for all channels; the per-channel sets stay neutral.
  const sets = [all, neutral, neutral, neutral];
  const u: Record<number, number[]> = {};
  sets.forEach((s, c) => (u[c] = [d6(s.inB), d6(s.inW), d6(1 / s.gamma), d6(s.outB)]));
  u[4] = sets.map((s) => d6(s.outW));
  u[5] = sets.map((s) => (levelNeutral(s) ? 0 : 1));
  u[6] = sets.map((s) => (s.gamma === 1 ? 1 : 0));
  return { kind: SHADER.levels, u };
};

export const balance: Packer = (fx) => {
  const { slope, offset, power } = balanceCdl(fx);
  if (Math.abs(slope - 1) < NEUTRAL && Math.abs(offset) < NEUTRAL && Math.abs(power - 1) < NEUTRAL) return null;
  const three = (v: number) => [d6(v), d6(v), d6(v), 0];
  return { kind: SHADER.balance, u: { 0: three(slope), 1: three(offset), 2: three(power) } };
};

/** The encoder's vibrance intensity of an amount, as the filter text writes it. */
export const vibranceIntensity = (fx: ClipObject): number => dec(Math.max(-2, Math.min(2, 2 * num(fx.amount, 0.4, -1, 1))), 4);

/** The encoder's luma weights of red, green and blue in its vibrance filter (its defaults, red and blue as it has them). */
export const VIBRANCE_LUMA = [0.072186, 0.715158, 0.212656] as const;

/** The encoder's vibrance of one colour (0..1), before its output is truncated to a code. */
export function vibrancePixel(intensity: number, r: number, g: number, b: number): [number, number, number] {
  if (intensity === 0) return [r, g, b];
  const sat = Math.max(r, g, b) - Math.min(r, g, b);
  const [wr, wg, wb] = VIBRANCE_LUMA;
  const luma = g * wg + r * wr + b * wb;
  const f = 1 + intensity * (1 + Math.sign(intensity) * sat);
  const c = (v: number) => Math.min(1, Math.max(0, luma + (v - luma) * f));
  return [c(r), c(g), c(b)];
}

export const vibrance: Packer = (fx) => {
  if (Math.abs(3 * num(fx.amount, 0.4, -1, 1)) <= NEUTRAL) return null;
  const k = vibranceIntensity(fx);
  return { kind: SHADER.vibrance, u: { 0: [k, -Math.sign(k), 0, 0], 1: [...VIBRANCE_LUMA, 0] } };
};

/**
 * Whether the encoder's tone graph adds 0.5 before its lutrgb and blend truncate. The registry's text truncates
 * as it stands with the export switch on or off; a shader that added the half would sit a level above it.
 */
export const TONE_GRAPH_ADDS_HALF = false;

function tone(fx: ClipObject, stops: [number, number, number][]): ShaderPack | null {
  const amount = num(fx.amount, 0.8, 0, 1);
  if (amount <= 0) return null;
  const c = stops.map((s) => s.map((v) => v / 255));
  const diff = (a: number[], b: number[]) => a.map((v, i) => d6(v - b[i]!));
  const u: Record<number, number[]> = {
    0: [stops.length, amount, TONE_GRAPH_ADDS_HALF ? 1 : 0, 0],
    4: [...LUMA_709, 0],
    5: [...diff(c[1]!, c[0]!), dec(amount)],
  };
  c.forEach((s, i) => (u[1 + i] = [...s.map(d6), 0]));
  if (c.length === 3) u[6] = [...diff(c[2]!, c[1]!), 0];
  return { kind: SHADER.tone, u };
}

export const tint: Packer = (fx) => tone(fx, [hexRgb(fx.shadow, "#1b2a4a"), hexRgb(fx.high, "#ffe6c4")]);
export const tritone: Packer = (fx) => tone(fx, [hexRgb(fx.shadow, "#101828"), hexRgb(fx.mid, "#6e5b8a"), hexRgb(fx.high, "#ffe9c9")]);

export const vignette: Packer = (fx, o) => {
  if (num(fx.amount, 0.6, 0, 1) <= 0) return null;
  const image = o.image ?? vignetteRaster(fx, o.w, o.h);
  return { kind: SHADER.vignette, u: {}, image };
};

export interface GrainSettings {
  strength: number;
  seed: number;
  grey: boolean;
  averaged: boolean;
}

export function grainOf(fx: ClipObject, exportSwitch: boolean): GrainSettings | null {
  const strength = Math.round(num(fx.amount, 0.14, 0, 1) * 100);
  if (strength <= 0) return null;
  const coloured = fx.color === true;
  return { strength, seed: coloured ? 123457 : 1013, grey: !coloured && exportSwitch, averaged: false };
}

interface GrainState {
  key: string;
  frame: number;
  comps: NoiseComponent[];
}

let grain: GrainState | null = null;

/** The generators of a grain at a frame, stepped on from the last frame asked when it can be. */
export function grainAt(g: GrainSettings, frame: number, height: number): NoiseComponent[] {
  const key = `${g.seed}:${g.strength}:${g.grey}:${g.averaged}:${height}`;
  if (!grain || grain.key !== key || grain.frame > frame) {
    const count = g.grey ? 1 : 4;
    const comps = Array.from({ length: count }, (_, c) => noiseComponent(g.seed, c, g.strength, { averaged: g.averaged }));
    comps.forEach(advanceNoise);
    grain = { key, frame: 0, comps };
  }
  while (grain.frame < frame) {
    for (const c of grain.comps) {
      settleAveraged(c, height);
      advanceNoise(c);
    }
    grain.frame++;
  }
  return grain.comps;
}

export const noise: Packer = (fx, o) => {
  const g = grainOf(fx, !!o.export);
  if (!g) return null;
  const comps = grainAt(g, Math.max(0, Math.floor(o.frame ?? 0)), o.h);
  const rows = Math.ceil((4 * NOISE_BLOCK) / 33);
  const table = new Float32Array(rows * 33);
  comps.forEach((c, i) => noiseBlock(c, table, i * NOISE_BLOCK));
  // Grey grain is the first component's noise on red, green and blue alike (planes G, B, R on; alpha off):
  // enabling that component alone grained the green channel only.
  const on = g.grey ? [1, 1, 1, 0] : [1, 1, 1, 1];
  return { kind: SHADER.noise, u: { 1: on, 2: [g.averaged ? 1 : 0, g.grey ? 1 : 0, 0, 0] }, table };
};
