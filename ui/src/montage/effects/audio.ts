// Audio effects of a clip (`afx`): the equaliser, the compressor and the
// limiter, their records with clamps, the encoder's filters for them, and
// the makeup gain that the web view's dynamics compressor adds on its own.
import type { ClipObject, TimelineClip } from "../clip";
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

export const BAND_KINDS: readonly BandKind[] = ["highpass", "lowshelf", "peaking", "highshelf"];
const KINDS = BAND_KINDS;

/** The ranges that a band's and the dynamics records' numbers are clamped to. */
export const AFX_RANGES: Record<string, readonly [number, number]> = {
  f: [20, 20000],
  g: [-24, 24],
  q: [0.1, 18],
  threshold: [-60, 0],
  ratio: [1, 20],
  attack: [0.01, 2000],
  release: [0.01, 9000],
  makeup: [0, 24],
  knee: [0, 18],
  ceiling: [-24, 0],
  gain: [0, 24],
};
const LIMITER_RELEASE: readonly [number, number] = [1, 2000];
const clampTo = (v: unknown, dflt: number, [lo, hi]: readonly [number, number]) => num(v, dflt, lo, hi);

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
  return { kind, f: clampTo(b.f, 1000, AFX_RANGES.f!), g: clampTo(b.g, 0, AFX_RANGES.g!), q: clampTo(b.q, 1, AFX_RANGES.q!) };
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
        threshold: clampTo(raw.threshold, -18, AFX_RANGES.threshold!),
        ratio: clampTo(raw.ratio, 4, AFX_RANGES.ratio!),
        attack: clampTo(raw.attack, 20, AFX_RANGES.attack!),
        release: clampTo(raw.release, 250, AFX_RANGES.release!),
        makeup: clampTo(raw.makeup, 0, AFX_RANGES.makeup!),
        knee: clampTo(raw.knee, 6, AFX_RANGES.knee!),
      };
    case "limit":
      return { id, type: "limit", on, ceiling: clampTo(raw.ceiling, -1, AFX_RANGES.ceiling!), gain: clampTo(raw.gain, 0, AFX_RANGES.gain!), release: clampTo(raw.release, 50, LIMITER_RELEASE) };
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

/** The range of an audio effect's number field. */
export const afxRange = (type: AudioFx["type"], field: string): readonly [number, number] | undefined => (type === "limit" && field === "release" ? LIMITER_RELEASE : AFX_RANGES[field]);

/** The clip patch that changes one audio effect, found by id; nothing when it is not there or nothing changed. */
export function patchAudioEffect(clip: Pick<TimelineClip, "afx">, id: string, make: (fx: ClipObject) => ClipObject | null): Partial<TimelineClip> | undefined {
  const list = clip.afx ?? [];
  const at = list.findIndex((x) => x && String(x.id ?? "") === id);
  if (at < 0) return undefined;
  const next = make(list[at]!);
  if (next === list[at]) return undefined;
  return { afx: next ? list.map((x, k) => (k === at ? next : x)) : list.filter((_, k) => k !== at) };
}

/** An equaliser's bands as read (clamped), for editing one of them. */
const bandsOf = (fx: ClipObject): EqBand[] => (one({ ...fx, type: "eq" }) as Extract<AudioFx, { type: "eq" }>).bands;

/** The patch that changes band `index` of equaliser `id`; the band is clamped as it is read. */
export function setEqBand(clip: Pick<TimelineClip, "afx">, id: string, index: number, patch: Partial<EqBand>): Partial<TimelineClip> | undefined {
  return patchAudioEffect(clip, id, (fx) => {
    const bands = bandsOf(fx);
    if (!bands[index]) return fx;
    return { ...fx, bands: bands.map((b, k) => (k === index ? band({ ...b, ...patch })! : b)) };
  });
}

/** The patch that adds a flat peaking band between the equaliser's last band and the top of the range. */
export function addEqBand(clip: Pick<TimelineClip, "afx">, id: string): Partial<TimelineClip> | undefined {
  return patchAudioEffect(clip, id, (fx) => {
    const bands = bandsOf(fx);
    const top = AFX_RANGES.f![1];
    const last = bands.length ? Math.max(...bands.map((b) => b.f)) : 1000;
    const f = Math.round(Math.min(top, bands.length ? Math.sqrt(last * top) : last));
    return { ...fx, bands: [...bands, { kind: "peaking", f, g: 0, q: 1 }] };
  });
}

export function removeEqBand(clip: Pick<TimelineClip, "afx">, id: string, index: number): Partial<TimelineClip> | undefined {
  return patchAudioEffect(clip, id, (fx) => {
    const bands = bandsOf(fx);
    return index >= 0 && index < bands.length ? { ...fx, bands: bands.filter((_, k) => k !== index) } : fx;
  });
}
