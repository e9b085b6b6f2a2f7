// One layer into a texture: its source fitted as the encoder fits it, its
// effects and mask, then in exact frames the encoder's own scale, flips and
// rotation, so the texture lands where the exported frame has it.
import { enabledEffects } from "../../montage/effects/registry";
import { featheredMasks } from "../../montage/effects/masks";
import { generatorPad } from "../../montage/effects/generators";
import { effectsSpread } from "../../montage/effects/registry";
import type { MediaSource, TimelineClip } from "../../montage/types";
import { affineBox, transformAffine, type Affine, type Placement } from "./affine";
import { fade } from "./draw";
import { hasImageEffect, runEffects } from "./effects";
import { ops, pop, push, type FrameState } from "./frameState";
import { PASS, PassBuilder, PLACE_MODE, rotatePass, scalePasses } from "../fx";
import type { FrameLayer, LayerResult, SourceCtx, Texture } from "./types";

export const rdiv = (a: number, b: number): number => Math.floor((a + Math.floor(b / 2)) / b);
const round = (v: number, d: number) => Math.round(v * 10 ** d) / 10 ** d;

/** The source fitted into D × v keeping its aspect, as the encoder's decrease-fit does. */
export function fitSize(w: number, h: number, D: number, v: number): { w: number; h: number } {
  if (w === D && h === v) return { w: D, h: v };
  return { w: Math.max(1, Math.min(rdiv(v * w, h), D)), h: Math.max(1, Math.min(rdiv(D * h, w), v)) };
}

export interface LayerOptions {
  route: "gpu" | "legacy";
  opacity: number;
  /** A texture made by the planner (a nested composition). */
  src?: Texture | undefined;
  /** Subframe clips of a motion blur drawn by affines. */
  xf?: TimelineClip[] | undefined;
  jitter?: number | undefined;
  /** A content box in composition pixels for the subframe box. */
  cbox?: [number, number, number, number];
}

export type LayerAnswer = { result: LayerResult } | { error: string };

type Transform = Pick<Placement, "x" | "y" | "sx" | "sy" | "rot" | "flipH" | "flipV">;

function transformOf(clip: TimelineClip, layer: FrameLayer): Transform {
  const sx = clip.scale ?? 1;
  return {
    x: clip.x ?? 0,
    y: clip.y ?? 0,
    sx,
    sy: clip.scaleY ?? sx,
    rot: clip.rot ?? 0,
    flipH: (layer.flags & 2) !== 0 || clip.flipH === true,
    flipV: (layer.flags & 4) !== 0 || clip.flipV === true,
  };
}

const blank = (over: Partial<LayerResult>): LayerResult => ({
  handle: 0,
  w: 0,
  h: 0,
  x: 0,
  y: 0,
  affine: null,
  mbs: null,
  jitter: 0,
  box: null,
  alphaMul: null,
  direct: false,
  nearest: false,
  sum: false,
  ...over,
});

function opacityKeys(clip: TimelineClip): number {
  return clip.kf?.opacity?.length ?? 0;
}

function ctxOf(st: FrameState, layer: FrameLayer): SourceCtx {
  const e = st.env;
  return { id: layer.id, t: e.t, frame: e.frame, keyPrefix: e.keyPrefix, exact: e.exact };
}

/** The box touched by subframe affines, grown by a margin and clamped to the output. */
function subframeBox(st: FrameState, affs: Affine[], tw: number, th: number, grow: number): [number, number, number, number] {
  let box: [number, number, number, number] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const a of affs) {
    const b = affineBox(a, tw, th);
    box = [Math.min(box[0], b[0]), Math.min(box[1], b[1]), Math.max(box[2], b[2]), Math.max(box[3], b[3])];
  }
  const g = grow * (st.env.exact ? 1 : st.env.k);
  return [Math.max(0, box[0] - g), Math.max(0, box[1] - g), Math.min(st.w, box[2] + g), Math.min(st.h, box[3] + g)];
}

function affineFor(st: FrameState, t: Transform, tw: number, th: number, bw: number, bh: number): Affine {
  const e = st.env;
  return transformAffine({ W: e.W, H: e.H, tw, th, bw, bh, ...t, k: e.exact ? 1 : e.k });
}

/** Scale, flips and rotation of slot 0 as the encoder applies them; answers the new size. */
function exactTransform(b: PassBuilder, t: Transform, w: number, h: number, N: number, nearest: boolean): { w: number; h: number } {
  let cw = w;
  let ch = h;
  const sx = round(t.sx / N, 6);
  const sy = round(t.sy / N, 6);
  if (Math.abs(sx - 1) > 1e-9 || Math.abs(sy - 1) > 1e-9) {
    const nw = Math.trunc(cw * Math.abs(sx)) || cw;
    const nh = Math.trunc(ch * Math.abs(sy)) || ch;
    if (nearest) {
      const a = b.slot();
      b.copy(0, a);
      b.pass(PASS.place, { 0: [PLACE_MODE.affine, 1, 0, 0], 1: [cw / nw, 0, 0, ch / nh], 2: [0, 0, 1, 0], 3: [1, 0, 0, 0] }, { aux: a, w: nw, h: nh });
    } else {
      scalePasses(b, 0, 0, cw, ch, nw, nh);
    }
    cw = nw;
    ch = nh;
  }
  if (t.flipH || t.flipV) {
    const a = b.slot();
    b.copy(0, a);
    b.pass(PASS.place, { 0: [PLACE_MODE.affine, 1, 0, 0], 1: [t.flipH ? -1 : 1, 0, 0, t.flipV ? -1 : 1], 2: [t.flipH ? cw : 0, t.flipV ? ch : 0, 1, 0], 3: [1, 0, 0, 0] }, { aux: a });
  }
  if (Math.abs(t.rot) > 1e-6) {
    const rad = round((t.rot * Math.PI) / 180, 6);
    const r = rotatePass(cw, ch, rad, nearest);
    const a = b.slot();
    b.copy(0, a);
    b.pass(PASS.rotate, r.u, { aux: a, w: r.w, h: r.h });
    cw = r.w;
    ch = r.h;
  }
  return { w: cw, h: ch };
}

/** Draw the source into the group target: at its size and resampled when exact, else through a fitting affine. */
function placeSource(b: PassBuilder, src: Texture, P: { w: number; h: number }, ox: number, oy: number, exact: boolean): void {
  const resized = P.w !== src.w || P.h !== src.h;
  if (exact && resized) {
    const a = b.slot();
    b.pass(PASS.place, { 0: [PLACE_MODE.into, 0, 0, 0] }, { handle: src.handle, dst: a, w: src.w, h: src.h });
    const s = b.slot();
    scalePasses(b, a, s, src.w, src.h, P.w, P.h);
    b.pass(PASS.place, { 0: [PLACE_MODE.at, 0, ox, oy] }, { aux: s });
  } else if (resized) {
    const i = src.w / P.w;
    const l = src.h / P.h;
    b.pass(PASS.place, { 0: [PLACE_MODE.affine, 0, 0, 0], 1: [i, 0, 0, l], 2: [-ox * i, -oy * l, 1, 0] }, { handle: src.handle });
  } else {
    b.pass(PASS.place, { 0: [PLACE_MODE.at, 0, ox, oy] }, { handle: src.handle });
  }
}

export function layerTexture(st: FrameState, layer: FrameLayer, clip: TimelineClip, source: MediaSource | null, o: LayerOptions): LayerAnswer {
  const e = st.env;
  const legacy = o.route === "legacy";
  const ctx = ctxOf(st, layer);
  const src = o.src ?? (legacy ? (e.legacySource?.(layer, clip, source, ctx) ?? null) : e.source(layer, clip, source, ctx));
  if (!src) return { error: `no-source: ${layer.kind}` };
  const masked = !legacy && featheredMasks(clip).length > 0;
  const mask = masked ? e.matte(clip, ctx) : null;
  if (masked && !mask) return { error: "no-matte" };
  const smear = !mask && source?.kind !== "comp";
  const gtype = clip.gen?.type;
  const g = gtype === "text" || gtype === "shape" || gtype === "counter" || gtype === "timecode" ? generatorPad(clip, { w: e.W, h: e.H }) : 0;
  const effects = legacy ? [] : enabledEffects(clip);
  const imageFx = !legacy && hasImageEffect(clip);
  const M = effects.length ? effectsSpread(clip, { w: e.W, h: e.H }) : 0;
  const pad = g + (smear || mask || imageFx ? 0 : M);
  const plain = e.exact && !o.xf && !mask && !imageFx && effects.length === 0 && pad === g && opacityKeys(clip) <= 1;
  const N = !legacy && clip.gen && plain ? (src.ss ?? 1) : 1;
  const D = (e.W + 2 * g) * N;
  const v = (e.H + 2 * g) * N;
  const P = legacy ? { w: src.w, h: src.h } : fitSize(src.w, src.h, D, v);
  const full = !!mask || imageFx;
  const I = legacy ? 0 : pad - g;
  const t = transformOf(clip, layer);
  const nearest = clip.quality === "draft";
  const alphaMul = o.opacity < 0.999 ? o.opacity : null;

  // Drawn straight from the source texture.
  if ((!e.exact || o.xf) && !mask && (legacy || (effects.length === 0 && !imageFx))) {
    if (o.xf) {
      const mbs = o.xf.map((c) => affineFor(st, transformOf(c, layer), src.w, src.h, P.w / N, P.h / N));
      const grow = 4 + (o.jitter ? 0.5 * maxStep(o.xf) : 0);
      return { result: blank({ handle: src.handle, w: src.w, h: src.h, mbs, jitter: o.jitter ?? 0, box: subframeBox(st, mbs, src.w, src.h, grow), alphaMul, direct: true, nearest }) };
    }
    return { result: blank({ handle: src.handle, w: src.w, h: src.h, affine: affineFor(st, t, src.w, src.h, P.w / N, P.h / N), alphaMul, direct: true, nearest }) };
  }

  let images = {};
  if (effects.length && imageFx) {
    const got = e.fxImages(clip, { w: e.W, h: e.H, smear, masked: !!mask, paintT: e.t });
    if ("pending" in got) return { error: "pending: fx-image" };
    images = got;
  }
  const bw = full ? D : P.w;
  const bh = full ? v : P.h;
  const gw = bw + 2 * I;
  const gh = bh + 2 * I;
  const ox = (full ? Math.trunc((D - P.w) / 2) : 0) + I;
  const oy = (full ? Math.trunc((v - P.h) / 2) : 0) + I;
  push(st, gw, gh);
  const b = new PassBuilder(e.stage8);
  placeSource(b, src, P, ox, oy, e.exact);
  let size = { w: gw, h: gh };
  if (!legacy) {
    const run = runEffects(b, clip, gw, gh, {
      t: e.t,
      frame: e.frame,
      fix: e.fix,
      compute: e.compute,
      images,
      mask: mask ? { tex: mask, x: I, y: I } : null,
      premul: !!mask,
    });
    if (run.error) return { error: run.error };
    size = { w: run.w, h: run.h };
  }
  if (e.exact && !o.xf) size = exactTransform(b, t, size.w, size.h, N, nearest);
  if (o.opacity < 0.999) fade(b, o.opacity);
  ops(st, b.passes);
  const handle = pop(st);
  if (o.xf) {
    const mbs = o.xf.map((c) => affineFor(st, transformOf(c, layer), size.w, size.h, size.w / N, size.h / N));
    return { result: blank({ handle, w: size.w, h: size.h, mbs, jitter: o.jitter ?? 0, box: subframeBox(st, mbs, size.w, size.h, 3) }) };
  }
  if (e.exact) {
    const x = Math.trunc((e.W - size.w) / 2 + round(t.x, 2));
    const y = Math.trunc((e.H - size.h) / 2 + round(t.y, 2));
    return { result: blank({ handle, w: size.w, h: size.h, x, y, nearest }) };
  }
  return { result: blank({ handle, w: size.w, h: size.h, affine: affineFor(st, t, size.w, size.h, size.w / N, size.h / N), nearest }) };
}

/** The largest move of the picture centre between two subframes. */
function maxStep(clips: TimelineClip[]): number {
  let m = 0;
  for (let i = 1; i < clips.length; i++) {
    const a = clips[i - 1]!;
    const c = clips[i]!;
    m = Math.max(m, Math.hypot((c.x ?? 0) - (a.x ?? 0), (c.y ?? 0) - (a.y ?? 0)));
  }
  return m;
}

