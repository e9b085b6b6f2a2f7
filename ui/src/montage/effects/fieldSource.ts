// The animation code's view of effect and generator fields, answered from
// the registry so the property rows show the registry's labels.
import { currentLanguage, hasText, t } from "../../core/texts";
import { builtinFieldSource, setParamFieldSource, type FieldSpec, type FieldTable, type ParamFieldSource } from "../params/fields";
import { generatorText } from "./generators";
import { effectDef } from "./registry";

const labelled = new Map<string, FieldTable>();

/** A type's fields with their labels in the current language. */
function fieldsOf(type: string): FieldTable | undefined {
  const def = effectDef(type);
  if (!def || !Object.keys(def.fields).length) return undefined;
  const key = `${currentLanguage()}|${type}`;
  let out = labelled.get(key);
  if (!out) {
    const made: Record<string, FieldSpec> = {};
    for (const [k, spec] of Object.entries(def.fields)) made[k] = { ...spec, label: spec.label ?? (hasText(`fx.field.${k}`) ? t(`fx.field.${k}`) : k) };
    labelled.set(key, (out = made));
  }
  return out;
}

const source: ParamFieldSource = {
  ...builtinFieldSource,
  effectName: (fx) => effectDef(fx.type)?.label ?? builtinFieldSource.effectName(fx),
  effectFields: (fx) => (effectDef(fx.type)?.draws ? fieldsOf(String(fx.type)) : builtinFieldSource.effectFields(fx)),
  generatorText: (gen, t) => generatorText(gen, t),
};

export function installEffectFields(): void {
  setParamFieldSource(source);
}
