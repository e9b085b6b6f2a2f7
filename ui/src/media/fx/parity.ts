// The parity program's fixed parts: the entries it measures, its generated
// inputs and parameter cases, the deviations it records and how a run
// becomes the conformance table. The run itself (engine passes read back,
// the encoder's filter on the same input) happens in the real window.
import { effectDef } from "../../montage/effects/registry";
import { verdictOf, type ConformanceRecord, type ConformanceRun, type ConformanceTable, type Deviation } from "./conformance";
import { gpuEffectTypes } from "./defs";
import type { FxImage } from "./passes";

export const LAYER_ENTRIES = ["layer:cross", "layer:dipBlack", "layer:dipWhite", "layer:trkAlpha", "layer:trkAlphaInv", "layer:trkLuma", "layer:trkLumaInv", "layer:adjustMask", "gen:solid"] as const;

/** Every entry of the table: the effect types with an encoder filter to compare, then the layer and generator entries. */
export function parityEntries(): string[] {
  return [...gpuEffectTypes().filter((t) => t !== "paint"), ...LAYER_ENTRIES];
}

export type InputName = "gradient" | "bars" | "soft";
export const PARITY_INPUTS: readonly InputName[] = ["gradient", "bars", "soft"];

const BARS = [
  [191, 191, 191], [191, 191, 0], [0, 191, 191], [0, 191, 0], [191, 0, 191], [191, 0, 0], [0, 0, 191], [16, 16, 16],
] as const;

/** The generated inputs: crossing ramps, colour bars over a grey ramp, and a picture with soft alpha edges. */
export function parityInput(name: InputName, w: number, h: number): FxImage {
  const data = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      const fx = w > 1 ? x / (w - 1) : 0;
      const fy = h > 1 ? y / (h - 1) : 0;
      let px: number[];
      if (name === "bars") {
        const bar = BARS[Math.min(BARS.length - 1, Math.floor(fx * BARS.length))]!;
        px = fy < 0.75 ? [...bar, 255] : [Math.round(fx * 255), Math.round(fx * 255), Math.round(fx * 255), 255];
      } else {
        px = [Math.round(fx * 255), Math.round(fy * 255), Math.round((1 - fx) * fy * 255), 255];
        if (name === "soft") {
          // An ellipse whose alpha falls off over a quarter of the frame.
          const d = Math.hypot((fx - 0.5) * 2, (fy - 0.5) * 2);
          px[3] = Math.round(Math.min(1, Math.max(0, (1 - d) * 4)) * 255);
          // No colour under zero alpha: the engine's working target is premultiplied, so no picture it draws
          // keeps one, while the encoder would spread it into the soft edge.
          if (px[3] === 0) px = [0, 0, 0, 0];
        }
      }
      data.set(px, i);
    }
  return { w, h, data };
}

/** Parameter cases of an entry: the registry's defaults, then the variants that take other paths. */
const VARIANTS: Record<string, Record<string, unknown>[]> = {
  color: [{ exposure: 0.5, contrast: 0.3 }, { saturation: -0.6, temperature: 0.4 }, { r: [[0, 0], [0.5, 0.3], [1, 1]] }],
  curves: [{ r: [[0, 0.1], [1, 0.9]], b: [[0, 0], [0.4, 0.6], [1, 1]] }],
  hue: [{ hue: 60 }, { sat: -0.5, light: 0.2 }],
  levels: [{ inB: 0.1, inW: 0.8, gamma: 1.6 }],
  balance: [{ lift: 0.1, gamma: 1.2, gain: 0.9 }],
  vibrance: [{ amount: -0.5 }],
  noise: [{ amount: 0.3, color: true }],
  blur: [{ sigma: 2 }, { sigma: 40 }],
  sharpen: [{ amount: 1.5 }],
  dirblur: [{ length: 12, angle: 30 }],
  posterize: [{ levels: 3 }],
  fill: [{ amount: 0.5, color: "#3366cc" }],
  glow: [{ threshold: 0.5, radius: 6, color: "#ff8040" }],
  shadow: [{ x: 6, y: -4, blur: 6, opacity: 0.7 }],
  ishadow: [{ mode: "even", spread: 4 }],
  mosaic: [{ size: 7 }],
  wave: [{ height: 6, length: 30, speed: 0, dir: 2 }],
  chroma: [{ amount: 4, angle: 45, blur: 0 }, { mode: "radial", amount: 8, blur: 2 }],
  choker: [{ amount: -3 }],
  key: [{ color: "#00ff00", tolerance: 0.3, spill: 0 }],
  // Layer entries: the progress of a cross, the opacity of a dipping clip, the colour of a solid.
  "layer:cross": [{ p: 0.25 }, { p: 0.8 }],
  "layer:dipBlack": [{ q: 0.3 }, { q: 0.7, dir: "in" }],
  "layer:dipWhite": [{ q: 0.3 }, { q: 0.7, dir: "in" }],
  "gen:solid": [{ color: "#3366cc" }, { color: "#FFFFFF" }],
};

export function parityCases(entry: string): Record<string, unknown>[] {
  const defaults = effectDef(entry)?.defaults ?? {};
  return [{ ...defaults }, ...(VARIANTS[entry] ?? []).map((v) => ({ ...defaults, ...v }))];
}

/** The largest difference of two RGBA pictures in units of 1/`scale` (255 or 1023). */
export function largestDeviation(a: ArrayLike<number>, b: ArrayLike<number>, scale = 255): number {
  if (a.length !== b.length) return Infinity;
  let m = 0;
  for (let i = 0; i < a.length; i++) m = Math.max(m, Math.abs(a[i]! - b[i]!));
  return (m / 255) * scale;
}

export interface ParityResult {
  entry: string;
  backend: "webgpu" | "webgl2" | "native";
  /** Largest over every input and case; null when no case could be compared (no encoder filter text, nothing drawn). */
  max: Deviation | null;
  /** The same through the compute variant, for a type that has one (recorded as "<backend>:csMax"). */
  csMax?: Deviation | null;
}

const RUNS_KEPT = 20;

const BACKENDS = ["webgpu", "webgl2", "native"] as const;

/**
 * The table after a run: measured entries replaced for the backends measured, the rest kept, the run added to
 * the history. An entry the run could not compare loses that backend's verdict (and its row once no verdict is
 * left): a figure it never measured must not route it.
 */
export function recordParity(table: ConformanceTable, run: ConformanceRun, results: readonly ParityResult[]): ConformanceTable {
  const effects: Record<string, ConformanceRecord> = { ...table.effects };
  for (const r of results) {
    const prev = effects[r.entry];
    const cs = `${r.backend}:csMax`;
    if (r.max) {
      const { [cs]: _cs, ...kept }: Partial<ConformanceRecord> = prev ?? {};
      // Either variant off the encoder makes the backend red: the export takes the compute one where it can.
      const verdict = r.csMax && verdictOf(r.csMax) === "red" ? "red" : verdictOf(r.max);
      effects[r.entry] = { ...kept, run: run.when, [r.backend]: verdict, [`${r.backend}Max`]: { ...r.max }, ...(r.csMax ? { [cs]: { ...r.csMax } } : {}) } as ConformanceRecord;
      continue;
    }
    if (!prev) continue;
    const { [r.backend]: _verdict, [`${r.backend}Max`]: _max, [cs]: _csMax, ...rest } = prev;
    if (BACKENDS.some((b) => rest[b])) effects[r.entry] = rest as ConformanceRecord;
    else delete effects[r.entry];
  }
  return { about: table.about, run, runs: [...table.runs, run].slice(-RUNS_KEPT), effects };
}

