// The effect entries an item carries: new entries of the board's own types
// with their defaults and field ranges, and of the accepted types of the
// shared effect registry with the registry's defaults.
import { effectDef } from "../../montage/effects/registry";
import { num } from "../model/readers";
import { OWN_EFFECT_TYPES, REGISTRY_EFFECT_TYPES, type CanvasItem, type Effect } from "../model/types";

export interface FieldRange {
  lo: number;
  hi: number;
  step: number;
}

const r = (lo: number, hi: number, step: number): FieldRange => ({ lo, hi, step });

/** Numeric fields of the board's own effects, in the order the panel shows them. */
export const OWN_FIELDS: Readonly<Record<string, Readonly<Record<string, FieldRange>>>> = {
  shadow: { x: r(-500, 500, 1), y: r(-500, 500, 1), blur: r(0, 200, 1), opacity: r(0, 1, 0.01) },
  innerShadow: { x: r(-500, 500, 1), y: r(-500, 500, 1), blur: r(0, 200, 1), spread: r(0, 200, 1), opacity: r(0, 1, 0.01) },
  blur: { blur: r(0, 200, 1) },
  bgremove: {},
  depthblur: { focus: r(0, 1, 0.01), contrast: r(0.01, 1, 0.01), strength: r(0, 64, 1), smooth: r(0, 3, 0.1) },
};

const OWN_DEFAULTS: Readonly<Record<string, Readonly<Record<string, unknown>>>> = {
  shadow: { x: 0, y: 4, blur: 8, color: "#000000", opacity: 0.35 },
  innerShadow: { x: 10, y: 10, blur: 10, color: "#000000", opacity: 1 },
  blur: { blur: 10, clip: true },
  bgremove: { model: "", src: "", w: 0, h: 0 },
  depthblur: { depth: "", src: "", w: 0, h: 0, focus: 0.5, contrast: 0.25, strength: 16, smooth: 0 },
};

const OWN: ReadonlySet<string> = new Set(OWN_EFFECT_TYPES);
const ACCEPTED: ReadonlySet<string> = new Set(REGISTRY_EFFECT_TYPES);

export const isOwnEffect = (type: string): boolean => OWN.has(type);

/** A registry type the board takes and the registry knows. */
export const isRegistryEffect = (type: string): boolean => ACCEPTED.has(type) && effectDef(type) !== null;

/** Grade effects go with the colour corrections, the rest with the effects. */
export const isGradeEffect = (type: string): boolean => isRegistryEffect(type) && effectDef(type)!.category === "grade";

let counter = 0;

/** "ef", the time and a counter, both in base 36. */
export function effectId(now: number = Date.now()): string {
  counter = (counter + 1) % 1679616;
  return `ef${now.toString(36)}${counter.toString(36)}`;
}

/** The default record of an effect by name; null for a type the board does not take. */
export function defaultEffect(type: string, id: string = effectId()): Effect | null {
  if (OWN.has(type)) return { id, type, on: true, ...structuredClone(OWN_DEFAULTS[type]) };
  if (!isRegistryEffect(type)) return null;
  return { id, type, on: true, ...structuredClone(effectDef(type)!.defaults) };
}

export const effectsOf = (item: CanvasItem): Effect[] => (Array.isArray(item.effects) ? item.effects.filter((e) => !!e && typeof e === "object" && typeof e.type === "string") : []);

export const enabledEffects = (item: CanvasItem): Effect[] => effectsOf(item).filter((e) => e.on !== false);

/** The item's effects with one more at the end: `added` is the new entry; nothing for an unknown type. */
export function addEffect(item: CanvasItem, type: string, id?: string): { added: Effect; effects: Effect[] } | null {
  const added = defaultEffect(type, id);
  return added ? { added, effects: [...effectsOf(item), added] } : null;
}

/** A field of an effect read within its range. */
export function effectNum(fx: Effect, field: string, fallback: number): number {
  const range = OWN_FIELDS[fx.type]?.[field];
  const v = num(fx[field], fallback);
  return range ? Math.min(range.hi, Math.max(range.lo, v)) : v;
}
