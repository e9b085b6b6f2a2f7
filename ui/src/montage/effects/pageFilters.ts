// Page filters for the legacy viewer path: the CSS filter text of a clip's
// effects and the vector filters that text refers to. Only types with such
// a form take part (their registry record says `pageFilter`). Vector filters
// are built as elements, never as markup; colours pass the "#rrggbb" check.
import type { ClipObject, TimelineClip } from "../clip";
import { safeHex } from "./colour";
import { canvasUrl, rasterCanvas } from "./raster";
import { balanceCdl, cdlIdentity, chokerParams, colorGains, chromaSamples, curveNodes, curvePoints, dirblurOffsets, fillParams, glowParams, ishadowParams, keyParams, levelsIdentity, levelsParams, mosaicSize, noiseParams, roughFeather, sharpenAmount, waveParams, toneAmount, toneStops } from "./filters";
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

/** Whether the type's page form is an SVG filter (referenced by url) rather than a CSS filter function. */
export const hasVectorForm = (type: unknown): boolean => Object.hasOwn(SVG_FORMS, String(type));

/** The CSS filter text of the clip's enabled effects that have a page form, or "". */
export function cssFilterOf(clip: Pick<TimelineClip, "id" | "effects" | "fxOff">, ctx: PageFilterContext): string {
  const parts: string[] = [];
  const k = scaleOf(ctx);
  effectsOf(clip).forEach((fx, i) => {
    if (fx.on === false || !hasPageFilter(fx.type)) return;
    if (SVG_FORMS[String(fx.type)]) {
      if (vectorForm(fx, k, ctx)) parts.push(`url(#${svgFilterId(clip, i)})`);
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
type SvgForm = (fx: ClipObject, k: number, ctx: PageFilterContext) => Primitive[] | null;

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

/** A colour matrix from its four rows of five. */
const rows = (m: number[][]): string => m.map((r) => r.map((v) => fmt(v, 6)).join(" ")).join(" ");
/** The colour kept, the alpha made 1. */
const OPAQUE = rows([[1, 0, 0, 0, 0], [0, 1, 0, 0, 0], [0, 0, 1, 0, 0], [0, 0, 0, 0, 1]]);
const arithmetic = (k1: number, k2: number, k3: number, k4: number) => ({ operator: "arithmetic", k1: fmt(k1, 6), k2: fmt(k2, 6), k3: fmt(k3, 6), k4: fmt(k4, 6) });
const ones = (n: number) => Array.from({ length: n }, () => "1").join(" ");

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
      // Opaque first: a choke that grows the edge reaches past the picture's own alpha.
      ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: OPAQUE, result: "opaque" }],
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
  key: (fx, k) => keyForm(fx, k),
  mosaic: (fx, k, ctx) => mosaicForm(fx, k, ctx),
  // The straight colour under the blurred picture, the blurred picture over it, inside the blurred alpha.
  rough: (fx, k) => {
    const feather = roughFeather(fx);
    if (feather === null) return null;
    return [
      ["feGaussianBlur", { in: "SourceGraphic", stdDeviation: fmt(feather * k, 3), result: "d" }],
      ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: OPAQUE, result: "o" }],
      ["feComposite", { in: "o", in2: "d", operator: "out", result: "u" }],
      ["feComposite", { in: "u", in2: "d", ...arithmetic(0, 1, 1, 0), result: "e" }],
      ["feComposite", { in: "e", in2: "d", operator: "in" }],
    ];
  },
  noise: (fx, k, ctx) => noiseForm(fx, k, ctx),
  // Each channel through its curve's table nodes, straight between them, as the GPU kit draws it.
  curves: (fx) => {
    const curves = ["r", "g", "b"].map((c) => curvePoints(fx, c));
    if (curves.every((c) => !c)) return null;
    return [["feComponentTransfer", {}, channels((c) => (curves[c] ? { type: "table", tableValues: curveNodes(curves[c]!).map((v) => fmt(v, 4)).join(" ") } : { type: "identity" }))]];
  },
  dirblur: (fx, k) => dirblurForm(fx, k),
  chroma: (fx, k) => chromaForm(fx, k),
  wave: (fx, k, ctx) => waveForm(fx, k, ctx),
};

/** The filter region's extent around a picture: half a picture on every side. */
const REGION = 0.5;

/** The picture's size in user units. */
function pictureSize(ctx: PageFilterContext, k: number): { w: number; h: number } | null {
  const w = (ctx.pw ?? ctx.w) * k;
  const h = (ctx.ph ?? ctx.h) * k;
  return w > 0 && h > 0 ? { w, h } : null;
}

/** A move at each user unit across the filter region, from `size · REGION` before the picture's edge. */
const regionLine = (size: number, move: (u: number) => number): Float32Array =>
  Float32Array.from({ length: Math.max(1, Math.round(size * (1 + 2 * REGION))) }, (_, i) => move(i - Math.round(size * REGION)));

/** One line of moves: the sideways move (red) or the vertical one (green). */
interface MapLine {
  values: Float32Array;
  channel: 0 | 1;
}

/** A displacement over the filter region: moves that change along x, along y, or both; `reach` the largest move either way. */
interface RegionMaps {
  alongX: MapLine | null;
  alongY: MapLine | null;
  reach: number;
}

// Each render asks for a filter twice (its text and its elements): each map picture is drawn once.
const MAP_URLS = new Map<string, string>();

/** A line as a picture one pixel a value, its move written as 0.5 + move / (2·reach), the other channel at `other`. */
function mapUrl(line: MapLine, alongX: boolean, reach: number, other: number): string | null {
  const key = `${alongX}|${line.channel}|${reach}|${other}|${line.values.join(",")}`;
  const known = MAP_URLS.get(key);
  if (known) return known;
  const data = new Uint8ClampedArray(line.values.length * 4);
  line.values.forEach((v, i) => {
    const c = Math.round(255 * Math.min(1, Math.max(0, 0.5 + v / (2 * reach))));
    data.set(line.channel === 0 ? [c, other, 0, 255] : [other, c, 0, 255], i * 4);
  });
  const n = line.values.length;
  const url = canvasUrl(rasterCanvas(alongX ? { w: n, h: 1, data } : { w: 1, h: n, data }));
  if (!url) return null;
  if (MAP_URLS.size >= 32) MAP_URLS.delete(MAP_URLS.keys().next().value!);
  MAP_URLS.set(key, url);
  return url;
}

/**
 * `from` read where the maps move each pixel. The map pictures fill the
 * filter region stretched, without primitive subregions, which the web view
 * does not take. With `keepAlpha` the straight colour is moved and the
 * picture's own alpha kept, as the encoder's geq moves colours only.
 */
function displaced(from: string, maps: RegionMaps, keepAlpha = false): Primitive[] {
  const both = !!maps.alongX && !!maps.alongY;
  // With both, each picture leaves the other channel at 0 and the two are added.
  const image = (line: MapLine, alongX: boolean, result: string): Primitive | null => {
    const url = mapUrl(line, alongX, maps.reach, both ? 0 : 128);
    return url ? ["feImage", { href: url, preserveAspectRatio: "none", result }] : null;
  };
  const parts = [maps.alongX && image(maps.alongX, true, "mapx"), maps.alongY && image(maps.alongY, false, "mapy")].filter((x): x is Primitive => !!x);
  if (!parts.length || parts.length !== (both ? 2 : 1)) return [];
  const out: Primitive[] = [...parts];
  if (both) out.push(["feComposite", { in: "mapx", in2: "mapy", ...arithmetic(0, 1, 1, 0), result: "mapxy" }]);
  const map = both ? "mapxy" : maps.alongX ? "mapx" : "mapy";
  if (keepAlpha) out.push(["feColorMatrix", { in: from, type: "matrix", values: OPAQUE, result: "dopaque" }]);
  out.push(["feDisplacementMap", { in: keepAlpha ? "dopaque" : from, in2: map, scale: fmt(2 * maps.reach, 3), xChannelSelector: "R", yChannelSelector: "G", result: "dmoved" }]);
  if (keepAlpha) out.push(["feComposite", { in: "dmoved", in2: "SourceGraphic", operator: "in" }]);
  return out;
}

/**
 * The wave's moves over the filter region in user units, as the encoder's geq
 * moves: rows sideways by h·sin(y·2π/length + 2π·speed·t) (direction 1 or 2),
 * columns up and down by the same of x (0 or 2).
 */
export function waveMaps(fx: ClipObject, k: number, ctx: PageFilterContext): RegionMaps | null {
  const p = waveParams(fx);
  const size = pictureSize(ctx, k);
  if (!p || !size) return null;
  const t = ctx.t ?? 0;
  const move = (u: number) => k * p.h * Math.sin(((u / k) * 2 * Math.PI) / p.length + 2 * Math.PI * p.speed * t);
  return {
    alongY: p.dir !== 0 ? { values: regionLine(size.h, move), channel: 0 } : null,
    alongX: p.dir !== 1 ? { values: regionLine(size.w, move), channel: 1 } : null,
    reach: p.h * k,
  };
}

/** The picture moved by the wave with its own alpha kept. */
function waveForm(fx: ClipObject, k: number, ctx: PageFilterContext): Primitive[] | null {
  const maps = waveMaps(fx, k, ctx);
  const out = maps ? displaced("SourceGraphic", maps, true) : [];
  return out.length ? out : null;
}

/**
 * Copies of `from` moved by each offset, averaged as a tree of weighted pairs
 * so that each step's rounding stays small; the primitives go onto `out` and
 * the average's result name is returned.
 */
function movedAverage(out: Primitive[], from: string, offsets: readonly (readonly [number, number])[], tag: string): string {
  let made = 0;
  const leaves = offsets.map(([dx, dy], i) => {
    out.push(["feOffset", { in: from, dx: fmt(dx, 3), dy: fmt(dy, 3), result: `${tag}${i}` }]);
    return { name: `${tag}${i}`, n: 1 };
  });
  const tree = (list: { name: string; n: number }[]): { name: string; n: number } => {
    if (list.length === 1) return list[0]!;
    const half = Math.ceil(list.length / 2);
    const [a, b] = [tree(list.slice(0, half)), tree(list.slice(half))];
    const name = `${tag}m${made++}`;
    out.push(["feComposite", { in: a.name, in2: b.name, ...arithmetic(0, a.n / (a.n + b.n), b.n / (a.n + b.n), 0), result: name }]);
    return { name, n: a.n + b.n };
  };
  return tree(leaves).name;
}

/**
 * The directional blur as the encoder mixes it: the copies moved along the
 * angle with clear edges, their straight colours averaged (a clear pixel
 * counting as black) and their alphas averaged.
 */
function dirblurForm(fx: ClipObject, k: number): Primitive[] | null {
  const offs = dirblurOffsets(fx).map(([dx, dy]) => [dx * k, dy * k] as const);
  if (!offs.length) return null;
  const out: Primitive[] = [["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: OPAQUE, result: "do" }]];
  const colour = movedAverage(out, "do", offs, "c");
  const alpha = movedAverage(out, "SourceAlpha", offs, "a");
  out.push(["feComposite", { in: colour, in2: alpha, operator: "in" }]);
  return out;
}

/**
 * The straight chromatic shift: red read from behind the shift, blue from
 * ahead of it (each averaged over the encoder's five samples when blurred),
 * green and the alpha the picture's own. The radial form has no page filter.
 */
function chromaForm(fx: ClipObject, k: number): Primitive[] | null {
  if (fx.mode === "radial") return null;
  const p = chromaSamples(fx);
  if (!p) return null;
  const keep = (c: number) => rows([0, 1, 2].map((r) => [0, 1, 2, 3, 4].map((j) => (r === c && j === c ? 1 : 0))).concat([[0, 0, 0, 0, 1]]));
  const out: Primitive[] = [
    ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: keep(0), result: "cr" }],
    ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: keep(1), result: "cg" }],
    ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: keep(2), result: "cb" }],
  ];
  const red = movedAverage(out, "cr", p.samples.map(([dx, dy]) => [dx * k, dy * k] as const), "r");
  const blue = movedAverage(out, "cb", p.samples.map(([dx, dy]) => [-dx * k, -dy * k] as const), "b");
  out.push(
    ["feComposite", { in: red, in2: blue, ...arithmetic(0, 1, 1, 0), result: "crb" }],
    ["feComposite", { in: "crb", in2: "cg", ...arithmetic(0, 1, 1, 0), result: "call" }],
    ["feComposite", { in: "call", in2: "SourceGraphic", operator: "in" }],
  );
  return out;
}

// The encoder's chroma planes (studio-range BT.601) as weights of red, green and blue.
const U_OF_RGB = [-0.16874, -0.33126, 0.5].map((w) => (w * 224) / 255);
const V_OF_RGB = [0.5, -0.41869, -0.08131].map((w) => (w * 224) / 255);
const Y_OF_RGB = [0.299, 0.587, 0.114];
const dot = (w: number[], c: readonly number[]) => w[0]! * c[0]! + w[1]! * c[1]! + w[2]! * c[2]!;

/**
 * The keyer: the chroma distance to the key colour, sqrt((du² + dv²) / 2) on
 * 0..1, averaged over the 3×3 neighbourhood, ramped from the tolerance over the
 * softness into the alpha; the picture's chroma blurred as the encoder blurs
 * its chroma planes, and the spill pulled down to the mix of the other two.
 * Each signed difference is split in two clamped halves, since filter
 * results cannot go below 0.
 */
function keyForm(fx: ClipObject, k: number): Primitive[] {
  const p = keyParams(fx);
  const key = p.rgb.map((c) => c / 255);
  const diff = (w: number[]) => {
    const row = [...w, 0, -dot(w, key)];
    return rows([row, row.map((v) => -v), [0, 0, 0, 0, 0], [0, 0, 0, 0, 1]]);
  };
  const blurred = p.chromaBlur > 0;
  const out: Primitive[] = [["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: OPAQUE, result: "kop" }]];
  if (blurred) {
    // The blurred picture with its own luma swapped for the sharp one's: (bl − Y(bl)) / 2 + 0.5 keeps the difference within 0..1.
    const toChroma = [0, 1, 2].map((c) => [...Y_OF_RGB.map((y, j) => ((j === c ? 1 : 0) - y) / 2), 0, 0.5]);
    out.push(
      ["feGaussianBlur", { in: "kop", stdDeviation: fmt(p.chromaBlur * k, 3), edgeMode: "duplicate", result: "kbl" }],
      ["feColorMatrix", { in: "kbl", type: "matrix", values: rows([...toChroma, [0, 0, 0, 0, 1]]), result: "kch" }],
      ["feColorMatrix", { in: "kop", type: "matrix", values: rows([[...Y_OF_RGB, 0, 0], [...Y_OF_RGB, 0, 0], [...Y_OF_RGB, 0, 0], [0, 0, 0, 0, 1]]), result: "kly" }],
      ["feComposite", { in: "kch", in2: "kly", ...arithmetic(0, 2, 1, -1), result: "kpic" }],
    );
  }
  const pic = blurred ? "kpic" : "kop";
  const chroma = blurred ? "kbl" : "kop";
  out.push(
    ["feColorMatrix", { in: chroma, type: "matrix", values: diff(U_OF_RGB), result: "ku" }],
    ["feColorMatrix", { in: chroma, type: "matrix", values: diff(V_OF_RGB), result: "kv" }],
    ["feComposite", { in: "ku", in2: "ku", ...arithmetic(1, 0, 0, 0), result: "ku2" }],
    ["feComposite", { in: "kv", in2: "kv", ...arithmetic(1, 0, 0, 0), result: "kv2" }],
    ["feComposite", { in: "ku2", in2: "kv2", ...arithmetic(0, 1, 1, 0), result: "kd2" }],
    ["feColorMatrix", { in: "kd2", type: "matrix", values: rows([[0, 0, 0, 0, 0], [0, 0, 0, 0, 0], [0, 0, 0, 0, 0], [0.5, 0.5, 0, 0, 0]]) }],
    ["feComponentTransfer", {}, [["feFuncA", { type: "gamma", amplitude: "1", exponent: "0.5", offset: "0" }]]],
    ["feConvolveMatrix", { order: "3", kernelMatrix: ones(9), divisor: "9", edgeMode: "duplicate", preserveAlpha: "false" }],
    ["feComponentTransfer", { result: "ka" }, [["feFuncA", { type: "linear", slope: fmt(1 / Math.max(1e-4, p.softness), 4), intercept: fmt(-p.tolerance / Math.max(1e-4, p.softness), 4) }]]],
  );
  let colour = pic;
  if (p.spill > 0) {
    // The spill channel no higher than a mix of the other two.
    const m = p.spill;
    const limits = {
      green: [[1, 0, 0, 0, 0], [m, 0, 1 - m, 0, 0], [0, 0, 1, 0, 0]],
      blue: [[1, 0, 0, 0, 0], [0, 1, 0, 0, 0], [m, 1 - m, 0, 0, 0]],
      red: [[0, m, 1 - m, 0, 0], [0, 1, 0, 0, 0], [0, 0, 1, 0, 0]],
    };
    const limit = limits[p.despill];
    out.push(["feColorMatrix", { in: pic, type: "matrix", values: rows([...limit, [0, 0, 0, 0, 1]]), result: "klim" }], ["feBlend", { in: pic, in2: "klim", mode: "darken", result: "kds" }]);
    colour = "kds";
  }
  out.push(["feComposite", { in: colour, in2: "ka", operator: "in", result: "kk" }], ["feComposite", { in: "kk", in2: "SourceGraphic", operator: "in" }]);
  return out;
}

/**
 * Blocks of the mosaic's side averaged: a box average ending at every pixel,
 * read back at each block's last pixel through a displacement map whose moves
 * saw-tooth across the blocks. The grid starts at the picture's corner. The
 * moves are whole pixels and never backwards, a quarter pixel over, so that
 * the web view's rounding of the map lands on the block's last pixel.
 */
function mosaicForm(fx: ClipObject, k: number, ctx: PageFilterContext): Primitive[] | null {
  const m = Math.round(mosaicSize(fx) * k);
  const size = pictureSize(ctx, k);
  if (m < 2 || !size) return null;
  const conv = (inName: string, horizontal: boolean, result: string): Primitive => [
    "feConvolveMatrix",
    { in: inName, order: horizontal ? `${m} 1` : `1 ${m}`, kernelMatrix: ones(m), divisor: String(m), targetX: horizontal ? String(m - 1) : "0", targetY: horizontal ? "0" : String(m - 1), edgeMode: "none", preserveAlpha: "false", result },
  ];
  const toLast = (u: number) => m * Math.floor(u / m) + m - 1 - u + 0.25;
  const maps: RegionMaps = { alongX: { values: regionLine(size.w, toLast), channel: 0 }, alongY: { values: regionLine(size.h, toLast), channel: 1 }, reach: m };
  const moved = displaced("mb", maps);
  return moved.length ? [conv("SourceGraphic", true, "mh"), conv("mh", false, "mb"), ...moved] : null;
}

// One octave of fractal noise at this frequency spreads 0.104 around its
// middle (its standard deviation, measured in the web view); the gain brings
// it to the encoder's grain, a normal spread of strength/√3 on 0..255.
const TURBULENCE_SPREAD = 0.104;

/** Grain that changes every frame: fractal noise at about a pixel, grey unless coloured, added to the straight colour. */
function noiseForm(fx: ClipObject, k: number, ctx: PageFilterContext): Primitive[] | null {
  const p = noiseParams(fx);
  if (!p) return null;
  const frame = Math.round(ctx.frame ?? (ctx.t ?? 0) * 30);
  const gain = p.strength / Math.sqrt(3) / 255 / TURBULENCE_SPREAD;
  const spread = p.coloured ? rows([[1, 0, 0, 0, 0], [0, 1, 0, 0, 0], [0, 0, 1, 0, 0], [0, 0, 0, 0, 1]]) : rows([[1, 0, 0, 0, 0], [1, 0, 0, 0, 0], [1, 0, 0, 0, 0], [0, 0, 0, 0, 1]]);
  return [
    ["feTurbulence", { type: "fractalNoise", baseFrequency: fmt(0.9 / k, 4), numOctaves: "1", seed: String((p.seed + frame) % 1000000), stitchTiles: "noStitch", result: "nt" }],
    ["feColorMatrix", { in: "nt", type: "matrix", values: spread, result: "nn" }],
    ["feColorMatrix", { in: "SourceGraphic", type: "matrix", values: OPAQUE, result: "no" }],
    ["feComposite", { in: "no", in2: "nn", ...arithmetic(0, 1, gain, -gain / 2), result: "na" }],
    ["feComposite", { in: "na", in2: "SourceGraphic", operator: "in" }],
  ];
}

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

/** The effect's vector filter primitives; null for a type without one or when it changes nothing. */
const vectorForm = (fx: ClipObject, k: number, ctx: PageFilterContext): Primitive[] | null => SVG_FORMS[String(fx.type)]?.(fx, k, ctx) ?? null;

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
    const primitives = fx.on === false || !hasPageFilter(fx.type) ? null : vectorForm(fx, k, ctx);
    if (!primitives) return;
    const filter = el(doc, "filter", { id: svgFilterId(clip, i), "color-interpolation-filters": "sRGB", x: "-50%", y: "-50%", width: "200%", height: "200%" });
    for (const p of primitives) filter.appendChild(build(doc, p));
    out.push(filter);
  });
  return out;
}
