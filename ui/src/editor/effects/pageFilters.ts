// Page filters for the legacy viewer path: the CSS filter text of a clip's
// effects and the vector filters that text refers to. Only types with such
// a form take part (their registry record says `pageFilter`). Vector filters
// are built as elements, never as markup; colours pass the "#rrggbb" check.
import type { ClipObject, TimelineClip } from "../timeline/clip";
import { safeHex } from "./colour";
import { balanceCdl, cdlIdentity, chokerParams, colorGains, fillParams, glowParams, ishadowParams, levelsIdentity, levelsParams, sharpenAmount, toneAmount, toneStops } from "./filters";
import { fmt, num } from "./numbers";
import { effectDef, effectsOf } from "./registry";

export interface PageFilterContext {
  /** Output scale of the viewer. */
  k: number;
  w: number;
  h: number;
  pw?: number;
  ph?: number;
  q?: number;
  t?: number;
  frame?: number;
  svgColor?: string;
}

const SVG = "http://www.w3.org/2000/svg";

/** The id of a clip's vector filter for its effect number i: letters, digits and dashes only. */
export const svgFilterId = (clip: Pick<TimelineClip, "id">, i: number): string => `qnfx-${String(clip.id).replace(/[^A-Za-z0-9_-]/g, "")}-${i}`;

function cssOf(fx: ClipObject, k: number): string | null {
  switch (fx.type) {
    case "blur": {
      const s = num(fx.sigma, 8, 0, 1024) * k;
      return s > 0 ? `blur(${fmt(s, 2)}px)` : null;
    }
    case "invert":
      return "invert(1)";
    case "color": {
      const [r] = colorGains(fx);
      const parts = [`brightness(${fmt(r, 4)})`, `contrast(${fmt(1 + num(fx.contrast, 0, -1, 1), 4)})`, `saturate(${fmt(1 + num(fx.saturation, 0, -1, 1), 4)})`];
      return parts.join(" ");
    }
    case "hue":
      return `hue-rotate(${fmt(num(fx.hue, 0, -180, 180), 2)}deg) saturate(${fmt(1 + num(fx.sat, 0, -1, 1), 4)}) brightness(${fmt(1 + num(fx.light, 0, -1, 1), 4)})`;
    case "vibrance":
      return `saturate(${fmt(1 + num(fx.amount, 0.4, -1, 1) * 0.5, 4)})`;
    case "shadow": {
      const o = num(fx.opacity, 0.35, 0, 1);
      const c = safeHex(fx.color, "#000000");
      const a = Math.round(o * 255)
        .toString(16)
        .padStart(2, "0");
      return `drop-shadow(${fmt(num(fx.x, 0) * k, 2)}px ${fmt(num(fx.y, 4) * k, 2)}px ${fmt((num(fx.blur, 8, 0, 1000) / 2) * k, 2)}px ${c}${a})`;
    }
    default:
      return null;
  }
}

/** Whether the effect type has a CSS or vector filter form. */
export const hasPageFilter = (type: unknown): boolean => effectDef(type)?.pageFilter === true;

/** The CSS filter text of the clip's enabled effects that have a page form, or "". */
export function cssFilterOf(clip: Pick<TimelineClip, "id" | "effects" | "fxOff">, ctx: PageFilterContext): string {
  const parts: string[] = [];
  const k = scaleOf(ctx);
  effectsOf(clip).forEach((fx, i) => {
    if (fx.on === false || !hasPageFilter(fx.type)) return;
    if (SVG_FORMS[String(fx.type)]) {
      if (SVG_FORMS[String(fx.type)]!(fx, k)) parts.push(`url(#${svgFilterId(clip, i)})`);
    } else {
      const css = cssOf(fx, k);
      if (css) parts.push(css);
    }
  });
  return parts.join(" ");
}

function el(doc: Document, name: string, attrs: Record<string, string>): Element {
  const e = doc.createElementNS(SVG, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

type Primitive = [name: string, attrs: Record<string, string>, children?: Primitive[]];
/** An effect's vector filter as its primitives, or null when it changes nothing. */
type SvgForm = (fx: ClipObject, k: number) => Primitive[] | null;

const hexOf = (rgb: readonly number[]): string => `#${rgb.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
const scaleOf = (ctx: PageFilterContext) => (ctx.k > 0 ? ctx.k : 1);
const SAMPLES = 64;

/** A curve on 0..1 as transfer table values, one table for the three colour channels. */
function table(curve: (x: number) => number): Primitive {
  const values = Array.from({ length: SAMPLES + 1 }, (_, j) => fmt(Math.min(1, Math.max(0, curve(j / SAMPLES))), 4)).join(" ");
  return ["feComponentTransfer", {}, ["feFuncR", "feFuncG", "feFuncB"].map((f) => [f, { type: "table", tableValues: values }] as Primitive)];
}

const channels = (make: (c: number) => Record<string, string>): Primitive[] => ["feFuncR", "feFuncG", "feFuncB"].map((f, c) => [f, make(c)] as Primitive);

/** Mixes the result named `of` over the source by amount, the source's alpha kept. */
const mixed = (of: string, amount: number): Primitive => ["feComposite", { in: of, in2: "SourceGraphic", operator: "arithmetic", k1: "0", k2: fmt(amount, 4), k3: fmt(1 - amount, 4), k4: "0" }];

const LUMA_ROWS = (() => {
  const row = "0.2126 0.7152 0.0722 0 0";
  return `${row} ${row} ${row} 0 0 0 1 0`;
})();

const SVG_FORMS: Record<string, SvgForm> = {
  posterize: (fx) => {
    const n = Math.round(num(fx.levels, 6, 2, 32));
    const values = Array.from({ length: n }, (_, j) => fmt(j / (n - 1), 4)).join(" ");
    return [["feComponentTransfer", {}, channels(() => ({ type: "discrete", tableValues: values }))]];
  },
  // Unsharp masking: the picture pushed away from its one-pixel blur.
  sharpen: (fx, k) => {
    const amount = sharpenAmount(fx);
    if (amount <= 0) return null;
    return [
      ["feGaussianBlur", { in: "SourceGraphic", stdDeviation: fmt(k, 3), edgeMode: "duplicate", result: "b" }],
      ["feComposite", { in: "SourceGraphic", in2: "b", operator: "arithmetic", k1: "0", k2: fmt(1 + amount, 4), k3: fmt(-amount, 4), k4: "0" }],
    ];
  },
  levels: (fx) => {
    const p = levelsParams(fx);
    if (levelsIdentity(p)) return null;
    const { inB, inW, gamma, outB, outW } = p;
    return [table((x) => outB + (outW - outB) * Math.pow(Math.min(1, Math.max(0, (x - inB) / (inW - inB))), 1 / gamma))];
  },
  balance: (fx) => {
    const cdl = balanceCdl(fx);
    if (cdlIdentity(cdl)) return null;
    const { slope, offset, power } = cdl;
    return [table((x) => Math.pow(Math.min(1, Math.max(0, x * slope + offset)), power))];
  },
  // The luma through the colour ramp, mixed over the picture.
  tint: (fx) => tone(fx),
  tritone: (fx) => tone(fx),
  fill: (fx) => {
    const { amount, rgb } = fillParams(fx);
    if (amount <= 0.001) return null;
    return [
      ["feFlood", { "flood-color": hexOf(rgb), result: "f" }],
      ["feComposite", { in: "f", in2: "SourceGraphic", operator: "in", result: "filled" }],
      mixed("filled", amount),
    ];
  },
  // The alpha blurred and cut at a level replaces the picture's alpha.
  choker: (fx, k) => {
    const p = chokerParams(fx);
    if (!p) return null;
    return [
      ["feGaussianBlur", { in: "SourceAlpha", stdDeviation: fmt(p.sigma * k, 3), result: "a" }],
      ["feComponentTransfer", { in: "a", result: "m" }, [["feFuncA", { type: "linear", slope: "8", intercept: fmt(-8 * p.level, 4) }]]],
      ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: "1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 0 1", result: "opaque" }],
      ["feComposite", { in: "opaque", in2: "m", operator: "in" }],
    ];
  },
  // The inverse of the alpha, cut and moved, blurred, coloured and kept inside the alpha, over the picture.
  ishadow: (fx, k) => {
    const p = ishadowParams(fx);
    if (!p) return null;
    const cut: Primitive[] = p.spread > 0 ? [["feGaussianBlur", { stdDeviation: fmt(p.spread * k, 3) }], ["feComponentTransfer", {}, [["feFuncA", { type: "linear", slope: "8", intercept: "-5.6" }]]]] : [];
    return [
      ["feComponentTransfer", { in: "SourceAlpha" }, [["feFuncA", { type: "table", tableValues: "1 0" }]]],
      ...cut,
      ["feOffset", { dx: fmt(p.dx * k, 3), dy: fmt(p.dy * k, 3) }],
      ["feGaussianBlur", { stdDeviation: fmt(p.s * k, 3), result: "sh" }],
      ["feFlood", { "flood-color": hexOf(p.rgb), "flood-opacity": fmt(p.opacity, 4) }],
      ["feComposite", { in2: "sh", operator: "in" }],
      ["feComposite", { in2: "SourceAlpha", operator: "in", result: "ish" }],
      ["feMerge", {}, [["feMergeNode", { in: "SourceGraphic" }], ["feMergeNode", { in: "ish" }]]],
    ];
  },
  glow: (fx, k) => glowForm(fx, k),
  halation: (fx, k) => glowForm(fx, k),
};

function tone(fx: ClipObject): Primitive[] | null {
  const amount = toneAmount(fx);
  if (amount <= 0) return null;
  const stops = toneStops(fx);
  return [
    ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: LUMA_ROWS }],
    ["feComponentTransfer", { result: "t" }, channels((c) => ({ type: "table", tableValues: stops.map((s) => fmt(s[c]! / 255, 4)).join(" ") }))],
    mixed("t", amount),
  ];
}

// The parts above the threshold, blurred, tinted and screened over the picture inside its alpha.
function glowForm(fx: ClipObject, k: number): Primitive[] | null {
  const p = glowParams(fx);
  if (!p) return null;
  const slope = 1 / (1 - p.T);
  return [
    ["feComponentTransfer", { in: "SourceGraphic" }, channels(() => ({ type: "linear", slope: fmt(slope, 4), intercept: fmt(-p.T * slope, 4) }))],
    ["feGaussianBlur", { stdDeviation: fmt(p.radius * k, 3) }],
    ["feComponentTransfer", { result: "g" }, channels((c) => ({ type: "linear", slope: fmt(p.tint[c]! * p.intensity, 4) }))],
    ["feBlend", { in: "g", in2: "SourceGraphic", mode: "screen", result: "s" }],
    ["feComposite", { in: "s", in2: "SourceGraphic", operator: "in" }],
  ];
}

function build(doc: Document, [name, attrs, children]: Primitive): Element {
  const e = el(doc, name, attrs);
  for (const c of children ?? []) e.appendChild(build(doc, c));
  return e;
}

/** The vector filter elements that the CSS filter text refers to. */
export function svgFiltersOf(clip: Pick<TimelineClip, "id" | "effects" | "fxOff">, ctx: PageFilterContext, doc: Document = document): Element[] {
  const out: Element[] = [];
  const k = scaleOf(ctx);
  effectsOf(clip).forEach((fx, i) => {
    const form = fx.on === false || !hasPageFilter(fx.type) ? undefined : SVG_FORMS[String(fx.type)];
    const primitives = form?.(fx, k);
    if (!primitives) return;
    const filter = el(doc, "filter", { id: svgFilterId(clip, i), "color-interpolation-filters": "sRGB", x: "-50%", y: "-50%", width: "200%", height: "200%" });
    for (const p of primitives) filter.appendChild(build(doc, p));
    out.push(filter);
  });
  return out;
}
