// The effect registry: the one table of effect types that the inspector,
// the search, the frame description, the export and the GPU path read.
// Field descriptors come from the table of animatable effect fields; the
// types whose fields that table lacks add their own here.
import { t } from "../../core/texts";
import { EFFECT_FIELDS, type FieldSpec, type FieldTable } from "../params/fields";
import { EXPRESSION_CONTROLS, controlTitle } from "../params/exprcontrols";
import type { ClipObject, TimelineClip } from "../clip";
import { uid } from "../../core/model/uid";
import * as F from "./filters";
import { shadowMargin } from "./filters";
import { num } from "./numbers";
import { withTexts, type EffectCategory, type EffectDef, type SizeOptions } from "./types";
import { vignetteImage } from "./vignette";

const field = (dflt: number, lo: number, hi: number, u?: FieldSpec["u"]): FieldSpec => ({ dflt, lo, hi, ...(u ? { u } : {}) });

/** Fields of the colour types that the table of animatable fields does not list. */
const OWN_FIELDS: Record<string, FieldTable> = {
  color: {
    exposure: field(0, -10, 10),
    contrast: field(0, -1, 1, "pct"),
    saturation: field(0, -1, 1, "pct"),
    temperature: field(0, -1, 1, "pct"),
    tint: field(0, -1, 1, "pct"),
  },
  curves: {},
  hue: { hue: field(0, -180, 180, "deg"), sat: field(0, -1, 1, "pct"), light: field(0, -1, 1, "pct") },
  balance: { lift: field(0, -1, 1, "pct"), gamma: field(1, 0.05, 4), gain: field(1, 0.05, 4) },
  invert: {},
  levels: EFFECT_FIELDS.levels!,
};

interface Entry {
  category: EffectCategory;
  filter?: EffectDef["ffmpeg"];
  spread?: EffectDef["spread"];
  premul?: boolean;
  evolving?: EffectDef["evolving"];
  image?: EffectDef["image"];
  /** Has a page filter; "approx" when the filter only comes near the encoder's picture. */
  page?: boolean | "approx";
  words?: string[];
  extra?: Record<string, unknown>;
}

const ceil3 = (v: number) => Math.ceil(3 * v);

const ENTRIES: Record<string, Entry> = {
  color: { category: "grade", filter: F.color, page: true, words: ["exposure", "contrast", "saturation", "экспозиция", "контраст", "насыщенность"] },
  curves: { category: "grade", page: true, filter: F.curves, words: ["кривые"] },
  hue: { category: "grade", filter: F.hue, page: true, words: ["оттенок", "hue"] },
  levels: { category: "grade", page: true, filter: F.levels, words: ["уровни"] },
  balance: { category: "grade", page: true, filter: F.balance, words: ["lift", "gamma", "gain", "баланс"] },
  vibrance: { category: "grade", filter: F.vibrance, page: true, words: ["сочность"] },
  tint: { category: "grade", page: true, filter: F.tint, words: ["duotone", "дуотон", "тонировка"] },
  tritone: { category: "grade", page: true, filter: F.tritone, words: ["тритон"] },
  vignette: { category: "grade", filter: F.vignette, image: vignetteImage, words: ["виньетка"] },
  noise: { category: "grade", page: "approx", filter: F.noise, evolving: () => true, words: ["grain", "зерно", "шум"] },
  blur: { category: "blur", filter: F.blur, premul: true, page: true, spread: (fx) => ceil3(num(fx.sigma, 8, 0, 1024)), words: ["gaussian", "размытие", "гаусс"] },
  sharpen: { category: "blur", page: true, filter: F.sharpen, words: ["резкость"] },
  dirblur: { category: "blur", page: true, filter: F.dirblur, premul: true, spread: (fx) => Math.ceil(num(fx.length, 20, 0, 200) / 2), words: ["motion", "направленное", "движение"] },
  invert: { category: "stylize", filter: F.invert, page: true, words: ["negative", "негатив", "инверсия"] },
  posterize: { category: "stylize", filter: F.posterize, page: true, words: ["постеризация"] },
  fill: { category: "stylize", page: true, filter: F.fill, words: ["заливка", "цвет"] },
  glow: { category: "stylize", page: true, filter: F.glow, spread: (fx) => ceil3(num(fx.radius, 24, 0, 1024)) + 1, words: ["bloom", "свечение"] },
  halation: { category: "stylize", page: true, filter: F.halation, spread: (fx) => ceil3(num(fx.radius, 40, 0, 1024)) + 1, words: ["ореол", "плёнка"] },
  shadow: { category: "stylize", filter: F.shadow, page: true, spread: (fx) => shadowMargin(fx), words: ["drop", "тень"] },
  ishadow: { category: "stylize", page: true, filter: F.ishadow, words: ["inner", "внутренняя", "тень"] },
  mosaic: { category: "stylize", page: "approx", filter: F.mosaic, words: ["pixelate", "пиксели", "мозаика"] },
  wave: {
    category: "distort",
    page: "approx",
    filter: F.wave,
    spread: (fx) => Math.ceil(num(fx.height, 12, 0, 500)),
    evolving: (fx) => Math.abs(num(fx.speed, 0.5)) > 1e-9,
    words: ["волна", "искажение"],
  },
  chroma: { category: "distort", page: "approx", filter: F.chroma, spread: (fx) => Math.ceil(num(fx.amount, 3, 0, 64)), words: ["aberration", "аберрация", "хроматическая"] },
  choker: { category: "key", page: true, filter: F.choker, spread: (fx) => ceil3(Math.abs(num(fx.amount, 2, -40, 40))), words: ["matte", "маска", "сжатие"] },
  rough: { category: "key", page: "approx", filter: F.rough, spread: (fx) => ceil3(num(fx.feather, 3, 0, 60)), words: ["edge", "края", "растушёвка"] },
  key: { category: "key", page: "approx", filter: F.key, words: ["chroma key", "green screen", "хромакей", "зелёный", "фон"] },
};

function fieldsOf(type: string): FieldTable {
  return OWN_FIELDS[type] ?? EFFECT_FIELDS[type] ?? {};
}

function defaultsOf(fields: FieldTable, extra?: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, spec] of Object.entries(fields)) out[k] = Array.isArray(spec.dflt) ? [...spec.dflt] : spec.dflt;
  return { ...out, ...extra };
}

function makeDef(type: string, e: Entry): EffectDef {
  const fields = fieldsOf(type);
  const defaults = defaultsOf(fields, e.extra);
  const def: Omit<EffectDef, "label" | "hint"> = {
    type,
    category: e.category,
    panel: "effects",
    premul: e.premul ?? false,
    previewPad: 0,
    defaults,
    touched: Object.keys(defaults),
    fields,
    words: e.words ?? [],
    ...(e.filter ? { ffmpeg: e.filter } : {}),
    ...(e.spread ? { spread: e.spread } : {}),
    ...(e.image ? { image: e.image, imageForFile: e.image } : {}),
    ...(e.evolving ? { evolving: e.evolving } : {}),
    draws: true,
    gl: true,
    ...(e.page ? { pageFilter: true } : {}),
    ...(e.page === "approx" ? { pageApprox: true } : {}),
  };
  return withTexts(def, `fx.${type}`);
}

function controlDef(type: string, defaults: Readonly<Record<string, unknown>>): EffectDef {
  return {
    type,
    get label() {
      return controlTitle(type) ?? type;
    },
    get hint() {
      return t("ae.xctl.hint");
    },
    category: "control",
    panel: "controls",
    aeOnly: true,
    premul: false,
    previewPad: 0,
    defaults,
    touched: Object.keys(defaults),
    fields: EFFECT_FIELDS[type] ?? {},
    words: ["expression", "выражение", "контрол"],
    draws: false,
  };
}

const registry = new Map<string, EffectDef>();
for (const [type, e] of Object.entries(ENTRIES)) registry.set(type, makeDef(type, e));
for (const c of EXPRESSION_CONTROLS) registry.set(c.type, controlDef(c.type, c.defaults));

/** Adds or replaces a type: the audio effects and later parts extend the table through here. */
export function registerEffect(def: EffectDef): void {
  registry.set(def.type, def);
}

/** Every registered type, in registration order. */
export function effectRegistry(): EffectDef[] {
  return [...registry.values()];
}

export function effectDef(type: unknown): EffectDef | null {
  return typeof type === "string" ? (registry.get(type) ?? null) : null;
}

/** The clip's effects; none while its effects are switched off. */
export function effectsOf(clip: Pick<TimelineClip, "effects" | "fxOff">): ClipObject[] {
  if (clip.fxOff || !Array.isArray(clip.effects)) return [];
  return clip.effects.filter((e): e is ClipObject => !!e && typeof e === "object");
}

/** Effects that take part in the picture: switched on and known. */
export function enabledEffects(clip: Pick<TimelineClip, "effects" | "fxOff">): ClipObject[] {
  return effectsOf(clip).filter((e) => e.on !== false && effectDef(e.type)?.draws);
}

let lastEffect: string | null = null;

export function rememberLastEffect(type: string): void {
  if (effectDef(type)) lastEffect = type;
}

export const lastAppliedEffect = (): string | null => lastEffect;

/** The clip patch that appends the effect with its defaults, or none for an unknown or audio type. */
export function applyEffect(clip: Pick<TimelineClip, "effects">, type: string): Partial<TimelineClip> | undefined {
  const def = effectDef(type);
  if (!def || def.audio) return undefined;
  const fx: ClipObject = { id: uid(), type, on: true, ...structuredClone(def.defaults) };
  return { effects: [...(clip.effects ?? []), fx] };
}

/** The margin the clip's effects need around its picture, at most half the larger frame side. */
export function effectsSpread(clip: Pick<TimelineClip, "effects" | "fxOff">, size: SizeOptions): number {
  let m = 0;
  for (const fx of enabledEffects(clip)) m += Math.max(0, effectDef(fx.type)?.spread?.(fx, size) ?? 0);
  return Math.min(Math.ceil(m), Math.floor(Math.max(size.w, size.h) / 2));
}

export interface EffectImage {
  label: string;
  url: string;
  clut: boolean;
  atlas: string | false;
}

/** The pictures the clip's enabled effects need, labelled by tag and effect number. */
export function effectImagesOf(clip: Pick<TimelineClip, "effects" | "fxOff">, o: SizeOptions & { tag?: string; forFile?: boolean }): EffectImage[] {
  const out: EffectImage[] = [];
  effectsOf(clip).forEach((fx, i) => {
    if (fx.on === false) return;
    const def = effectDef(fx.type);
    const draw = o.forFile ? def?.imageForFile : def?.image;
    const url = draw?.(fx, o);
    if (!url) return;
    out.push({ label: `fxi${o.tag ?? ""}e${i}`, url, clut: def?.imageKind === "clut", atlas: def?.imageKind === "atlas" ? String(fx.id ?? "") : false });
  });
  return out;
}
