// Running a clip's effects on slot 0 of a pass builder through the effect
// kit's packers: colour effects first, then the mask, then the others.
import { effectDef, enabledEffects } from "../../montage/effects/registry";
import type { ClipObject } from "../../montage/clip";
import type { TimelineClip } from "../../montage/types";
import { COPY_MODE, PASS, PLACE_MODE, packEffects, type EffectImage, type PassBuilder } from "../fx";
import { cutBy } from "./draw";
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

/** Slot 0 through a copy of the given mode (the engine reads and writes different slots). */
function convert(b: PassBuilder, mode: number): void {
  const a = b.slot();
  b.copy(0, a);
  b.copy(a, 0, mode);
}

function pack(b: PassBuilder, list: Indexed[], w: number, h: number, c: EffectContext, premul: boolean): EffectRun {
  let size = { w, h };
  // One call per effect, so each keeps its own index for its images.
  for (const { fx, index } of list) {
    const img = c.images[index];
    const images: Record<number, EffectImage> = img ? { 0: img } : {};
    const wrap = premul && effectDef(fx.type)?.premul === true;
    if (wrap) convert(b, COPY_MODE.premultiply);
    const out = packEffects([fx], { w: size.w, h: size.h, stage8: b.stage8, compute: c.compute, t: c.t, frame: c.frame, export: c.fix, images });
    if (out.unknown.length) return { ...size, error: `fx-unpacked: ${out.unknown[0]}` };
    b.passes.push(...out.passes);
    if (wrap) convert(b, COPY_MODE.unpremultiply);
    size = { w: out.w, h: out.h };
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
