// A stand-in for the kit's packing in planner tests that follow effects through a frame.
import type { ClipObject } from "../../montage/clip";
import type { PackedEffects, PackListOptions } from "../fx/pack";
import { PassBuilder } from "../fx/passes";

/** The pass kind the stand-in writes for every effect. */
export const FX_MARK = 99;

/** One marker pass per effect, its table the type's length, the size unchanged. */
export function markerPackEffects(effects: readonly ClipObject[], o: PackListOptions): PackedEffects {
  const b = new PassBuilder(o.stage8);
  for (const fx of effects) b.pass(FX_MARK, { 0: [0, 0, 0, 0] }, { table: [String(fx.type).length] });
  return { passes: b.passes, unknown: [], w: o.w, h: o.h };
}
