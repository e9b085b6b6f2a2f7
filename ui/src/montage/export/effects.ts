// A layer's effects as encoder filter texts, and the pictures some effects
// need as extra inputs (lookup tables, atlases, vignettes), written into the
// export folder.
import { effectDef, effectsOf } from "../effects";
import type { EffectDef } from "../effects/types";
import type { ClipObject, TimelineClip } from "../clip";
import type { ExportIo } from "./io";
import { separatorOf, folderOf } from "./io";
import type { FxImage } from "./records";
import { safeId } from "./records";
import { five, writeSequence } from "./sequences";

export interface FxOptions {
  W: number;
  H: number;
  tag: string;
  masked: boolean;
  smear?: boolean;
  fix?: boolean;
  /** Local time of the state, for segment states. */
  t?: number;
}

export type FxPart = "color" | "rest" | "all";

/** A paint effect's atlas at a time: the registry's atlas types may offer it. */
export interface AtlasDef extends EffectDef {
  atlasFrame?: (fx: ClipObject, o: { w: number; h: number; t: number }) => { url: string | null; key: string };
  /** Whether the painting changes within a layer of that length. */
  atlasChanges?: (fx: ClipObject, length: number) => boolean;
}

const COLOR_TYPES = new Set(["color", "curves"]);

/** The enabled effects, numbered among themselves. */
export function numberedEffects(layer: Pick<TimelineClip, "effects" | "fxOff">): { fx: ClipObject; n: number; def: EffectDef | null }[] {
  return effectsOf(layer)
    .filter((fx) => fx.on !== false)
    .map((fx, n) => ({ fx, n, def: effectDef(fx.type) }));
}

const inPart = (fx: ClipObject, part: FxPart) => part === "all" || (part === "color") === COLOR_TYPES.has(String(fx.type));

/** The filter texts of one part, each followed by a comma; empty for none. */
export function effectTexts(layer: Pick<TimelineClip, "effects" | "fxOff">, o: FxOptions, part: FxPart, images: readonly FxImage[]): string {
  const labels = new Set(images.map((i) => i.label));
  const texts: string[] = [];
  for (const { fx, n, def } of numberedEffects(layer)) {
    if (!def?.ffmpeg || !inPart(fx, part)) continue;
    const tag = `${o.tag}e${n}`;
    const label = `fxi${tag}`;
    // The engine's form (grey grain, rounded tones) only where the engine renders the same export.
    let text = def.ffmpeg(fx, { tag, w: o.W, h: o.H, export: o.fix === true, ...(labels.has(label) ? { img: label } : {}) });
    if (!text) continue;
    if (o.masked && def.premul) text = `premultiply=inplace=1,${text},unpremultiply=inplace=1`;
    texts.push(text);
  }
  return texts.length ? texts.join(",") + "," : "";
}

export interface ImageContext {
  io: ExportIo;
  fps: number;
  /** The span the images serve and where the sequence starts; absent for a single state. */
  span?: { from: number; to: number; start: number; clip: TimelineClip; stateAt: (t: number) => TimelineClip };
  /** Paint atlases made once per clip and effect during one flattening. */
  atlases: Map<string, Promise<{ pattern: string; first: number } | null>>;
}

function paintChanges(def: AtlasDef, fx: ClipObject, clip: TimelineClip | undefined, length: number): boolean {
  const keyed = Object.keys(clip?.kf ?? {}).some((k) => k.startsWith(`fx:${String(fx.id)}:`) && (clip?.kf?.[k]?.length ?? 0) > 0);
  return keyed || def.atlasChanges?.(fx, length) === true;
}

/** The atlas as a frame sequence over the span; null when one frame cannot be drawn or written. */
async function atlasSequence(def: AtlasDef, fx: ClipObject, o: FxOptions, ctx: ImageContext): Promise<{ pattern: string; first: number } | null> {
  const span = ctx.span!;
  const { clip } = span;
  const key = `${clip.id}\n${String(fx.id)}`;
  const known = ctx.atlases.get(key);
  if (known) return known;
  const made = (async () => {
    const N = Math.max(1, Math.ceil((span.to - span.from) * ctx.fps - 1e-6) + 1);
    const base = `pt-${safeId(clip.id)}-${safeId(fx.id)}-`;
    const frames = Array.from({ length: N }, (_, j) => {
      const t = span.from + j / ctx.fps;
      const state = span.stateAt(t);
      const own = (state.effects ?? []).find((e) => e.id === fx.id) ?? fx;
      const local = Math.max(0, t - clip.at);
      const frame = () => def.atlasFrame!(own, { w: o.W, h: o.H, t: local });
      return { name: `${base}${five(j)}.png`, key: frame().key, draw: () => frame().url };
    });
    try {
      const first = await writeSequence(frames, ctx.io);
      return { pattern: `${folderOf(first)}${separatorOf(first)}${base}%05d.png`, first: span.from };
    } catch {
      return null;
    }
  })();
  ctx.atlases.set(key, made);
  return made;
}

/** The image inputs of the layer's effects; an image that cannot be written is left out. */
export async function effectImages(layer: Pick<TimelineClip, "effects" | "fxOff">, o: FxOptions, fileId: string, ctx: ImageContext): Promise<FxImage[]> {
  const out: FxImage[] = [];
  let k = 0;
  for (const { fx, n, def } of numberedEffects(layer)) {
    const draw = def?.imageForFile ?? def?.image;
    const url = draw?.(fx, { w: o.W, h: o.H });
    if (!def || !url) continue;
    const label = `fxi${o.tag}e${n}`;
    const index = k++;
    const atlas = def.imageKind === "atlas";
    const atlasDef = def as AtlasDef;
    if (atlas && ctx.span && atlasDef.atlasFrame && paintChanges(atlasDef, fx, ctx.span.clip, ctx.span.to - ctx.span.from)) {
      const seq = await atlasSequence(atlasDef, fx, o, ctx);
      if (seq) {
        out.push({ label, path: seq.pattern, atlas: true, seq_fps: ctx.fps, seq_start: Math.max(0, Math.round((ctx.span.start - seq.first) * ctx.fps)) });
        continue;
      }
    }
    try {
      const path = await ctx.io.save(`fx-${safeId(fileId)}-${index}.png`, url);
      out.push({ label, path, ...(def.imageKind === "clut" ? { clut: true } : {}), ...(atlas ? { atlas: true } : {}) });
    } catch {
      // the effect goes without its picture
    }
  }
  return out;
}

/** The margin the layer's effects spread beyond its picture, within half the larger side. */
export function effectSpread(layer: Pick<TimelineClip, "effects" | "fxOff">, W: number, H: number): number {
  let m = 0;
  for (const { fx, def } of numberedEffects(layer)) m += Math.max(0, def?.spread?.(fx, { w: W, h: H }) ?? 0);
  return Math.min(Math.round(m), Math.round(Math.max(1, Math.max(W, H) / 2)));
}

export const takesImage = (layer: Pick<TimelineClip, "effects" | "fxOff">, W: number, H: number): boolean =>
  numberedEffects(layer).some(({ fx, def }) => !!(def?.imageForFile ?? def?.image)?.(fx, { w: W, h: H }));

export const hasGpuDrawing = (layer: Pick<TimelineClip, "effects" | "fxOff">): boolean => numberedEffects(layer).some(({ def }) => def?.gl === true);
