// Audio effects of a clip (`afx`): the equaliser, the compressor and the
// limiter, their records with clamps, the encoder's filters for them, and
// the makeup gain that the web view's dynamics compressor adds on its own.
import type { ClipObject, TimelineClip } from "../timeline/clip";
import { fmt, num } from "./numbers";
import { registerEffect } from "./registry";
import { withTexts, type EffectDef } from "./types";

export type BandKind = "highpass" | "lowshelf" | "peaking" | "highshelf";
export interface EqBand {
  kind: BandKind;
  f: number;
  g: number;
  q: number;
}
export interface Compressor {
  threshold: number;
  ratio: number;
  attack: number;
  release: number;
  makeup: number;
  knee: number;
}
export interface Limiter {
  ceiling: number;
  gain: number;
  release: number;
}

export type AudioFx =
  | { id: string; type: "eq"; on: boolean; bands: EqBand[] }
  | ({ id: string; type: "comp"; on: boolean } & Compressor)
  | ({ id: string; type: "limit"; on: boolean } & Limiter);

const KINDS: BandKind[] = ["highpass", "lowshelf", "peaking", "highshelf"];

export const COMPRESSOR_DEFAULTS: Compressor = { threshold: -18, ratio: 4, attack: 20, release: 250, makeup: 0, knee: 6 };
export const LIMITER_DEFAULTS: Limiter = { ceiling: -1, gain: 0, release: 50 };
export const EQ_DEFAULT_BANDS: EqBand[] = [
  { kind: "lowshelf", f: 120, g: 0, q: 0.7 },
  { kind: "peaking", f: 1000, g: 0, q: 1 },
  { kind: "highshelf", f: 8000, g: 0, q: 0.7 },
];

function band(raw: unknown): EqBand | null {
  if (!raw || typeof raw !== "object") return null;
  const b = raw as Record<string, unknown>;
  const kind = KINDS.includes(b.kind as BandKind) ? (b.kind as BandKind) : "peaking";
  return { kind, f: num(b.f, 1000, 20, 20000), g: num(b.g, 0, -24, 24), q: num(b.q, 1, 0.1, 18) };
}

function one(raw: ClipObject): AudioFx | null {
  const id = String(raw.id ?? "");
  const on = raw.on !== false;
  switch (raw.type) {
    case "eq":
      return { id, type: "eq", on, bands: (Array.isArray(raw.bands) ? raw.bands : EQ_DEFAULT_BANDS).map(band).filter((b): b is EqBand => b !== null) };
    case "comp":
      return {
        id,
        type: "comp",
        on,
        threshold: num(raw.threshold, -18, -60, 0),
        ratio: num(raw.ratio, 4, 1, 20),
        attack: num(raw.attack, 20, 0.01, 2000),
        release: num(raw.release, 250, 0.01, 9000),
        makeup: num(raw.makeup, 0, 0, 24),
        knee: num(raw.knee, 6, 0, 18),
      };
    case "limit":
      return { id, type: "limit", on, ceiling: num(raw.ceiling, -1, -24, 0), gain: num(raw.gain, 0, 0, 24), release: num(raw.release, 50, 1, 2000) };
    default:
      return null;
  }
}

/** The clip's audio effects with their records clamped; unknown types are left out. */
export function audioFxOf(clip: Pick<TimelineClip, "afx">): AudioFx[] {
  return (Array.isArray(clip.afx) ? clip.afx : []).map((r) => (r && typeof r === "object" ? one(r) : null)).filter((x): x is AudioFx => x !== null);
}

const lin = (db: number): number => Math.pow(10, db / 20);

function bandText(b: EqBand): string | null {
  const f = fmt(b.f, 2);
  const q = fmt(b.q, 3);
  if (b.kind === "highpass") return `highpass=f=${f}:width_type=q:width=${q}`;
  // A band without gain changes nothing.
  if (Math.abs(b.g) < 0.01) return null;
  const g = fmt(b.g, 2);
  if (b.kind === "peaking") return `equalizer=f=${f}:width_type=q:width=${q}:g=${g}`;
  return `${b.kind}=f=${f}:width_type=q:width=${q}:g=${g}`;
}

function fxText(fx: AudioFx): string[] {
  switch (fx.type) {
    case "eq":
      return fx.bands.map(bandText).filter((s): s is string => s !== null);
    case "comp":
      return [
        `acompressor=threshold=${fmt(Math.max(0.000976563, lin(fx.threshold)), 6)}:ratio=${fmt(fx.ratio, 3)}:attack=${fmt(fx.attack, 2)}:release=${fmt(fx.release, 2)}` +
          `:makeup=${fmt(Math.min(64, lin(fx.makeup)), 4)}:knee=${fmt(Math.min(8, Math.max(1, lin(fx.knee))), 4)}`,
      ];
    case "limit":
      return [`alimiter=level_in=${fmt(Math.min(64, lin(fx.gain)), 4)}:limit=${fmt(Math.max(0.0625, lin(fx.ceiling)), 4)}:release=${fmt(fx.release, 2)}:level=0`];
  }
}

/** The clip's enabled audio effects as encoder filters joined by commas, or null. */
export function audioFxText(clip: Pick<TimelineClip, "afx">): string | null {
  const parts = audioFxOf(clip)
    .filter((fx) => fx.on)
    .flatMap(fxText);
  return parts.length ? parts.join(",") : null;
}

// ---- the web view's automatic makeup ------------------------------------------------

const dB = (x: number): number => (x <= 0 ? -1000 : 20 * Math.log10(x));

/**
 * The gain in dB that a dynamics compressor of the web view adds by itself:
 * the inverse of the curve's gain at full scale, to the power 0.6.
 */
export function autoMakeup(threshold: number, knee: number, ratio: number): number {
  const thr = num(threshold, -24, -100, 0);
  const kn = num(knee, 30, 0, 40);
  const slope = 1 / num(ratio, 12, 1, 20);
  const linThr = lin(thr);
  const kneeCurve = (x: number, k: number) => (x < linThr ? x : linThr + (1 - Math.exp(-k * (x - linThr))) / k);
  const slopeAt = (x: number, k: number) => {
    if (x < linThr) return 1;
    const x2 = x * 1.001;
    return (dB(kneeCurve(x2, k)) - dB(kneeCurve(x, k))) / (dB(x2) - dB(x));
  };
  let k = 5;
  if (kn > 0) {
    let lo = 0.1;
    let hi = 10000;
    const x = lin(thr + kn);
    for (let i = 0; i < 15; i++) {
      if (slopeAt(x, k) < slope) hi = k;
      else lo = k;
      k = Math.sqrt(lo * hi);
    }
  }
  const kneeEnd = thr + kn;
  const yKneeEnd = kn > 0 ? dB(kneeCurve(lin(kneeEnd), k)) : thr;
  const saturate = (x: number) => {
    if (x < linThr) return x;
    const xDb = dB(x);
    if (kn > 0 && xDb < kneeEnd) return kneeCurve(x, k);
    return lin(yKneeEnd + slope * (xDb - kneeEnd));
  };
  return dB(Math.pow(1 / saturate(1), 0.6));
}

// ---- registry entries ----------------------------------------------------------------

function audioDef(type: "eq" | "comp" | "limit", defaults: Record<string, unknown>, words: string[]): EffectDef {
  const def: Omit<EffectDef, "label" | "hint"> = {
    type,
    category: "audio",
    panel: "audio",
    audio: true,
    premul: false,
    previewPad: 0,
    defaults,
    touched: Object.keys(defaults),
    fields: {},
    words,
    draws: false,
  };
  return withTexts(def, `fx.${type}`);
}

registerEffect(audioDef("eq", { bands: EQ_DEFAULT_BANDS }, ["equalizer", "эквалайзер", "частоты"]));
registerEffect(audioDef("comp", { ...COMPRESSOR_DEFAULTS }, ["compressor", "компрессор", "динамика"]));
registerEffect(audioDef("limit", { ...LIMITER_DEFAULTS }, ["limiter", "лимитер"]));

/** The clip patch that appends an audio effect with its defaults. */
export function applyAudioEffect(clip: Pick<TimelineClip, "afx">, type: string, id: string): Partial<TimelineClip> | undefined {
  const made = type === "eq" ? { bands: EQ_DEFAULT_BANDS.map((b) => ({ ...b })) } : type === "comp" ? { ...COMPRESSOR_DEFAULTS } : type === "limit" ? { ...LIMITER_DEFAULTS } : null;
  if (!made) return undefined;
  return { afx: [...(clip.afx ?? []), { id, type, on: true, ...made }] };
}
