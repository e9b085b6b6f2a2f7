// The GPU effect definitions: for every effect type the engine can draw,
// its family, shader kind, engine switch, parameters, packer and the
// plain-code references the parity program compares.
import { effectDef } from "../../montage/effects/registry";
import { EFFECT_FIELDS } from "../../montage/effects/fieldTable";
import * as C from "./packers/colourFamily";
import * as D from "./packers/distort";
import * as K from "./packers/key";
import { paint } from "./packers/paint";
import { SHADER, SHADER_NAME } from "./passes";
import type { Packer } from "./packTypes";
import { frameRefOf, pixelRefOf, type FrameRef, type PixelRef } from "./reference";
import * as S from "./packers/stylize";

export type FxFamily = "color" | "blur" | "stylize" | "distort" | "texture" | "key" | "paint";
export type FxArea = "montage" | "canvas";

export interface GpuEffectDef {
  type: string;
  family: FxFamily;
  /** Shader kind of the colour family; null for the family kinds. */
  kind: number | null;
  /** The engine's shader name of the kind. */
  wgsl: string | null;
  /** The engine switch that enables it. */
  flag: "color" | "fx";
  params: string[];
  ref: { ffmpeg: boolean; js: boolean };
  spatial: boolean;
  compute: boolean;
  areas: FxArea[];
  pack: Packer;
  pixel: PixelRef | null;
  frameRef: FrameRef | null;
}

interface Row {
  family: FxFamily;
  pack: Packer;
  kind?: number;
  spatial?: boolean;
  compute?: boolean;
}

const ROWS: Record<string, Row> = {
  color: { family: "color", pack: C.color, kind: SHADER.color },
  curves: { family: "color", pack: C.curves, kind: SHADER.color },
  hue: { family: "color", pack: C.hue, kind: SHADER.hue },
  levels: { family: "color", pack: C.levels, kind: SHADER.levels },
  balance: { family: "color", pack: C.balance, kind: SHADER.balance },
  vibrance: { family: "color", pack: C.vibrance, kind: SHADER.vibrance },
  tint: { family: "color", pack: C.tint, kind: SHADER.tone },
  tritone: { family: "color", pack: C.tritone, kind: SHADER.tone },
  vignette: { family: "color", pack: C.vignette, kind: SHADER.vignette, spatial: true },
  noise: { family: "color", pack: C.noise, kind: SHADER.noise, spatial: true },
  blur: { family: "blur", pack: S.blur, spatial: true, compute: true },
  sharpen: { family: "blur", pack: S.sharpen, spatial: true, compute: true },
  dirblur: { family: "blur", pack: S.dirblur, spatial: true },
  progblur: { family: "blur", pack: S.progblur, spatial: true, compute: true },
  invert: { family: "stylize", pack: S.invert },
  posterize: { family: "stylize", pack: S.posterize },
  fill: { family: "stylize", pack: S.fill },
  glow: { family: "stylize", pack: S.glow, spatial: true, compute: true },
  halation: { family: "stylize", pack: S.halation, spatial: true, compute: true },
  shadow: { family: "stylize", pack: S.shadow, spatial: true, compute: true },
  ishadow: { family: "stylize", pack: S.ishadow, spatial: true, compute: true },
  mosaic: { family: "stylize", pack: S.mosaic, spatial: true },
  wave: { family: "distort", pack: D.wave, spatial: true },
  chroma: { family: "distort", pack: D.chroma, spatial: true },
  tdisplace: { family: "distort", pack: D.tdisplace, spatial: true },
  fractal: { family: "texture", pack: D.fractal, spatial: true },
  turb: { family: "texture", pack: D.turb, spatial: true },
  voronoi: { family: "texture", pack: D.voronoi, spatial: true },
  leaks: { family: "texture", pack: D.leaks, spatial: true },
  flare: { family: "texture", pack: D.flare, spatial: true },
  choker: { family: "key", pack: K.choker, spatial: true, compute: true },
  rough: { family: "key", pack: K.rough, spatial: true, compute: true },
  key: { family: "key", pack: K.key, spatial: true, compute: true },
  paint: { family: "paint", pack: paint, spatial: true },
};

/** Types the canvas can draw through the engine too. */
export const CANVAS_TYPES: readonly string[] = [
  "sharpen", "progblur", "glow", "halation", "noise", "posterize", "chroma", "fill", "leaks", "flare", "tdisplace", "vignette",
  "key", "choker", "rough", "invert", "levels", "balance", "tint", "tritone", "fractal", "turb", "voronoi", "color", "curves", "hue",
];

/** Measured slower on the GPU than on the page: kept on the page path whatever the conformance says. */
export const HELD: readonly string[] = ["blur", "sharpen", "progblur", "ishadow", "glow", "halation", "key", "noise", "choker", "rough"];

/** Held off the GPU in the review only. */
export const REVIEW_HOLD: readonly string[] = ["vignette"];

/** The curve parameters of the colour effect, which the curves type takes. */
const CURVE_PARAMS = ["r", "g", "b"];

function paramsOf(type: string): string[] {
  if (type === "curves") return [...CURVE_PARAMS];
  const reg = effectDef(type);
  const own = Object.keys(reg?.fields ?? EFFECT_FIELDS[type] ?? {});
  return type === "color" ? [...own, ...CURVE_PARAMS] : own;
}

function makeDef(type: string, r: Row): GpuEffectDef {
  const pixel = pixelRefOf(type);
  const frameRef = frameRefOf(type);
  return {
    type,
    family: r.family,
    kind: r.kind ?? null,
    wgsl: r.kind ? SHADER_NAME[r.kind]! : null,
    flag: r.family === "color" ? "color" : "fx",
    params: paramsOf(type),
    ref: { ffmpeg: !!effectDef(type)?.ffmpeg, js: !!(pixel || frameRef) },
    spatial: !!r.spatial,
    compute: !!r.compute,
    areas: CANVAS_TYPES.includes(type) ? ["montage", "canvas"] : ["montage"],
    pack: r.pack,
    pixel,
    frameRef,
  };
}

const DEFS = new Map<string, GpuEffectDef>();

function defs(): Map<string, GpuEffectDef> {
  if (!DEFS.size) for (const [type, r] of Object.entries(ROWS)) DEFS.set(type, makeDef(type, r));
  return DEFS;
}

export function gpuEffectDef(type: unknown): GpuEffectDef | null {
  return typeof type === "string" ? (defs().get(type) ?? null) : null;
}

/** Every GPU effect type, in table order. */
export const gpuEffectTypes = (): string[] => Object.keys(ROWS);
