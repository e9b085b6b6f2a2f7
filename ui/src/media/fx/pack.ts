// Packing a layer's effect list into engine passes, in list order. Each
// effect's running index picks its image; a packer that changes the
// working size hands the new size to the next one.
import type { ClipObject } from "../../montage/clip";
import { gpuEffectDef } from "./defs";
import { drawsNothing } from "./routing";
import { PassBuilder, type FxImage, type FxTexture, type Pass } from "./passes";
import { isPassesPack, type PackOptions } from "./packTypes";

export interface PackListOptions extends Omit<PackOptions, "image"> {
  /** Effect images by the effect's index in the list. */
  images?: readonly (EffectImage | null | undefined)[] | Readonly<Record<number, EffectImage | null | undefined>>;
}

/** An effect's image as bytes or as a texture the engine holds. */
export type EffectImage = FxImage | FxTexture;

export interface PackedEffects {
  passes: Pass[];
  /** Types without a GPU definition, skipped. */
  unknown: string[];
  w: number;
  h: number;
}

export function packEffects(effects: readonly ClipObject[], o: PackListOptions): PackedEffects {
  const passes: Pass[] = [];
  const unknown: string[] = [];
  let { w, h } = o;
  effects.forEach((fx, index) => {
    if (!fx || fx.on === false || drawsNothing(fx)) return;
    const def = gpuEffectDef(fx.type);
    if (!def) {
      unknown.push(String(fx.type ?? ""));
      return;
    }
    const image = (o.images as Record<number, EffectImage | null | undefined> | undefined)?.[index] ?? null;
    const r = def.pack(fx, { ...o, w, h, image });
    if (!r) return;
    if (isPassesPack(r)) passes.push(...r.passes);
    else {
      const b = new PassBuilder(o.stage8);
      passes.push(b.pass(r.kind, r.u, { table: r.table ?? null, image: r.image ?? null }));
    }
    if (r.size) ({ w, h } = r.size);
  });
  return { passes, unknown, w, h };
}
