// The animatable fields of the effect types: default, range and unit kind
// of each, the table the registry, the property rows and the packers read.
import type { FieldSpec, FieldTable, UnitKind } from "../params/fieldTypes";

type Row = [dflt: number | string, lo?: number | undefined, hi?: number | undefined, u?: UnitKind];

function table(rows: Record<string, Row>): FieldTable {
  const out: Record<string, FieldSpec> = {};
  for (const [field, [dflt, lo, hi, u]] of Object.entries(rows)) {
    out[field] = { dflt, ...(lo !== undefined ? { lo } : {}), ...(hi !== undefined ? { hi } : {}), ...(u ? { u } : {}) };
  }
  return out;
}

const fractal = table({
  scale: [96, 2, 512, "px"],
  octaves: [5, 1, 6, "int"],
  density: [8, 1, 64, "int"],
  evolution: [0, -1000, 1000],
  seed: [1, 0, 9999, "int"],
});

const trackerRows: Record<string, Row> = {};
for (const p of ["p1x", "p1y", "p2x", "p2y"]) trackerRows[p] = [0, -8000, 8000, "px"];
for (const p of ["f1w", "f1h", "f2w", "f2h"]) trackerRows[p] = [40, 4, 2000, "px"];
for (const p of ["s1w", "s1h", "s2w", "s2h"]) trackerRows[p] = [120, 4, 4000, "px"];
for (const p of ["s1dx", "s1dy", "s2dx", "s2dy"]) trackerRows[p] = [0, -4000, 4000, "px"];

/** Animatable fields of the effect types, by type. */
export const EFFECT_FIELDS: Readonly<Record<string, FieldTable>> = {
  blur: table({ sigma: [8, 0, 1024, "px"] }),
  sharpen: table({ amount: [0.5, 0, 3, "pct"] }),
  vibrance: table({ amount: [0.4, -1, 1, "pct"] }),
  wave: table({ height: [12, 0, 500, "px"], length: [60, 1, 2000, "px"], speed: [0.5, -10, 10], dir: [0, 0, 1, "int"] }),
  posterize: table({ levels: [6, 2, 32, "int"] }),
  chroma: table({ amount: [3, 0, 64, "px"], angle: [0, 0, 360, "deg"], cx: [0.5, -1, 2, "pct"], cy: [0.5, -1, 2, "pct"], blur: [3, 0, 64, "px"] }),
  mosaic: table({ size: [12, 2, 256, "px"] }),
  shadow: table({ x: [0, -4000, 4000, "px"], y: [4, -4000, 4000, "px"], blur: [8, 0, 1000, "px"], opacity: [0.35, 0, 1, "pct"], color: ["#000000"] }),
  glow: table({ threshold: [0.72, 0, 0.98, "pct"], radius: [24, 0, 1024, "px"], intensity: [0.9, 0, 20, "pct"], color: ["#FFFFFF"] }),
  halation: table({ threshold: [0.8, 0, 0.98, "pct"], radius: [40, 0, 1024, "px"], intensity: [0.7, 0, 4, "pct"], color: ["#FF5A2B"] }),
  key: table({ color: ["#00b140"], tolerance: [0.18, 0.01, 1], softness: [0.1, 0, 1], spill: [0.5, 0, 1], chroma: [1.5, 0, 64] }),
  fill: table({ color: ["#FFFFFF"], amount: [1, 0, 1, "pct"] }),
  tint: table({ shadow: ["#1B2A4A"], high: ["#FFE6C4"], amount: [0.8, 0, 1, "pct"] }),
  tritone: table({ shadow: ["#101828"], mid: ["#6E5B8A"], high: ["#FFE9C9"], amount: [0.8, 0, 1, "pct"] }),
  noise: table({ size: [1.4, 0.2, 16, "px"], amount: [0.14, 0, 1, "pct"], soft: [0.6, 0, 4, "px"] }),
  choker: table({ amount: [2, -40, 40, "px"] }),
  rough: table({ feather: [3, 0, 60, "px"] }),
  vignette: table({
    size: [78, 1, 400, "px"],
    feather: [220, 0, 4000, "px"],
    round: [0, 0, 4000, "px"],
    amount: [0.6, 0, 1, "pct"],
    cx: [0, -4000, 4000, "px"],
    cy: [0, -4000, 4000, "px"],
    color: ["#000000"],
  }),
  pathmove: table({ u: [0, -100, 100, "pct"] }),
  dirblur: table({ length: [20, 0, 200, "px"], angle: [0, -180, 180, "deg"] }),
  fractal,
  turb: fractal,
  voronoi: fractal,
  leaks: table({ amount: [0.6, 0, 1, "pct"], speed: [1, 0, 20], seed: [1, 0, 9999, "int"] }),
  flare: table({
    x: [0.5, -1, 2, "pct"],
    y: [0.35, -1, 2, "pct"],
    amount: [0.8, 0, 2, "pct"],
    size: [0.5, 0.02, 3, "pct"],
    x2: [0.5, -1, 2, "pct"],
    y2: [0.65, -1, 2, "pct"],
    color: ["#FFE9C4"],
  }),
  tdisplace: table({
    scale: [48, 2, 512, "px"],
    octaves: [1, 1, 6, "int"],
    density: [8, 1, 64, "int"],
    strength: [24, 0, 127, "px"],
    evolution: [0, -1000, 1000],
    seed: [1, 0, 9999, "int"],
  }),
  progblur: table({
    from: [0, 0, 200, "px"],
    to: [24, 0, 200, "px"],
    x1: [0.5, -0.5, 1.5, "pct"],
    y1: [0.15, -0.5, 1.5, "pct"],
    x2: [0.5, -0.5, 1.5, "pct"],
    y2: [0.85, -0.5, 1.5, "pct"],
    mid: [0.5, 0.02, 0.98, "pct"],
  }),
  ishadow: table({ x: [0, -200, 200, "px"], y: [8, -200, 200, "px"], blur: [16, 0, 200, "px"], opacity: [0.6, 0, 1, "pct"], spread: [0, 0, 200, "px"], color: ["#000000"] }),
  track: table(trackerRows),
  levels: table({ inB: [0, 0, 1, "pct"], inW: [1, 0, 1, "pct"], gamma: [1, 0.1, 10, "pct"], outB: [0, 0, 1, "pct"], outW: [1, 0, 1, "pct"] }),
  xslider: { v: { dflt: 0, lo: -1_000_000, hi: 1_000_000, q: 0.001 } },
  xangle: table({ v: [0, undefined, undefined, "deg"] }),
  xcheck: table({ v: [0, 0, 1, "int"] }),
  xcolor: table({ c: ["#ff0000"] }),
  xpoint: table({ x: [0, -100_000, 100_000, "px"], y: [0, -100_000, 100_000, "px"] }),
  xmenu: table({ v: [1, 1, 64, "int"] }),
};

