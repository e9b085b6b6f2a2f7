// The colour-correction record `adjust`: nine sliders, the RGB curves and
// the hue curves, and the tools that switch them on, read with their
// clamping, normalisation and identity thresholds.
import { clamp, num } from "../model/readers";

export const SLIDERS = ["exposure", "contrast", "highlights", "whites", "blacks", "shadows", "temperature", "tint", "saturation"] as const;
export type Slider = (typeof SLIDERS)[number];

export const CURVE_CHANNELS = ["master", "r", "g", "b"] as const;
export type CurveChannel = (typeof CURVE_CHANNELS)[number];
export const HUE_CHANNELS = ["hue", "sat", "lum"] as const;
export type HueChannel = (typeof HUE_CHANNELS)[number];

export type Point = [number, number];
export type ToolType = "color" | "curves" | "hue";
export interface Tool {
  id: string;
  type: ToolType;
  on: boolean;
}

export const SAMPLES = 33;
export const SLIDER_CHANGED = 0.001;
export const CURVE_CHANGED = 1 / 512;
export const HUE_CHANGED = 0.004;

export const IDENTITY_CURVE: readonly Point[] = [
  [0, 0],
  [1, 1],
];
export const IDENTITY_HUE: readonly Point[] = [
  [0, 0.5],
  [1, 0.5],
];

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : null);

export const sliderValue = (adjust: unknown, key: Slider): number => clamp(num(rec(adjust)?.[key], 0), -1, 1);
export const sliderChanged = (v: number): boolean => Math.abs(v) > SLIDER_CHANGED;
export const changedSliders = (adjust: unknown): number => SLIDERS.filter((k) => sliderChanged(sliderValue(adjust, k))).length;

/** Points clamped to 0..1 and sorted by x, the ends pinned to x 0 and 1; fewer than two valid points give the identity. */
export function normalisePoints(v: unknown, identity: readonly Point[] = IDENTITY_CURVE): Point[] {
  const pts = (Array.isArray(v) ? v : [])
    .filter((p): p is [number, number] => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]))
    .map(([x, y]) => [clamp(x, 0, 1), clamp(y, 0, 1)] as Point)
    .sort((a, b) => a[0] - b[0]);
  if (pts.length < 2) return identity.map((p) => [...p] as Point);
  pts[0]![0] = 0;
  pts[pts.length - 1]![0] = 1;
  return pts;
}

/** The curve at x by straight lines between its points. */
export function curveAt(points: readonly Point[], x: number): number {
  if (x <= points[0]![0]) return points[0]![1];
  for (let i = 1; i < points.length; i++) {
    const [x1, y1] = points[i]!;
    if (x <= x1) {
      const [x0, y0] = points[i - 1]!;
      return x1 - x0 < 1e-9 ? y1 : y0 + ((y1 - y0) * (x - x0)) / (x1 - x0);
    }
  }
  return points[points.length - 1]![1];
}

/** A table of 33 samples at 0, 1/32, …, 1. */
export const table = (points: readonly Point[]): number[] => Array.from({ length: SAMPLES }, (_, i) => curveAt(points, i / (SAMPLES - 1)));

/** A table read between its samples. */
export function tableAt(t: readonly number[], x: number): number {
  const p = clamp(x, 0, 1) * (t.length - 1);
  const i = Math.min(t.length - 2, Math.floor(p));
  return t[i]! + (t[i + 1]! - t[i]!) * (p - i);
}

export const curvePoints = (adjust: unknown, ch: CurveChannel): Point[] => normalisePoints(rec(rec(adjust)?.curves)?.[ch]);
export const huePoints = (adjust: unknown, ch: HueChannel): Point[] => normalisePoints(rec(rec(adjust)?.hue)?.[ch], IDENTITY_HUE);

/** The R, G and B tables: each channel's curve applied after the master curve. */
export function channelTables(adjust: unknown): { r: number[]; g: number[]; b: number[] } {
  const master = curvePoints(adjust, "master");
  const make = (ch: CurveChannel) => {
    const own = curvePoints(adjust, ch);
    return Array.from({ length: SAMPLES }, (_, i) => curveAt(own, curveAt(master, i / (SAMPLES - 1))));
  };
  return { r: make("r"), g: make("g"), b: make("b") };
}

const departs = (t: readonly number[]): boolean => t.some((v, i) => Math.abs(v - i / (SAMPLES - 1)) >= CURVE_CHANGED);

/** How many of R, G, B the curves change. */
export function changedChannels(adjust: unknown): number {
  const t = channelTables(adjust);
  return [t.r, t.g, t.b].filter(departs).length;
}

export const hueChannelChanged = (adjust: unknown, ch: HueChannel): boolean => huePoints(adjust, ch).some(([, y]) => Math.abs(y - 0.5) > HUE_CHANGED);
export const hueChanged = (adjust: unknown): boolean => HUE_CHANNELS.some((ch) => hueChannelChanged(adjust, ch));

/** The tools in added order; a record without tools gets one per kind of change it holds. */
export function toolsOf(adjust: unknown): Tool[] {
  const a = rec(adjust);
  if (!a) return [];
  if (Array.isArray(a.tools))
    return a.tools
      .map(rec)
      .filter((t): t is Rec => !!t && (t.type === "color" || t.type === "curves" || t.type === "hue"))
      .map((t) => ({ id: typeof t.id === "string" ? t.id : String(t.type), type: t.type as ToolType, on: t.on !== false }));
  const out: Tool[] = [];
  if (changedSliders(a) > 0) out.push({ id: "color", type: "color", on: true });
  if (changedChannels(a) > 0) out.push({ id: "curves", type: "curves", on: true });
  if (hueChanged(a)) out.push({ id: "hue", type: "hue", on: true });
  return out;
}

const toolOn = (adjust: unknown, type: ToolType): boolean => toolsOf(adjust).some((t) => t.type === type && t.on);

/** Sliders and curves in force. */
export const correctionInForce = (adjust: unknown): boolean =>
  (toolOn(adjust, "color") && changedSliders(adjust) > 0) || (toolOn(adjust, "curves") && changedChannels(adjust) > 0);

/** Hue curves in force (applied only to items with a picture). */
export const hueInForce = (adjust: unknown): boolean => toolOn(adjust, "hue") && hueChanged(adjust);

/** The sliders and curves of the enabled tools only: what is drawn. */
export function activeCorrection(adjust: unknown): { sliders: Record<Slider, number> | null; curves: ReturnType<typeof channelTables> | null } {
  const colour = toolOn(adjust, "color") && changedSliders(adjust) > 0;
  const curves = toolOn(adjust, "curves") && changedChannels(adjust) > 0;
  return {
    sliders: colour ? (Object.fromEntries(SLIDERS.map((k) => [k, sliderValue(adjust, k)])) as Record<Slider, number>) : null,
    curves: curves ? channelTables(adjust) : null,
  };
}

// ---- Editing ------------------------------------------------------------------

let counter = 0;
export const toolId = (now: number = Date.now()): string => `tl${now.toString(36)}${(++counter).toString(36)}`;

/** The record with a new tool appended, its identity curves and missing sliders filled in. */
export function addTool(adjust: unknown, type: ToolType, id: string = toolId()): Rec {
  const a: Rec = { ...(rec(adjust) ?? {}) };
  const tools = toolsOf(a);
  a.tools = [...tools, { id, type, on: true }];
  for (const k of SLIDERS) if (typeof a[k] !== "number") a[k] = 0;
  if (type === "curves" && !rec(a.curves)) a.curves = Object.fromEntries(CURVE_CHANNELS.map((c) => [c, IDENTITY_CURVE.map((p) => [...p])]));
  if (type === "hue" && !rec(a.hue)) a.hue = Object.fromEntries(HUE_CHANNELS.map((c) => [c, IDENTITY_HUE.map((p) => [...p])]));
  return a;
}

/** The record without the tool and with its values reset; null when no tool is left. */
export function removeTool(adjust: unknown, id: string): Rec | null {
  const a: Rec = { ...(rec(adjust) ?? {}) };
  const tools = toolsOf(a);
  const gone = tools.find((t) => t.id === id);
  const left = tools.filter((t) => t.id !== id);
  if (left.length === 0) return null;
  a.tools = left;
  if (gone?.type === "color") for (const k of SLIDERS) a[k] = 0;
  if (gone?.type === "curves") a.curves = Object.fromEntries(CURVE_CHANNELS.map((c) => [c, IDENTITY_CURVE.map((p) => [...p])]));
  if (gone?.type === "hue") a.hue = Object.fromEntries(HUE_CHANNELS.map((c) => [c, IDENTITY_HUE.map((p) => [...p])]));
  return a;
}

export function setTool(adjust: unknown, id: string, on: boolean): Rec {
  const a: Rec = { ...(rec(adjust) ?? {}) };
  a.tools = toolsOf(a).map((t) => (t.id === id ? { ...t, on } : t));
  return a;
}

/** The record with a curve channel replaced: stored as points, or as the identity when it is one. */
export function setCurve(adjust: unknown, ch: CurveChannel, points: readonly Point[]): Rec {
  const a: Rec = { ...(rec(adjust) ?? {}) };
  const pts = normalisePoints(points);
  const identity = table(pts).every((v, i) => Math.abs(v - i / (SAMPLES - 1)) < CURVE_CHANGED);
  a.curves = { ...(rec(a.curves) ?? {}), [ch]: identity ? IDENTITY_CURVE.map((p) => [...p]) : pts };
  return a;
}

export function setHue(adjust: unknown, ch: HueChannel, points: readonly Point[]): Rec {
  const a: Rec = { ...(rec(adjust) ?? {}) };
  a.hue = { ...(rec(a.hue) ?? {}), [ch]: normalisePoints(points, IDENTITY_HUE) };
  return a;
}

export function setSlider(adjust: unknown, key: Slider, value: number): Rec {
  return { ...(rec(adjust) ?? {}), [key]: clamp(value, -1, 1) };
}
