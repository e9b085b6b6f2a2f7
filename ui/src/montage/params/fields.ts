// What the owners of pseudo-parameters (effects, generators, text
// animators) tell the animation code about their numeric fields. The
// effects code registers its own source with the labels it owns; the
// built-in source reads the effect registry's table of animatable fields,
// labelled by field name.
import type { ClipObject, TimelineClip } from "../clip";
import { EFFECT_FIELDS } from "../effects/fieldTable";
import { controlFields, controlTitle } from "./exprcontrols";
import type { FieldTable } from "./fieldTypes";

export type { FieldSpec, FieldTable, UnitKind } from "./fieldTypes";

export interface ParamFieldSource {
  effectName(effect: ClipObject): string;
  effectFields(effect: ClipObject): FieldTable | undefined;
  generatorFields(gen: ClipObject): FieldTable | undefined;
  animatorsOf(clip: TimelineClip): readonly ClipObject[];
  animatorName(animator: ClipObject): string;
  animatorFields(animator: ClipObject): FieldTable | undefined;
  /** The clip patch that stores a changed animator. */
  patchAnimator?(clip: TimelineClip, animator: ClipObject): Partial<TimelineClip>;
  /** The text a counter or time code shows at a source time, if the generator is one. */
  generatorText?(gen: ClipObject, t: number): string | undefined;
}

/** Animatable fields of the effect types, by type (kept with the effect registry). */
export { EFFECT_FIELDS };

const SHAPE_FIELDS: FieldTable = {
  round: { dflt: 0, lo: 0, hi: 4000, u: "px" },
  sides: { dflt: 5, lo: 3, hi: 64, u: "int" },
  "fill.opacity": { dflt: 1, lo: 0, hi: 1, u: "pct" },
  "fill.color": { dflt: "#FFFFFF" },
  "stroke.width": { dflt: 0, lo: 0, hi: 1000, u: "px" },
  "stroke.opacity": { dflt: 1, lo: 0, hi: 1, u: "pct" },
  "stroke.color": { dflt: "#000000" },
  d: { dflt: [], shape: "path" },
};

const COUNTER_FIELDS: FieldTable = { prog: { dflt: 0, lo: 0, hi: 100, u: "pct100", q: 0.05 } };

export const builtinFieldSource: ParamFieldSource = {
  effectName: (effect) => controlTitle(String(effect.type ?? "")) ?? String(effect.type ?? ""),
  effectFields: (effect) => {
    const type = effect.type;
    if (typeof type !== "string" || !Object.hasOwn(EFFECT_FIELDS, type)) return undefined;
    return controlTitle(type) ? controlFields(type, EFFECT_FIELDS[type]!) : EFFECT_FIELDS[type];
  },
  generatorFields: (gen) => (gen.type === "shape" ? SHAPE_FIELDS : gen.type === "counter" ? COUNTER_FIELDS : undefined),
  animatorsOf: () => [],
  animatorName: (a) => String(a.name ?? a.id ?? ""),
  animatorFields: () => undefined,
};

let source: ParamFieldSource = builtinFieldSource;

/** The effects and titles code installs its field source here; undefined restores the built-in one. */
export function setParamFieldSource(next: ParamFieldSource | undefined): void {
  source = next ?? builtinFieldSource;
}

export function paramFieldSource(): ParamFieldSource {
  return source;
}
