// Generators: clips without a source that draw themselves (solid and
// gradient, title, shape, null, counter, time code, control), the clip
// fields a new one gets, and their drawing. Text animators (`ta`) and the
// generated-video state (`vgen`) are carried on the record untouched.
import { t } from "../../core/texts";
import { formatTc } from "../timecode";
import type { ClipObject, TimelineClip } from "../clip";
import { safeHex } from "./colour";
import { featheredMasks } from "./masks";
import { fmt, num } from "./numbers";
import { canvasUrl, context2d, makeCanvas } from "./raster";
import { withTexts } from "./types";

export type GeneratorType = "solid" | "text" | "shape" | "null" | "counter" | "timecode" | "ctrl";

export interface GeneratorDef {
  type: GeneratorType | "adjust";
  readonly label: string;
  readonly hint: string;
  category: "generator";
  defaults: Readonly<Record<string, unknown>>;
  makeClip: (defaults: Readonly<Record<string, unknown>>, time: number, frame: { w: number; h: number; fps: number }) => Partial<TimelineClip>;
}

export const BUNDLED_FONTS = ["Golos Text Variable", "Manrope Variable", "Unbounded Variable", "JetBrains Mono Variable"] as const;
export const DEFAULT_LENGTH = 5;

const TEXT_DEFAULTS = { text: "", font: BUNDLED_FONTS[0], size: 96, color: "#ffffff", align: "center", weight: 600, lineHeight: 1.2 };

const DEFAULTS: Record<GeneratorType, Record<string, unknown>> = {
  solid: { color: "#ffffff" },
  text: TEXT_DEFAULTS,
  shape: { kind: "rect", w: 400, h: 400, round: 0, sides: 5, fill: { color: "#ffffff", opacity: 1 }, stroke: { color: "#000000", width: 0, opacity: 1 } },
  null: {},
  counter: { ...TEXT_DEFAULTS, from: 0, to: 100, decimals: 0, prog: 0, prefix: "", suffix: "" },
  timecode: { ...TEXT_DEFAULTS, size: 72, font: BUNDLED_FONTS[3], offset: 0 },
  ctrl: {},
};

function genClip(type: GeneratorType, defaults: Readonly<Record<string, unknown>>, time: number): Partial<TimelineClip> {
  return { at: Math.max(0, time), in: 0, out: DEFAULT_LENGTH, gen: { type, ...structuredClone(defaults) } };
}

function def(type: GeneratorType | "adjust", make?: GeneratorDef["makeClip"]): GeneratorDef {
  const defaults = type === "adjust" ? {} : DEFAULTS[type];
  const record: Omit<GeneratorDef, "label" | "hint"> = { type, category: "generator", defaults, makeClip: make ?? ((d, time) => genClip(type as GeneratorType, d, time)) };
  return withTexts(record, `gen.${type}`);
}

export const generatorRegistry: readonly GeneratorDef[] = [
  def("solid"),
  def("text", (d, time) => genClip("text", { ...d, text: t("gen.text.sample") }, time)),
  def("shape"),
  def("null"),
  def("counter"),
  def("timecode"),
  def("ctrl"),
  def("adjust", (_d, time) => ({ at: Math.max(0, time), in: 0, out: DEFAULT_LENGTH, adjust: true, gen: { type: "null" } })),
];

export const generatorDef = (type: unknown): GeneratorDef | undefined => generatorRegistry.find((g) => g.type === type);

// ---- texts of counters and time codes ---------------------------------------------------

/** The text a counter or time code shows at a source time; undefined for other generators. */
export function generatorText(gen: ClipObject, u: number, fps = 25): string | undefined {
  if (gen.type === "counter") {
    const p = num(gen.prog, 0, 0, 100) / 100;
    const v = num(gen.from, 0) + (num(gen.to, 100) - num(gen.from, 0)) * p;
    const decimals = Math.round(num(gen.decimals, 0, 0, 6));
    return `${plainText(gen.prefix)}${v.toFixed(decimals)}${plainText(gen.suffix)}`;
  }
  if (gen.type === "timecode") return formatTc(Math.max(0, u + num(gen.offset, 0)), fps, false, true);
  return undefined;
}

const plainText = (v: unknown): string => (typeof v === "string" ? v.slice(0, 200) : "");

// ---- layout and drawing ------------------------------------------------------------------

/** A font family that may be drawn: a bundled one or one the project imported; else the default. */
export function fontOf(gen: ClipObject, projectFonts: readonly string[] = []): string {
  const f = typeof gen.font === "string" ? gen.font : "";
  return (BUNDLED_FONTS as readonly string[]).includes(f) || projectFonts.includes(f) ? f : BUNDLED_FONTS[0];
}

export interface TextLayout {
  font: string;
  lines: string[];
  widths: number[];
  lineHeight: number;
  width: number;
  height: number;
  align: "left" | "center" | "right";
  size: number;
}

type Measure = Pick<CanvasRenderingContext2D, "measureText" | "font">;

/** The lines of a title with their measured widths; a type box narrows the size until it fits. */
export function titleLayout(ctx: Measure, gen: ClipObject, text: string, projectFonts: readonly string[] = []): TextLayout {
  let size = num(gen.size, 96, 1, 2000);
  const family = fontOf(gen, projectFonts);
  const weight = Math.round(num(gen.weight, 600, 100, 900));
  const lh = num(gen.lineHeight, 1.2, 0.5, 4);
  const align = gen.align === "left" || gen.align === "right" ? gen.align : "center";
  const lines = text.split("\n");
  const box = gen.box && typeof gen.box === "object" ? (gen.box as Record<string, unknown>) : null;
  const measure = (s: number) => {
    ctx.font = `${weight} ${fmt(s, 2)}px "${family}"`;
    return lines.map((l) => ctx.measureText(l).width);
  };
  let widths = measure(size);
  if (box && box.fit === true) {
    const bw = num(box.w, 0, 0);
    const bh = num(box.h, 0, 0);
    for (let i = 0; i < 40 && bw > 0 && bh > 0 && (Math.max(0, ...widths) > bw || lines.length * size * lh > bh) && size > 1; i++) {
      size = Math.max(1, size * 0.92);
      widths = measure(size);
    }
  }
  return { font: ctx.font, lines, widths, lineHeight: size * lh, width: Math.max(0, ...widths), height: lines.length * size * lh, align, size };
}

/**
 * A shape whose path follows one of its layer's masks (`pathMask`, the mask's id) draws
 * that mask's nodes, moved from layer pixels into the shape's box, and its open flag;
 * a mask of fewer than two nodes, or one that is gone, leaves the shape as it is.
 */
export function shapeFollowingMask(clip: Pick<TimelineClip, "gen" | "masks">, W: number, H: number): ClipObject | undefined {
  const gen = clip.gen ?? undefined;
  if (!gen || gen.type !== "shape" || typeof gen.pathMask !== "string") return gen;
  const mask = featheredMasks(clip).find((m) => m.id === gen.pathMask && m.shape === "path");
  if (!mask || mask.d.length < 4) return gen;
  const left = (W - num(gen.w, 400, 0, 100000)) / 2;
  const top = (H - num(gen.h, 400, 0, 100000)) / 2;
  return { ...gen, kind: "path", d: mask.d.map((v, i) => v - (i % 2 ? top : left)), open: !mask.closed };
}

/** The margin a title or shape drawing needs beyond the frame: its overhang of the frame, with a little room for antialiasing. */
export function generatorPad(clip: Pick<TimelineClip, "gen">, size: { w: number; h: number }): number {
  const g = clip.gen;
  if (!g) return 0;
  if (g.type === "shape") {
    const stroke = g.stroke && typeof g.stroke === "object" ? num((g.stroke as Record<string, unknown>).width, 0, 0, 1000) : 0;
    const over = Math.max(num(g.w, 400, 0) - size.w, num(g.h, 400, 0) - size.h, 0) / 2;
    return Math.ceil(over + stroke) + 2;
  }
  if (g.type === "text" || g.type === "counter" || g.type === "timecode") return Math.ceil(num(g.size, 96, 1, 2000) * 0.5) + 2;
  return 0;
}

/** The raster scale of a title or shape layer: 4 above 2.5 times, 2 above 1.25, else 1; only with `crisp`. */
export function supersampleOf(clip: Pick<TimelineClip, "crisp" | "gen" | "scale" | "scaleY">, animated: { scale?: number; scaleY?: number } = {}): 1 | 2 | 4 {
  const kind = clip.gen?.type;
  if (!clip.crisp || (kind !== "text" && kind !== "shape")) return 1;
  const s = Math.max(Math.abs(animated.scale ?? num(clip.scale, 1)), Math.abs(animated.scaleY ?? num(clip.scaleY, num(clip.scale, 1))));
  return s > 2.5 ? 4 : s > 1.25 ? 2 : 1;
}

type Ctx = CanvasRenderingContext2D;

interface Stop {
  at: number;
  color: string;
  opacity: number;
}

function stopsOf(g: Record<string, unknown>, dflt: string): Stop[] {
  const raw = Array.isArray(g.stops) ? g.stops : [];
  const out = raw
    .filter((s): s is Record<string, unknown> => !!s && typeof s === "object")
    .map((s) => ({ at: num(s.at, 0, 0, 1), color: safeHex(s.color, dflt), opacity: num(s.opacity, 1, 0, 1) }));
  return out.length >= 2 ? out.sort((a, b) => a.at - b.at) : [];
}

const rgba = (hex: string, a: number): string => `rgba(${parseInt(hex.slice(1, 3), 16)},${parseInt(hex.slice(3, 5), 16)},${parseInt(hex.slice(5, 7), 16)},${fmt(a, 4)})`;

function solidFill(ctx: Ctx, gen: ClipObject, w: number, h: number): string | CanvasGradient {
  const base = safeHex(gen.color, "#ffffff");
  const g = gen.gradient && typeof gen.gradient === "object" ? (gen.gradient as Record<string, unknown>) : null;
  const stops = g ? stopsOf(g, base) : [];
  if (!g || !stops.length) return base;
  const a = (num(g.angle, 0) * Math.PI) / 180;
  let grad: CanvasGradient;
  if (g.kind === "radial") grad = ctx.createRadialGradient(w / 2, h / 2, 0, w / 2, h / 2, Math.hypot(w, h) / 2);
  else if (g.kind === "angular" && typeof ctx.createConicGradient === "function") grad = ctx.createConicGradient(a, w / 2, h / 2);
  else {
    const dx = (Math.cos(a) * w) / 2;
    const dy = (Math.sin(a) * h) / 2;
    grad = ctx.createLinearGradient(w / 2 - dx, h / 2 - dy, w / 2 + dx, h / 2 + dy);
  }
  for (const s of stops) grad.addColorStop(s.at, rgba(s.color, s.opacity));
  return grad;
}

function shapePath(ctx: Ctx, gen: ClipObject, cx: number, cy: number): void {
  const w = num(gen.w, 400, 0, 100000);
  const h = num(gen.h, 400, 0, 100000);
  ctx.beginPath();
  if (gen.kind === "ellipse") ctx.ellipse(cx, cy, w / 2, h / 2, 0, 0, 2 * Math.PI);
  else if (gen.kind === "polygon") {
    const n = Math.round(num(gen.sides, 5, 3, 64));
    for (let i = 0; i < n; i++) {
      const a = -Math.PI / 2 + (2 * Math.PI * i) / n;
      const x = cx + (Math.cos(a) * w) / 2;
      const y = cy + (Math.sin(a) * h) / 2;
      if (i) ctx.lineTo(x, y);
      else ctx.moveTo(x, y);
    }
    ctx.closePath();
  } else if (gen.kind === "path" && Array.isArray(gen.d)) {
    const d = gen.d.filter((v): v is number => typeof v === "number" && Number.isFinite(v));
    for (let i = 0; i + 1 < d.length; i += 2) (i ? ctx.lineTo : ctx.moveTo).call(ctx, cx - w / 2 + d[i]!, cy - h / 2 + d[i + 1]!);
    if (gen.open !== true) ctx.closePath();
  } else {
    const r = Math.min(num(gen.round, 0, 0, 4000), w / 2, h / 2);
    if (r > 0 && typeof ctx.roundRect === "function") ctx.roundRect(cx - w / 2, cy - h / 2, w, h, r);
    else ctx.rect(cx - w / 2, cy - h / 2, w, h);
  }
}

function part(gen: ClipObject, key: "fill" | "stroke"): Record<string, unknown> {
  const v = gen[key];
  return v && typeof v === "object" ? (v as Record<string, unknown>) : {};
}

/** Draws a text, shape, solid or gradient generator into a w × h area with `pad` room around it. */
export function drawGenerator(ctx: Ctx, gen: ClipObject, w: number, h: number, pad: number, projectFonts: readonly string[] = []): TextLayout | null {
  const cx = pad + w / 2;
  const cy = pad + h / 2;
  switch (gen.type) {
    case "solid":
      ctx.fillStyle = solidFill(ctx, gen, w, h);
      ctx.fillRect(pad, pad, w, h);
      return null;
    case "shape": {
      const fill = part(gen, "fill");
      const stroke = part(gen, "stroke");
      shapePath(ctx, gen, cx, cy);
      ctx.fillStyle = rgba(safeHex(fill.color, "#ffffff"), num(fill.opacity, 1, 0, 1));
      ctx.fill();
      const sw = num(stroke.width, 0, 0, 1000);
      if (sw > 0) {
        ctx.lineWidth = sw;
        ctx.strokeStyle = rgba(safeHex(stroke.color, "#000000"), num(stroke.opacity, 1, 0, 1));
        ctx.stroke();
      }
      return null;
    }
    case "text":
    case "counter":
    case "timecode": {
      const text = typeof gen.text === "string" ? gen.text : (generatorText(gen, 0) ?? "");
      const layout = titleLayout(ctx, gen, text, projectFonts);
      ctx.fillStyle = safeHex(gen.color, "#ffffff");
      ctx.textBaseline = "middle";
      ctx.textAlign = "left";
      const top = cy - layout.height / 2 + layout.lineHeight / 2;
      layout.lines.forEach((line, i) => {
        const lw = layout.widths[i]!;
        const x = layout.align === "left" ? cx - layout.width / 2 : layout.align === "right" ? cx + layout.width / 2 - lw : cx - lw / 2;
        ctx.fillText(line, x, top + i * layout.lineHeight);
      });
      return layout;
    }
    default:
      return null;
  }
}

/** The drawing of a title, counter, time code or shape as a PNG data URL, or null where nothing is drawn. */
export function generatorImage(gen: ClipObject, W: number, H: number, margin = 0, supersample = 1, projectFonts: readonly string[] = []): string | null {
  if (!["text", "counter", "timecode", "shape", "solid"].includes(String(gen.type))) return null;
  const ss = supersample === 2 || supersample === 4 ? supersample : 1;
  const m = Math.max(0, Math.round(margin));
  const canvas = makeCanvas((W + 2 * m) * ss, (H + 2 * m) * ss);
  const ctx = context2d(canvas);
  if (!canvas || !ctx) return null;
  ctx.scale(ss, ss);
  drawGenerator(ctx, gen, W, H, m, projectFonts);
  return canvasUrl(canvas);
}
