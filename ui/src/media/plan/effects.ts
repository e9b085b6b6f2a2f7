// Running a clip's effects on slot 0 of a pass builder through the effect
// kit's packer: colour effects first, then the mask, then the others.
import { effectDef, enabledEffects } from "../../editor/effects/registry";
import type { ClipObject } from "../../editor/timeline/clip";
import type { TimelineClip } from "../../editor/montage/types";
import { cutBy } from "./draw";
import { COPY_MODE, effectPacker, PASS, PLACE_MODE, type PassBuilder, type PassImage } from "./passKinds";
import type { FxImages, Texture } from "./types";

const COLOUR_FIRST = new Set(["color", "curves"]);

export interface EffectRun {
  w: number;
  h: number;
  error: string | null;
}

export interface EffectContext {
  t: number;
  frame: number;
  fix: boolean;
  compute: boolean;
  images: FxImages;
  /** Mask raster to cut by after the colour effects, placed at (mx, my). */
  mask: { tex: Texture; x: number; y: number } | null;
  /** Premultiplied input for the effects that ask for it. */
  premul: boolean;
}

type Indexed = { fx: ClipObject; index: number };

function pack(b: PassBuilder, list: Indexed[], w: number, h: number, c: EffectContext, premul: boolean): EffectRun {
  if (!list.length) return { w, h, error: null };
  const packer = effectPacker();
  if (!packer) return { w, h, error: `fx-unpacked: ${String(list[0]!.fx.type)}` };
  let size = { w, h };
  // One call per effect, so each keeps its own index for its images.
  for (const { fx, index } of list) {
    const images: Record<number, PassImage | number> = {};
    const img = c.images[index];
    if (img) images[index] = "handle" in img ? img.handle : img;
    const usesPremul = premul && effectDef(fx.type)?.premul === true;
    const out = packer(b, [fx as ClipObject & { type: string }], { w: size.w, h: size.h, t: c.t, frame: c.frame, fix: c.fix, compute: c.compute, premul: usesPremul, images, index });
    size = out.size;
  }
  return { ...size, error: null };
}

export function hasImageEffect(clip: Pick<TimelineClip, "effects" | "fxOff">): boolean {
  return enabledEffects(clip).some((fx) => {
    const def = effectDef(fx.type);
    return !!def && (!!def.image || !!def.imageKind);
  });
}

/** The clip's effects on slot 0; answers the working size after them. */
export function runEffects(b: PassBuilder, clip: Pick<TimelineClip, "effects" | "fxOff">, w: number, h: number, c: EffectContext): EffectRun {
  const all: Indexed[] = enabledEffects(clip).map((fx, index) => ({ fx, index }));
  const first = all.filter((x) => COLOUR_FIRST.has(String(x.fx.type)));
  const rest = all.filter((x) => !COLOUR_FIRST.has(String(x.fx.type)));
  const colour = pack(b, first, w, h, c, false);
  if (colour.error) return colour;
  if (c.mask) {
    const m = b.slot();
    b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, c.mask.x, c.mask.y] }, { handle: c.mask.tex.handle, dst: m, w: colour.w, h: colour.h });
    const ch = b.slot();
    b.copy(m, ch, COPY_MODE.alpha);
    cutBy(b, 0, ch, 0);
  }
  return pack(b, rest, colour.w, colour.h, c, c.premul);
}
