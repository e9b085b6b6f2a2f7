// One clip of the composition as one record of the clip list: its picture
// file, timing with transition handles, effects, masks, keyframe tracks and
// sound.
import { audioFxText, BLEND_OPERATION, blendOf, featheredMasks, matteSourceOf, supersampleOf, generatorPad, generatorText, shapeFollowingMask } from "../effects";
import { clipAt, paramKeys, paramValue } from "../params/clipparams";
import { bakeAnchorIntoPosition, clipKeyTracks, rampPoints, remapSegments, remapSpan } from "../params/keytracks";
import { paramDescriptor } from "../params/params";
import { clampSpeed, clipEnd, clipLength, clipLevel, clipShows, effectiveLength, timelineTime, type MediaSource, type TimelineClip } from "..";
import type { Composition as AnimComp } from "../composition";
import type { BlendMode } from "../effects/blend";
import { montageSource } from "../composition";
import { effectImages, effectSpread, effectTexts, hasGpuDrawing, numberedEffects, takesImage, type FxOptions } from "./effects";
import type { Flattening } from "./flattening";
import { checkCancelled, tick } from "./flattening";
import { folderOf } from "./io";
import { safeId, type ExportClip, type FxImage, type FxSeg, type KeyTrackRecord, type MatteSeg, type SeqRecord } from "./records";
import { evolvingSegments, timeSegments, type SampledParam, type TimeSegment } from "./segments";
import { five, generatedFrames, writeSequence } from "./sequences";

const TITLES = new Set(["text", "counter", "timecode"]);
const TRACK_KEYS = ["x", "y", "scale", "scaleY", "rot", "opacity", "volume"] as const;

// The encoder's blend filter takes the layers the other way round: its
// overlay is the page's hard light and the reverse.
const CROSSWISE: Partial<Record<BlendMode, string>> = { overlay: "hardlight", "hard-light": "overlay" };

/** The clip's blend mode in the encoder's names; null for normal and unknown ones. */
export function encoderBlend(blend: unknown): string | null {
  const mode = blendOf({ blend: typeof blend === "string" ? blend : null });
  return mode === "normal" ? null : (CROSSWISE[mode] ?? BLEND_OPERATION[mode]);
}

const genType = (clip: TimelineClip): string => String(clip.gen?.type ?? "");
const keyedWith = (clip: TimelineClip, test: (key: string) => boolean) => Object.entries(clip.kf ?? {}).some(([k, list]) => test(k) && (list?.length ?? 0) > 0);

/** A counter or time code always; a title with keys on its animators or text shape; a shape with keys on any generator value. */
export function animatedGenerator(clip: TimelineClip): boolean {
  const type = genType(clip);
  if (type === "counter" || type === "timecode") return true;
  if (type === "text") return keyedWith(clip, (k) => k.startsWith("ta:") || /^gen:(path|stroke|baseline|glyph)/.test(k));
  return type === "shape" && keyedWith(clip, (k) => k.startsWith("gen:"));
}

const hasGradient = (clip: TimelineClip) => genType(clip) === "solid" && !!clip.gen?.gradient && typeof clip.gen.gradient === "object";

export const sourceOfClip = (f: Flattening, clip: TimelineClip): MediaSource | undefined => f.tl.sources.find((s) => s.id === clip.sourceId);

function drop(f: Flattening, clip: TimelineClip, reason: "picture" | "media" | "sequence"): null {
  const name = clip.name?.trim() || sourceOfClip(f, clip)?.name || montageSource().displayName(clip);
  f.dropped.push({ id: clip.id, name, reason });
  return null;
}

async function saved(f: Flattening, name: string, url: string | null): Promise<string | null> {
  if (!url) return null;
  try {
    return await f.io.save(name, url);
  } catch {
    return null;
  }
}

/** The generator's state at a source time, with a counter's or time code's text filled in. */
function genStateAt(f: Flattening, clip: TimelineClip, u: number): Record<string, unknown> {
  const state = clipAt(clip, timelineTime(clip, u));
  const gen = { ...(shapeFollowingMask(state, f.W, f.H) ?? {}) };
  const text = generatorText(gen, u, f.fps);
  if (text !== undefined) gen.text = text;
  return gen;
}

async function generatedSequence(f: Flattening, clip: TimelineClip, length: number, margin: number): Promise<SeqRecord | null> {
  const prefix = `${genType(clip) === "shape" ? "sh" : "ta"}-${safeId(clip.id)}-`;
  const { count, step } = generatedFrames(length, f.fps);
  const frames = Array.from({ length: count }, (_, g) => {
    const u = clip.in + (Math.floor(g / step) * step) / f.fps;
    let gen: Record<string, unknown> | null = null;
    const state = () => (gen ??= genStateAt(f, clip, u));
    return { name: `${prefix}${five(g)}.png`, key: JSON.stringify(state()), draw: () => f.io.generator(state(), f.W, f.H, margin, 1) };
  });
  try {
    const first = await writeSequence(frames, f.io, () => tick(f), f.opts.cancelled);
    return { dir: folderOf(first), pattern: `${prefix}%05d.png`, start: 0, fps: f.fps };
  } catch {
    checkCancelled(f);
    return null;
  }
}

interface Picture {
  path: string;
  still: boolean;
  gen: ExportClip["gen"];
  seq: SeqRecord | null;
}

async function picture(f: Flattening, clip: TimelineClip, kind: "video" | "audio", source: MediaSource | undefined, margin: number, ss: number, length: number): Promise<Picture | null> {
  const none: Picture = { path: "", still: false, gen: null, seq: null };
  if (clip.gen) {
    const type = genType(clip);
    if (kind === "audio") return none;
    if (type === "solid" && !hasGradient(clip)) return { ...none, gen: { type: "solid", color: typeof clip.gen.color === "string" ? clip.gen.color : "#000000" } };
    if ((TITLES.has(type) || type === "shape") && animatedGenerator(clip)) {
      const seq = await generatedSequence(f, clip, length, margin);
      return seq ? { ...none, seq } : drop(f, clip, "sequence");
    }
    const prefix = TITLES.has(type) ? "text" : type === "shape" ? "shape" : "solid";
    const gen = shapeFollowingMask(clipAt(clip, clip.at), f.W, f.H) ?? clip.gen;
    const url = prefix === "solid" ? f.io.generator(gen, f.W, f.H, 0, 1) : f.io.generator(gen, f.W, f.H, margin, ss);
    const path = await saved(f, `${prefix}-${safeId(clip.id)}.png`, url);
    return path ? { ...none, path, still: true } : drop(f, clip, "picture");
  }
  if (!source) return null;
  if (source.kind === "comp") {
    const carrier = source.compId ? f.opts.nested?.[source.compId] : undefined;
    if (!carrier) {
      f.skipped.push(source.name || "композиция");
      return null;
    }
    return { ...none, path: carrier };
  }
  if (source.kind === "seq") return source.seq ? { ...none, seq: { dir: source.seq.dir, pattern: source.seq.pattern, start: source.seq.start, fps: source.seq.fps } } : drop(f, clip, "media");
  if (!source.mediaId) return drop(f, clip, "media");
  let path: string;
  try {
    const id = source.mediaId;
    if (!f.mediaPaths.has(id)) f.mediaPaths.set(id, f.io.mediaPath(id));
    path = await f.mediaPaths.get(id)!;
  } catch {
    return drop(f, clip, "media");
  }
  if (!path) return drop(f, clip, "media");
  const still = source.kind === "still";
  if (still && (await f.io.colorProfile(path))) {
    const redrawn = await saved(f, `srgb-${safeId(clip.id)}.png`, await f.io.srgbStill(source.mediaId));
    if (redrawn) path = redrawn;
  }
  return { ...none, path, still };
}

interface Timing {
  head: number;
  tail: number;
  lin_in: number;
  lin_out: number;
  in: number;
  out: number;
  at: number;
  speed: number;
  ramp: [number, number][];
  remap?: [number, number, number, number][];
  remap_fps?: number;
}

function timing(f: Flattening, clip: TimelineClip, kind: "video" | "audio", source: MediaSource | undefined): Timing {
  let head = 0;
  let tail = 0;
  let linIn = 0;
  let linOut = 0;
  if (kind === "video" && !clip.freeze) {
    for (const tr of f.tl.transitions) {
      if (tr.aId !== clip.id && tr.bId !== clip.id) continue;
      const d = effectiveLength(f.tl, tr);
      if (tr.type === "cross") {
        if (tr.bId === clip.id) (head = d / 2), (linIn = d);
        else tail = d / 2;
      } else if (tr.bId === clip.id) linIn = d / 2;
      else linOut = d / 2;
    }
  }
  const at = Math.max(0, clip.at - head);
  const base = { head, tail, lin_in: linIn, lin_out: linOut, at };
  if (clip.freeze) return { ...base, in: clip.in, out: clip.in + clipLength(clip), speed: 1, ramp: [] };
  const srcFps = source?.fps && source.fps > 0 ? source.fps : f.fps;
  const remap = kind === "video" ? remapSegments(clip, f.fps, srcFps) : undefined;
  if (remap) {
    const span = remapSpan(remap, srcFps);
    return { ...base, in: span.in, out: span.out, speed: clampSpeed(clip.speed) || 1, ramp: [], remap, remap_fps: srcFps };
  }
  const speed = clip.speed || 1;
  return { ...base, in: Math.max(0, clip.in - head * speed), out: clip.out + tail * speed, speed, ramp: rampPoints(clip) ?? [] };
}

/** Whether a video clip's sound is carried by a separate audio clip. */
export function carriedElsewhere(tl: Pick<Flattening["tl"], "tracks" | "clips">, clip: TimelineClip): boolean {
  return carriedIn(tl)(clip);
}

/** `carriedElsewhere` for many clips of one timeline: the clips that carry sound are gathered once. */
export function carriedIn(tl: Pick<Flattening["tl"], "tracks" | "clips">): (clip: TimelineClip) => boolean {
  const audio = new Set(tl.tracks.filter((t) => t.kind === "audio").map((t) => t.id));
  // Each key with the clips that carry it, so that a clip never counts as carrying itself.
  const carriers = new Map<string, Set<string>>();
  const add = (key: string, id: string) => {
    const ids = carriers.get(key);
    if (ids) ids.add(id);
    else carriers.set(key, new Set([id]));
  };
  for (const c of tl.clips) {
    if (c.replacesId) add(`r:${c.replacesId}`, c.id);
    if (!audio.has(c.trackId ?? "")) continue;
    if (c.sourceId) add(`s:${c.sourceId}`, c.id);
    if (c.linkId) add(`l:${c.linkId}`, c.id);
  }
  const other = (key: string, id: string) => {
    const ids = carriers.get(key);
    return !!ids && (ids.size > 1 || !ids.has(id));
  };
  return (clip) => other(`r:${clip.id}`, clip.id) || (!!clip.sourceId && other(`s:${clip.sourceId}`, clip.id)) || (!!clip.linkId && other(`l:${clip.linkId}`, clip.id));
}

/** Parameters of the clip's drawing effects that are keyed (paint and non-drawing effects aside). */
function effectParams(clip: TimelineClip): SampledParam[] {
  const drawing = new Set(numberedEffects(clip).filter(({ def }) => def?.draws && def.imageKind !== "atlas").map(({ fx }) => String(fx.id)));
  return paramsWhere(clip, (k) => {
    const m = /^fxc?:([^:]+):/.exec(k);
    return !!m && drawing.has(m[1]!);
  });
}

function paramsWhere(clip: TimelineClip, test: (key: string) => boolean): SampledParam[] {
  return Object.entries(clip.kf ?? {})
    .filter(([k, list]) => test(k) && (list?.length ?? 0) > 0)
    .map(([k]) => ({ value: (t: number) => paramValue(clip, k, t), step: paramDescriptor(clip, k)?.q }));
}

export const maskParams = (layer: TimelineClip): SampledParam[] => paramsWhere(layer, (k) => k.startsWith("mask:"));

/** Mask images per segment; `shift` turns segment times into the record's times. */
export async function maskSegments(f: Flattening, layer: TimelineClip, fileId: string, from: number, to: number, shift: (t: number) => number): Promise<MatteSeg[]> {
  const segs = timeSegments(maskParams(layer), f.fps, from, to);
  const out: MatteSeg[] = [];
  for (const [n, s] of segs.entries()) {
    const path = await saved(f, `mask-${safeId(fileId)}-${n}.png`, f.io.masks(clipAt(layer, s.mid), f.W, f.H));
    if (path) out.push({ from: shift(s.from), to: shift(s.to), path });
  }
  return out;
}

/** The mask image of a layer at a time, or null. */
export async function maskAt(f: Flattening, layer: TimelineClip, fileId: string, t: number): Promise<string | null> {
  if (featheredMasks(layer).length === 0) return null;
  return saved(f, `mask-${safeId(fileId)}.png`, f.io.masks(clipAt(layer, t), f.W, f.H));
}

function keyTracks(f: Flattening, clip: TimelineClip, from: number, to: number): { x: number; y: number; kf: KeyTrackRecord | null } {
  const tracks = clipKeyTracks(clip, f.fps, from, to);
  const anchored = f.placed.has(clip.id) ? undefined : bakeAnchorIntoPosition(clip, f.tl as unknown as AnimComp, tracks, from, to, f.fps);
  const all = anchored ? anchored.kf : tracks;
  const kf: KeyTrackRecord = {};
  // A parameter moved only by a modifier gets no track, though the sampler gives it one.
  for (const k of TRACK_KEYS) if (all?.[k]?.length && (paramKeys(clip, k) || (k === "scaleY" && paramKeys(clip, "scale")) || ((k === "x" || k === "y") && anchored))) kf[k] = all[k];
  if (f.opts.fix && kf.volume) {
    const level = clipLevel(f.tl, { ...clip, muted: false, volume: 1 });
    if (level !== 1) kf.volume = kf.volume.map(([t, v]) => [t, v * level]);
  }
  return { x: anchored?.x ?? clip.x ?? 0, y: anchored?.y ?? clip.y ?? 0, kf: Object.keys(kf).length ? kf : null };
}

async function effectSegments(f: Flattening, clip: TimelineClip, o: FxOptions, spanFrom: number, spanTo: number, imgs: FxImage[]): Promise<{ segs: FxSeg[]; spread: number }> {
  let segs: TimeSegment[] = timeSegments(effectParams(clip), f.fps, spanFrom, spanTo);
  if (segs.length === 0 && numberedEffects(clip).some(({ fx, def }) => def?.evolving?.(fx))) segs = evolvingSegments(spanFrom, clipLength(clip), spanTo, f.fps);
  const out: FxSeg[] = [];
  let spread = 0;
  for (const [k, s] of segs.entries()) {
    const state = clipAt(clip, s.mid);
    const so: FxOptions = { ...o, tag: `${o.tag}s${k}`, t: Math.max(0, s.mid - clip.at) };
    const own = await effectImages(state, so, `${clip.id}-s${k}`, { io: f.io, fps: f.fps, atlases: f.atlases, span: { from: spanFrom, to: spanTo, start: s.from, clip, stateAt: (t) => clipAt(clip, t) } });
    imgs.push(...own);
    out.push({ from: s.from - spanFrom, to: s.to - spanFrom, fx_pre: effectTexts(state, so, "color", own), fx: effectTexts(state, so, "rest", own) });
    spread = Math.max(spread, effectSpread(state, f.W, f.H));
  }
  return { segs: out, spread };
}

function muted(f: Flattening, clip: TimelineClip, kind: "video" | "audio", source: MediaSource | undefined, remapped: boolean): boolean {
  if (clip.muted || clip.freeze || clip.gen || remapped) return true;
  return kind === "video" && (!source?.hasAudio || carriedElsewhere(f.tl, clip));
}

function afxOf(clip: TimelineClip): string {
  const text = audioFxText(clip) ?? "";
  const length = clipLength(clip);
  return text && length > 0 && text.includes("atempo=") ? `${text},apad,atrim=0:${length.toFixed(4)}` : text;
}

/** Emits the clip (video from a video track, group or plate; audio from an audio track); passes over what cannot be shown. */
export async function emitClip(f: Flattening, clip: TimelineClip, kind: "video" | "audio", plate = false): Promise<void> {
  checkCancelled(f);
  if (kind === "video" && !plate && !clipShows(f.tl, clip)) return;
  if (kind === "audio" && clip.hidden) return;
  const type = genType(clip);
  if (type === "null" || type === "vgen" || type === "ctrl" || clip.vgen) return;
  const source = sourceOfClip(f, clip);
  if (!clip.gen && !source) return;
  const position = f.clips.length;
  const masks = kind === "video" && featheredMasks(clip).length > 0;
  const opacityKeyed = keyedWith(clip, (k) => k === "opacity");
  const imageFx = takesImage(clip, f.W, f.H);
  const titleOrShape = kind === "video" && (TITLES.has(type) || type === "shape");
  const plainTitle = titleOrShape && type !== "counter" && type !== "timecode" && !(type === "shape" && keyedWith(clip, (k) => k.startsWith("gen:")));
  const srcRoom = plainTitle && !masks && !opacityKeyed && !imageFx && !hasGpuDrawing(clip) ? generatorPad(clip, { w: f.W, h: f.H }) : 0;
  const ss = titleOrShape && !animatedGenerator(clip) ? supersampleOf(clip) : 1;
  const t = timing(f, clip, kind, source);
  const pic = await picture(f, clip, kind, source, srcRoom, ss, t.out - t.in);
  if (!pic) return;

  const spanFrom = Math.max(0, clip.at - t.head);
  const spanTo = clipEnd(clip) + t.tail;
  let matte: string | null = null;
  let fxPre = "";
  let fx = "";
  const imgs: FxImage[] = [];
  let fxSegs: FxSeg[] = [];
  let matteSegs: MatteSeg[] = [];
  let spread = 0;
  if (kind === "video") {
    if (masks) matte = await maskAt(f, clip, clip.id, clip.at);
    const smear = !matte && (source?.kind === "media" || source?.kind === "still");
    const o: FxOptions = { W: f.W, H: f.H, tag: `c${position}`, masked: !!matte, smear, ...(f.opts.fix ? { fix: true } : {}) };
    imgs.push(...(await effectImages(clip, o, clip.id, { io: f.io, fps: f.fps, atlases: f.atlases, span: { from: spanFrom, to: spanTo, start: spanFrom, clip, stateAt: (s) => clipAt(clip, s) } })));
    fxPre = effectTexts(clip, o, "color", imgs);
    fx = effectTexts(clip, o, "rest", imgs);
    const segs = await effectSegments(f, clip, o, spanFrom, spanTo, imgs);
    fxSegs = segs.segs;
    if (matte) matteSegs = await maskSegments(f, clip, clip.id, spanFrom, spanTo, (s) => s - spanFrom);
    spread = Math.max(effectSpread(clip, f.W, f.H), segs.spread);
    const m = matteSourceOf(f.tl, clip);
    if (m) f.mattes.push({ pos: position, srcId: m.clip.id, type: m.type });
    const smearRoom = smear || !!matte || imageFx;
    spread = smearRoom ? 0 : spread;
  }
  const kt = keyTracks(f, clip, spanFrom, spanTo);
  const scale = clip.scale || 1;
  const scaleY = typeof clip.scaleY === "number" && Math.abs(clip.scaleY - scale) > 1e-9 ? clip.scaleY : null;
  const remapped = !!t.remap;
  const record: ExportClip = {
    path: pic.path,
    kind,
    in: t.in,
    out: t.out,
    at: t.at,
    speed: t.speed,
    ramp: t.ramp,
    volume: clipLevel(f.tl, clip),
    muted: muted(f, clip, kind, source, remapped),
    fade_in: clip.fadeIn ?? 0,
    fade_out: clip.fadeOut ?? 0,
    lin_in: t.lin_in,
    lin_out: t.lin_out,
    x: kt.x,
    y: kt.y,
    scale,
    scale_y: scaleY,
    rot: clip.rot ?? 0,
    flip_h: clip.flipH === true,
    flip_v: clip.flipV === true,
    blend: encoderBlend(clip.blend),
    opacity: clip.opacity ?? 1,
    afx: afxOf(clip),
    fx_pre: fxPre,
    fx,
    room: (kt.kf?.opacity ? 0 : spread) + srcRoom,
    src_room: srcRoom,
    matte,
    imgs,
    freeze: clip.freeze === true,
    reverse: clip.reverse === true && !clip.freeze,
    fblend: clip.fblend === true && !clip.freeze && (clip.speed ?? 1) < 1 && !f.tl.fblendOff,
    gen: pic.gen,
    still: pic.still,
    seq: pic.seq,
    kf: kt.kf,
    fx_segs: fxSegs,
    matte_segs: matteSegs,
    trkmat: null,
    matte_only: kind === "video" && f.matteSources.has(clip.id),
  };
  if (remapped) (record.remap = t.remap!), (record.remap_fps = t.remap_fps!);
  if (clip.quality === "draft") record.draft = true;
  if (ss > 1) record.src_ss = ss;
  if (f.opts.keys) record.key = clip.id;
  f.clips.push(record);
  f.clipTrack.push(clip.trackId);
  if (kind === "video") f.pos.set(clip.id, position);
  tick(f);
}
