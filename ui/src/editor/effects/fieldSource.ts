// The animation code's view of effect and generator fields, answered from
// the registry so the property rows show the registry's labels.
import { builtinFieldSource, setParamFieldSource, type ParamFieldSource } from "../props/fields";
import { generatorText } from "./generators";
import { effectDef } from "./registry";

const source: ParamFieldSource = {
  ...builtinFieldSource,
  effectName: (fx) => effectDef(fx.type)?.label ?? builtinFieldSource.effectName(fx),
  effectFields: (fx) => builtinFieldSource.effectFields(fx) ?? (effectDef(fx.type)?.fields && Object.keys(effectDef(fx.type)!.fields).length ? effectDef(fx.type)!.fields : undefined),
  generatorText: (gen, t) => generatorText(gen, t),
};

export function installEffectFields(): void {
  setParamFieldSource(source);
}
