// The encoder filter text of each effect type: the graph that the render
// engine's kind for the type reproduces, so the export, the native engine
// and the page compute one thing. A text is made only of filter and option
// names written here and numbers formatted here; no text field of a record
// ever enters it. Its input is the chain's current picture; a type that
// needs several inputs splits it under labels made from the options' tag.
import type { ClipObject } from "../clip";
import { ffColour, hexRgb } from "./colour";
import { fmt, num } from "./numbers";
import type { FilterOptions } from "./types";
import { CURVE_POINTS } from "./hueTable";

type Filter = (fx: ClipObject, o: FilterOptions) => string | null;

const LUMA = [0.2126, 0.7152, 0.0722] as const;

/** Labels of a graph: the tag reduced to letters and digits. */
function labels(o: FilterOptions): (name: string) => string {
  const tag = String(o.tag).replace(/[^A-Za-z0-9]/g, "") || "fx";
  return (name) => `[${tag}${name}]`;
}

const gblur = (sigma: number): string => `gblur=sigma=${fmt(Math.min(1024, Math.max(0, sigma)), 3)}:steps=1`;

/** One lutrgb expression on all three colour channels. */
const lut3 = (expr: string): string => `lutrgb=r='${expr}':g='${expr}':b='${expr}'`;

export const blur: Filter = (fx) => {
  const s = num(fx.sigma, 8, 0, 1024);
  return s > 0 ? gblur(s) : null;
};

export const sharpenAmount = (fx: ClipObject): number => num(fx.amount, 0.5, 0, 3);

export const sharpen: Filter = (fx, o) => {
  const k = sharpenAmount(fx);
  if (k <= 0) return null;
  const l = labels(o);
  return `split${l("a")}${l("b")};${l("b")}${gblur(1)}${l("c")};${l("a")}${l("c")}blend=all_expr='clip(A*${fmt(1 + k)}-B*${fmt(k)},0,255)'`;
};

/** Offsets of the directional blur: n points along the angle, rounded. */
export function dirblurOffsets(fx: ClipObject): [number, number][] {
  const length = num(fx.length, 20, 0, 200);
  if (length < 1) return [];
  const n = Math.max(3, Math.min(33, Math.round(length) + 1));
  const a = (num(fx.angle, 0) * Math.PI) / 180;
  const out: [number, number][] = [];
  for (let c = 0; c < n; c++) {
    const d = -length / 2 + (length * c) / (n - 1);
    out.push([Math.round(d * Math.cos(a)), Math.round(-d * Math.sin(a))]);
  }
  return out;
}

export const dirblur: Filter = (fx, o) => {
  const offs = dirblurOffsets(fx);
  if (!offs.length) return null;
  const l = labels(o);
  const m = Math.max(...offs.map(([x, y]) => Math.max(Math.abs(x), Math.abs(y))));
  const names = offs.map((_, i) => l(`s${i}`));
  // Each copy moved by (dx, dy) with transparent edges, then averaged.
  const moved = offs.map(([dx, dy], i) => `${names[i]}pad=iw+${2 * m}:ih+${2 * m}:${m + dx}:${m + dy}:color=black@0,crop=iw-${2 * m}:ih-${2 * m}:${m}:${m}${l(`m${i}`)}`);
  return `split=${offs.length}${names.join("")};${moved.join(";")};${offs.map((_, i) => l(`m${i}`)).join("")}mix=inputs=${offs.length}`;
};

export const invert: Filter = () => "lutrgb=r=negval:g=negval:b=negval";

export const posterize: Filter = (fx) => {
  const n = Math.round(num(fx.levels, 6, 2, 32));
  return lut3(`clip(floor(val/255*${n}),0,${n - 1})*255/${n - 1}`);
};

/** The fill's amount and colour. */
export const fillParams = (fx: ClipObject) => ({ amount: num(fx.amount, 1, 0, 1), rgb: hexRgb(fx.color, "#ffffff") });

export const fill: Filter = (fx, o) => {
  const { amount, rgb } = fillParams(fx);
  if (amount <= 0.001) return null;
  const [r, g, b] = rgb;
  const set = `lutrgb=r=${r}:g=${g}:b=${b}`;
  if (amount >= 1) return set;
  const l = labels(o);
  return `split${l("a")}${l("b")};${l("b")}${set}${l("c")};${l("c")}${l("a")}blend=all_mode=normal:all_opacity=${fmt(amount)}`;
};

const GLOW = { threshold: 0.72, radius: 24, intensity: 0.9, color: "#ffffff" };
const HALATION = { threshold: 0.8, radius: 40, intensity: 0.7, color: "#ff5a2b" };

/** A glow's or halation's radius, intensity, threshold and tint (0..1 per channel), as the encoder text, the GPU packer and the page filter read them; null when it draws nothing. */
export function glowParams(fx: ClipObject): { radius: number; intensity: number; T: number; tint: number[] } | null {
  const halation = fx.type === "halation";
  const dflt = halation ? HALATION : GLOW;
  const radius = num(fx.radius, dflt.radius, 0, 1024);
  const intensity = num(fx.intensity, dflt.intensity, 0, 20);
  if (radius <= 0 || intensity <= 0) return null;
  const T = num(fx.threshold, dflt.threshold, 0, 0.98);
  const rgb = hexRgb(fx.color, dflt.color);
  const white = rgb.every((c) => c === 255);
  return { radius, intensity, T, tint: halation || !white ? rgb.map((c) => c / 255) : [1, 1, 1] };
}

function glowLike(fx: ClipObject, o: FilterOptions): string | null {
  const p = glowParams(fx);
  if (!p) return null;
  const { radius, intensity, T, tint } = p;
  const thr = `clip((val-${fmt(255 * T)})/${fmt(1 - T)},0,255)`;
  const amp = (c: number) => `clip(val*${fmt(tint[c]! * intensity)},0,255)`;
  const l = labels(o);
  return (
    `split${l("a")}${l("b")};${l("b")}${lut3(thr)},${gblur(radius)},lutrgb=r='${amp(0)}':g='${amp(1)}':b='${amp(2)}'${l("d")};` +
    // A mode for every plane would override c3_mode: the picture's alpha is kept only with the colour planes named.
    `${l("d")}${l("a")}blend=c0_mode=screen:c1_mode=screen:c2_mode=screen:c3_mode=normal:c3_opacity=0`
  );
}

export const glow: Filter = (fx, o) => glowLike({ ...fx, type: "glow" }, o);
export const halation: Filter = (fx, o) => glowLike({ ...fx, type: "halation" }, o);

/** The margin a drop shadow needs on every side. */
export function shadowMargin(fx: ClipObject): number {
  const s = num(fx.blur, 8, 0, 1000) / 2;
  return Math.ceil(3 * s + Math.abs(Math.round(num(fx.x, 0))) + Math.abs(Math.round(num(fx.y, 4)))) + 1;
}

export const shadow: Filter = (fx, o) => {
  const opacity = num(fx.opacity, 1, 0, 1);
  if (opacity <= 0) return null;
  const s = num(fx.blur, 8, 0, 1000) / 2;
  const dx = Math.round(num(fx.x, 0, -4000, 4000));
  const dy = Math.round(num(fx.y, 4, -4000, 4000));
  const m = shadowMargin(fx);
  const [r, g, b] = hexRgb(fx.color, "#000000");
  const l = labels(o);
  const shifted = `pad=iw+${2 * Math.abs(dx)}:ih+${2 * Math.abs(dy)}:${Math.abs(dx) + dx}:${Math.abs(dy) + dy}:color=black@0,crop=iw-${2 * Math.abs(dx)}:ih-${2 * Math.abs(dy)}:${Math.abs(dx)}:${Math.abs(dy)}`;
  return (
    `pad=iw+${2 * m}:ih+${2 * m}:${m}:${m}:color=black@0,split${l("a")}${l("b")};` +
    `${l("b")}lutrgb=r=${r}:g=${g}:b=${b}:a='val*${fmt(opacity)}'${s > 0 ? "," + gblur(s) : ""},${shifted}${l("d")};` +
    `${l("d")}${l("a")}overlay=0:0:format=rgb`
  );
};

/** The inner shadow's settings as both the encoder text and the GPU packer read them; null when it shows nothing. */
export function ishadowParams(fx: ClipObject): { opacity: number; s: number; spread: number; dx: number; dy: number; rgb: [number, number, number] } | null {
  const opacity = num(fx.opacity, 0.6, 0, 1);
  if (opacity <= 0) return null;
  const even = fx.mode === "even";
  return {
    opacity,
    s: num(fx.blur, 16, 0, 200) / 2,
    spread: even ? num(fx.spread, 0, 0, 200) : 0,
    dx: even ? 0 : Math.round(num(fx.x, 0, -200, 200)),
    dy: even ? 0 : Math.round(num(fx.y, 8, -200, 200)),
    rgb: hexRgb(fx.color, "#000000"),
  };
}

export const ishadow: Filter = (fx, o) => {
  const p = ishadowParams(fx);
  if (!p) return null;
  const { opacity, s, spread, dx, dy } = p;
  const [r, g, b] = p.rgb;
  const l = labels(o);
  const cut = spread > 0 ? `,${gblur(spread)},lut=r='clip((val-178.5)*8,0,255)':g='clip((val-178.5)*8,0,255)':b='clip((val-178.5)*8,0,255)'` : "";
  const shift = dx || dy ? `,pad=iw+${2 * Math.abs(dx)}:ih+${2 * Math.abs(dy)}:${Math.abs(dx) + dx}:${Math.abs(dy) + dy}:color=white,crop=iw-${2 * Math.abs(dx)}:ih-${2 * Math.abs(dy)}:${Math.abs(dx)}:${Math.abs(dy)}` : "";
  return (
    `split=3${l("a")}${l("b")}${l("j")};${l("b")}alphaextract,format=rgba,split${l("b1")}${l("b2")};` +
    `${l("b1")}format=rgba${cut},lut=r=negval:g=negval:b=negval${shift}${s > 0 ? "," + gblur(s) : ""}${l("f")};` +
    `${l("f")}${l("b2")}blend=all_mode=multiply,lut=r='val*${fmt(opacity)}+0.5':g='val*${fmt(opacity)}+0.5':b='val*${fmt(opacity)}+0.5',format=gray${l("h")};` +
    `${l("j")}lutrgb=r=${r}:g=${g}:b=${b}${l("j2")};${l("j2")}${l("h")}alphamerge${l("k")};${l("a")}${l("k")}overlay=0:0:format=rgb`
  );
};

/** The mosaic's block side in pixels. */
export const mosaicSize = (fx: ClipObject): number => Math.round(num(fx.size, 12, 2, 256));

export const mosaic: Filter = (fx) => {
  const n = mosaicSize(fx);
  return `pixelize=width=${n}:height=${n}:mode=avg`;
};

/** The wave's height and length in pixels, its speed in cycles a second and its direction (0 moves each column up and down by its x, 1 each row sideways by its y, 2 both); null below half a pixel. */
export function waveParams(fx: ClipObject): { h: number; length: number; speed: number; dir: number } | null {
  const h = num(fx.height, 12, 0, 500);
  if (h < 0.5) return null;
  return { h, length: Math.max(1, num(fx.length, 60, 1, 2000)), speed: num(fx.speed, 0.5, -10, 10), dir: Math.round(num(fx.dir, 0, 0, 2)) };
}

export const wave: Filter = (fx) => {
  const p = waveParams(fx);
  if (!p) return null;
  const { h, length, speed, dir } = p;
  const f = (at: string) => `${fmt(h)}*sin(${at}*2*PI/${fmt(length)}+2*PI*${fmt(speed)}*T)`;
  const X = dir === 1 || dir === 2 ? `X+${f("Y")}` : "X";
  const Y = dir === 0 || dir === 2 ? `Y+${f("X")}` : "Y";
  return `geq=r='r(${X},${Y})':g='g(${X},${Y})':b='b(${X},${Y})':a='alpha(X,Y)'`;
};

/** The straight chromatic shift's whole-pixel offset, read alike for the encoder and the GPU; null when it moves nothing. */
export function chromaOffset(fx: ClipObject): { dx: number; dy: number; amount: number } | null {
  const amount = num(fx.amount, 3, 0, 64);
  if (amount < 0.5) return null;
  const a = (num(fx.angle, 0) * Math.PI) / 180;
  const dx = Math.round(amount * Math.cos(a));
  const dy = Math.round(amount * Math.sin(a));
  return dx || dy ? { dx, dy, amount } : null;
}

export const chroma: Filter = (fx, o) => {
  const blurPx = num(fx.blur, 3, 0, 64);
  const samples = blurPx > 0 ? [-1, -0.5, 0, 0.5, 1] : [0];
  const mean = (parts: string[]) => (parts.length === 1 ? parts[0]! : `(${parts.join("+")})/${parts.length}`);
  if (fx.mode === "radial") {
    const half = Math.hypot(o.w, o.h) / 2 || 1;
    const m = num(fx.amount, 3, 0, 60) / half;
    const k = blurPx / half;
    const cx = fmt(num(fx.cx, 0.5) * o.w, 2);
    const cy = fmt(num(fx.cy, 0.5) * o.h, 2);
    const at = (ch: string, f: number) => `${ch}(${cx}+(X-${cx})*${fmt(f, 6)},${cy}+(Y-${cy})*${fmt(f, 6)})`;
    const red = mean(samples.map((c) => at("r", 1 + m + c * k)));
    const blue = mean(samples.map((c) => at("b", 1 - m + c * k)));
    return `geq=r='${red}':g='g(X,Y)':b='${blue}':a='alpha(X,Y)'`;
  }
  const shift = chromaSamples(fx);
  if (!shift) return null;
  const red = mean(shift.samples.map(([dx, dy]) => `r(X-${fmt(dx, 2)},Y-${fmt(dy, 2)})`));
  const blue = mean(shift.samples.map(([dx, dy]) => `b(X+${fmt(dx, 2)},Y+${fmt(dy, 2)})`));
  return `geq=r='${red}':g='g(X,Y)':b='${blue}':a='alpha(X,Y)'`;
};

/** The straight shift's sample moves, red read from behind each and blue from ahead: one, or five spread by the blur; null when it moves nothing. */
export function chromaSamples(fx: ClipObject): { samples: [number, number][] } | null {
  const shift = chromaOffset(fx);
  if (!shift) return null;
  const { dx, dy, amount } = shift;
  const blurPx = num(fx.blur, 3, 0, 64);
  const spreadK = blurPx / Math.max(1, amount);
  const steps = blurPx > 0 ? [-1, -0.5, 0, 0.5, 1] : [0];
  return { samples: steps.map((c) => [dx * (1 + c * spreadK), dy * (1 + c * spreadK)]) };
}

/** The choker's blur of the alpha and the level (0..1) its edge is cut at; null when it changes nothing. */
export function chokerParams(fx: ClipObject): { sigma: number; level: number } | null {
  const amount = num(fx.amount, 2, -40, 40);
  if (Math.abs(amount) < 0.01) return null;
  return { sigma: Math.abs(amount), level: 0.5 + 0.2 * Math.sign(amount) };
}

export const choker: Filter = (fx, o) => {
  const p = chokerParams(fx);
  if (!p) return null;
  const amount = p.sigma;
  const n = p.level * 255;
  const l = labels(o);
  return `split${l("a")}${l("b")};${l("b")}alphaextract,${gblur(Math.abs(amount))},lut=y='clip((val-${fmt(n)})*8,0,255)'${l("d")};${l("a")}${l("d")}alphamerge`;
};

/** The rough edge's blur, or null when it changes nothing. */
export function roughFeather(fx: ClipObject): number | null {
  const feather = num(fx.feather, 3, 0, 60);
  return feather < 0.01 ? null : feather;
}

export const rough: Filter = (fx, o) => {
  const feather = roughFeather(fx);
  if (feather === null) return null;
  const l = labels(o);
  return (
    `split${l("a")}${l("b")};${l("b")}premultiply=inplace=1,${gblur(feather)},unpremultiply=inplace=1,split${l("d")}${l("d2")};` +
    // alphaextract cannot choose a format after the unpremultiply's planar output unless it is named.
    `${l("a")}${l("d")}overlay=0:0:format=rgb${l("e")};${l("d2")}format=rgba,alphaextract${l("f")};${l("e")}${l("f")}alphamerge`
  );
};

const KEY_COLOUR = "#00b140";

/** The keyer's settings as the encoder text and the page read them: the despill works on the key colour's strongest channel, green on a tie, then blue. */
export function keyParams(fx: ClipObject): { tolerance: number; softness: number; spill: number; chromaBlur: number; rgb: [number, number, number]; despill: "green" | "blue" | "red" } {
  const rgb = hexRgb(fx.color, KEY_COLOUR);
  const [r, g, b] = rgb;
  return {
    tolerance: num(fx.tolerance, 0.18, 0.01, 1),
    softness: num(fx.softness, 0.1, 0, 1),
    spill: num(fx.spill, 0.5, 0, 1),
    chromaBlur: num(fx.chroma, 1.5, 0, 64),
    rgb,
    despill: g >= b && g >= r ? "green" : b >= r ? "blue" : "red",
  };
}

/**
 * The chroma key: the matte from a chroma-blurred YUV copy, times the picture's own alpha, on the picture itself
 * (despilled). Keying the picture in place would blur its colours and lose its alpha, which the keyer overwrites.
 */
export const key: Filter = (fx, o) => {
  const { tolerance, softness, spill, chromaBlur, despill: kind } = keyParams(fx);
  const colour = ffColour(fx.color, KEY_COLOUR);
  const l = labels(o);
  const blur = chromaBlur > 0 ? `gblur=sigma=${fmt(chromaBlur, 3)}:steps=1:planes=6,` : "";
  // despill's mix weighs the two other channels (0.5: their mean, as the GPU pass takes them); the amount of the
  // suppression is the despilled channel's scale (green defaults to a full −1). It has no red screen: there red
  // comes down to the mean of the other two as darkened, by the amount.
  const redSpill = `split${l("r")}${l("s")};${l("s")}colorchannelmixer=rr=0:rg=0.5:rb=0.5${l("t")};${l("r")}${l("t")}blend=all_mode=darken:all_opacity=${fmt(spill)},`;
  const despill = spill <= 0 ? "" : kind === "red" ? redSpill : `despill=type=${kind}:mix=0.5:${kind === "green" ? "" : "green=0:"}${kind}=${fmt(-spill)},`;
  return (
    `format=rgba,split=3${l("a")}${l("b")}${l("c")};` +
    `${l("b")}format=yuva444p,${blur}chromakey=color=${colour}:similarity=${fmt(tolerance)}:blend=${fmt(softness)},format=rgba,alphaextract${l("k")};` +
    `${l("c")}alphaextract${l("o")};${l("o")}${l("k")}blend=all_mode=multiply${l("m")};` +
    `${l("a")}${despill}format=rgba${l("p")};${l("p")}${l("m")}alphamerge`
  );
};

// ---- the colour family -----------------------------------------------------------

export function colorGains(fx: ClipObject): [number, number, number] {
  const e = Math.pow(2, num(fx.exposure, 0, -10, 10));
  const temp = num(fx.temperature, 0, -1, 1);
  const tint = num(fx.tint, 0, -1, 1);
  return [e * (1 + 0.3 * temp), e * (1 - 0.3 * tint), e * (1 - 0.3 * temp)];
}

/** Curve points [x, y] 0..1 of one channel, or none when straight or unreadable. */
export function curvePoints(fx: ClipObject, channel: string): [number, number][] | null {
  const raw = fx[channel];
  if (!Array.isArray(raw)) return null;
  const pts: [number, number][] = [];
  for (const p of raw) if (Array.isArray(p) && p.length >= 2) pts.push([num(p[0], 0, 0, 1), num(p[1], 0, 0, 1)]);
  pts.sort((a, b) => a[0] - b[0]);
  const straight = pts.every(([x, y]) => Math.abs(x - y) < 0.001);
  return pts.length >= 2 && !straight ? pts : null;
}

/**
 * The encoder's curve through its points: a natural cubic spline (second derivative 0 at both ends), solved
 * as its curves filter solves it, and level before the first point and after the last.
 */
export function curveSpline(pts: readonly [number, number][]): (x: number) => number {
  const n = pts.length;
  const h = pts.slice(1).map(([x], i) => x - pts[i]![0]);
  const r = new Array<number>(n).fill(0);
  for (let i = 1; i < n - 1; i++) r[i] = 6 * ((pts[i + 1]![1] - pts[i]![1]) / h[i]! - (pts[i]![1] - pts[i - 1]![1]) / h[i - 1]!);
  // Tridiagonal rows (below, on, above the diagonal); the end rows pin the second derivative.
  const m = pts.map((_, i) => (i === 0 || i === n - 1 ? [0, 1, 0] : [h[i - 1]!, 2 * (h[i - 1]! + h[i]!), h[i]!]));
  for (let i = 1; i < n; i++) {
    const den = m[i]![1]! - m[i]![0]! * m[i - 1]![2]!;
    const k = den ? 1 / den : 1;
    m[i]![2]! *= k;
    r[i] = (r[i]! - m[i]![0]! * r[i - 1]!) * k;
  }
  for (let i = n - 2; i >= 0; i--) r[i] = r[i]! - m[i]![2]! * r[i + 1]!;
  return (x) => {
    if (n < 2 || x <= pts[0]![0]) return pts[0]![1];
    if (x >= pts[n - 1]![0]) return pts[n - 1]![1];
    let i = 0;
    while (i < n - 2 && x > pts[i + 1]![0]) i++;
    const [x0, y0] = pts[i]!;
    const hi = h[i]!;
    if (!(hi > 0)) return pts[i + 1]![1];
    const b = (pts[i + 1]![1] - y0) / hi - (hi * r[i]!) / 2 - (hi * (r[i + 1]! - r[i]!)) / 6;
    const t = x - x0;
    return y0 + b * t + (r[i]! / 2) * t * t + ((r[i + 1]! - r[i]!) / (6 * hi)) * t * t * t;
  };
}

/** A curve sampled at the 33 table nodes, as the encoder's curve (clamped to 0..1 as its table is). */
export function curveNodes(pts: readonly [number, number][]): number[] {
  const f = curveSpline(pts);
  return Array.from({ length: CURVE_POINTS }, (_, i) => Math.min(1, Math.max(0, f(i / (CURVE_POINTS - 1)))));
}

function curvesText(fx: ClipObject): string | null {
  const parts: string[] = [];
  for (const ch of ["r", "g", "b"]) {
    const pts = curvePoints(fx, ch);
    if (pts) parts.push(`${ch}='${pts.map(([x, y]) => `${fmt(x)}/${fmt(y)}`).join(" ")}'`);
  }
  return parts.length ? `curves=${parts.join(":")}` : null;
}

export const color: Filter = (fx) => {
  const gains = colorGains(fx);
  const contrast = num(fx.contrast, 0, -1, 1);
  const sat = num(fx.saturation, 0, -1, 1);
  const out: string[] = [];
  if (gains.some((g) => Math.abs(g - 1) > 0.001)) {
    const [r, g, b] = gains.map((v) => `clip(val*${fmt(v, 6)}+0.5,0,255)`);
    out.push(`lutrgb=r='${r}':g='${g}':b='${b}'`);
  }
  if (Math.abs(contrast) > 0.001) out.push(lut3(`clip((val-128)*${fmt(1 + contrast, 6)}+128+0.5,0,255)`));
  if (Math.abs(sat) > 0.001) {
    const t = 1 + sat;
    const [wr, wg, wb] = LUMA;
    const m = [wr + (1 - wr) * t, wg - wg * t, wb - wb * t, wr - wr * t, wg + (1 - wg) * t, wb - wb * t, wr - wr * t, wg - wg * t, wb + (1 - wb) * t];
    const names = ["rr", "rg", "rb", "gr", "gg", "gb", "br", "bg", "bb"];
    out.push(`colorchannelmixer=${names.map((n, i) => `${n}=${fmt(m[i]!, 6)}`).join(":")}`);
  }
  const curves = curvesText(fx);
  if (curves) out.push(curves);
  return out.length ? out.join(",") : null;
};

export const curves: Filter = (fx) => curvesText(fx);

export const hue: Filter = (fx) => {
  const h = num(fx.hue, 0, -180, 180);
  const s = num(fx.sat, 0, -1, 1);
  const b = num(fx.light, 0, -1, 1);
  if (Math.abs(h) < 0.01 && Math.abs(s) < 0.001 && Math.abs(b) < 0.001) return null;
  return `hue=h=${fmt(h, 3)}:s=${fmt(1 + s)}:b=${fmt(b * 10, 3)}`;
};

/** The levels' input and output points and gamma, read once for the encoder text and the page. */
export function levelsParams(fx: ClipObject): { inB: number; inW: number; gamma: number; outB: number; outW: number } {
  const inB = num(fx.inB, 0, 0, 1);
  return { inB, inW: Math.max(inB + 0.001, num(fx.inW, 1, 0, 1)), gamma: num(fx.gamma, 1, 0.1, 10), outB: num(fx.outB, 0, 0, 1), outW: num(fx.outW, 1, 0, 1) };
}

export const levelsIdentity = (p: ReturnType<typeof levelsParams>): boolean => p.inB === 0 && p.inW === 1 && p.gamma === 1 && p.outB === 0 && p.outW === 1;

export const levels: Filter = (fx) => {
  const { inB, inW, gamma, outB, outW } = levelsParams(fx);
  if (levelsIdentity({ inB, inW, gamma, outB, outW })) return null;
  return lut3(`${fmt(outB * 255, 3)}+${fmt((outW - outB) * 255, 3)}*pow(clip((val/255-${fmt(inB)})/${fmt(inW - inB)},0,1),${fmt(1 / gamma, 6)})`);
};

/** Lift, gamma and gain as the slope, offset and power of a colour decision. */
export function balanceCdl(fx: ClipObject): { slope: number; offset: number; power: number } {
  const lift = num(fx.lift, 0, -1, 1);
  const gamma = num(fx.gamma, 1, 0.05, 4);
  const gain = num(fx.gain, 1, 0.05, 4);
  const clamp = (v: number) => Math.min(4, Math.max(0.05, v));
  return { slope: clamp(gain * (1 - lift)), offset: gain * lift, power: clamp(1 / gamma) };
}

export const cdlIdentity = (c: ReturnType<typeof balanceCdl>): boolean => Math.abs(c.slope - 1) < 0.001 && Math.abs(c.offset) < 0.001 && Math.abs(c.power - 1) < 0.001;

export const balance: Filter = (fx) => {
  const cdl = balanceCdl(fx);
  if (cdlIdentity(cdl)) return null;
  const { slope, offset, power } = cdl;
  return lut3(`pow(clip(val/255*${fmt(slope, 6)}+${fmt(offset, 6)},0,1),${fmt(power, 6)})*255`);
};

export const vibrance: Filter = (fx) => {
  const amount = num(fx.amount, 0.4, -1, 1);
  if (Math.abs(3 * amount) <= 0.001) return null;
  return `vibrance=intensity=${fmt(Math.max(-2, Math.min(2, amount * 2)), 4)}`;
};

/** The colour ramp at a luma 0..255: linear between two colours, or through a middle one. */
function rampExpr(stops: [number, number, number][], c: number): string {
  const v = stops.map((s) => s[c]!);
  if (v.length === 2) return `${v[0]}+${fmt((v[1]! - v[0]!) / 255, 6)}*val`;
  return `if(lt(val,127.5),${v[0]}+${fmt((v[1]! - v[0]!) / 127.5, 6)}*val,${v[1]}+${fmt((v[2]! - v[1]!) / 127.5, 6)}*(val-127.5))`;
}

/** The colour stops of a tint (shadow, highlight) or tritone (shadow, middle, highlight). */
export function toneStops(fx: ClipObject): [number, number, number][] {
  return fx.type === "tritone" ? [hexRgb(fx.shadow, "#101828"), hexRgb(fx.mid, "#6e5b8a"), hexRgb(fx.high, "#ffe9c9")] : [hexRgb(fx.shadow, "#1b2a4a"), hexRgb(fx.high, "#ffe6c4")];
}

export const toneAmount = (fx: ClipObject): number => num(fx.amount, 0.8, 0, 1);

function toneFilter(fx: ClipObject, o: FilterOptions, stops: [number, number, number][]): string | null {
  const amount = toneAmount(fx);
  if (amount <= 0) return null;
  const l = labels(o);
  const [wr, wg, wb] = LUMA.map((w) => fmt(w, 4));
  const mixer = `colorchannelmixer=rr=${wr}:rg=${wg}:rb=${wb}:gr=${wr}:gg=${wg}:gb=${wb}:br=${wr}:bg=${wg}:bb=${wb}`;
  const ramp = `lutrgb=r='${rampExpr(stops, 0)}':g='${rampExpr(stops, 1)}':b='${rampExpr(stops, 2)}'`;
  return `split${l("a")}${l("b")};${l("b")}${mixer},${ramp}${l("c")};${l("c")}${l("a")}blend=all_mode=normal:all_opacity=${fmt(amount)}:c3_opacity=0`;
}

export const tint: Filter = (fx, o) => toneFilter(fx, o, toneStops({ ...fx, type: "tint" }));
export const tritone: Filter = (fx, o) => toneFilter(fx, o, toneStops({ ...fx, type: "tritone" }));

export const vignette: Filter = (fx, o) => {
  if (num(fx.amount, 0.6, 0, 1) <= 0 || !o.img || !/^[A-Za-z0-9_]+$/.test(o.img)) return null;
  const l = labels(o);
  return `null${l("a")};${l("a")}[${o.img}]overlay=0:0:format=rgb`;
};

/** The grain's strength (0..100 on the encoder's scale), whether it is coloured, and its seed; null when there is none. */
export function noiseParams(fx: ClipObject): { strength: number; coloured: boolean; seed: number } | null {
  const strength = Math.round(num(fx.amount, 0.14, 0, 1) * 100);
  if (strength <= 0) return null;
  const coloured = fx.color === true;
  return { strength, coloured, seed: coloured ? 123457 : 1013 };
}

export const noise: Filter = (fx, o) => {
  const p = noiseParams(fx);
  if (!p) return null;
  const { strength, coloured, seed } = p;
  // The filter takes a seed from all_seed alone: c0_seed is overwritten by its default.
  if (!coloured && o.export) return `format=yuva444p,noise=c0s=${strength}:c0f=t:all_seed=${seed},format=rgba`;
  return `noise=alls=${strength}:allf=t:all_seed=${seed}`;
};
