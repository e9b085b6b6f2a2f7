// The frame description: what a composition shows at a time, as ordered
// layers (back to front) with their flags and extras, for the frame planner
// of the media engine and the viewer.
import type { AdjustmentLayer, Composition, MediaSource, TimelineClip, TimelineTrack, Transition } from "../types";
import { fadeFactor } from "../cliptime";
import { shownAt } from "../ops/transitions";
import { clipAt } from "../params/clipparams";
import { motionBlurOf } from "../params/keytracks";
import { matteSourceOf, type MatteType } from "./mattes";

export const LAYER_FLAGS = { HIDDEN: 1, FLIP_H: 2, FLIP_V: 4, ADJUST: 8, CONTAINER: 16, WARM: 32, MATTE_SRC: 64, ISOLATE: 128, LOCKED: 256 } as const;

export type LayerKind = "media" | "still" | "seq" | "comp" | "gen" | "adjust" | "group" | "plate";

export interface LayerExtra {
  track?: string;
  scope?: "one" | "all";
  above?: string;
  target?: string | null;
  mb?: number;
  matte?: boolean;
  matteType?: MatteType;
  alpha?: number;
}

export interface FrameLayer {
  id: string;
  kind: LayerKind;
  parent: number;
  flags: number;
  extra: LayerExtra;
}

export interface FrameRef {
  clip: TimelineClip | null;
  source: MediaSource | null;
  adj: AdjustmentLayer | null;
  mb: { rerender: boolean; clips: TimelineClip[]; times: number[]; jitter: number } | null;
}

export interface FrameDesc {
  area: "montage";
  w: number;
  h: number;
  t: number;
  bg: string;
  layers: FrameLayer[];
  refs?: FrameRef[];
}

export interface FrameDescOptions {
  refs?: boolean;
  mblur?: boolean;
  mbOpts?: { samples?: number; jitter?: number };
}

type Comp = Composition & { sources?: MediaSource[] };

const WHITE_PLATE: TimelineClip = { id: "", at: 0, in: 0, out: 0, gen: { type: "solid", color: "#ffffff" } };

function kindOf(clip: TimelineClip, source: MediaSource | null): LayerKind {
  if (clip.adjust) return "adjust";
  if (clip.gen) return "gen";
  return source?.kind ?? "media";
}

interface Placed {
  clip: TimelineClip;
  alpha: number;
  t: number;
  plate?: true;
}

/** What each shown video track has at t, bottom track first; each list back to front. */
function trackLayers(comp: Comp, t: number): { track: TimelineTrack; shown: Placed[] }[] {
  const byTrack = new Map<string, TimelineClip[]>();
  for (const c of comp.clips) {
    const list = byTrack.get(c.trackId ?? "");
    if (list) list.push(c);
    else byTrack.set(c.trackId ?? "", [c]);
  }
  const trByTrack = new Map<string, Transition[]>();
  for (const tr of comp.transitions) trByTrack.set(tr.trackId, [...(trByTrack.get(tr.trackId) ?? []), tr]);
  // Solo rules of the tracks and clips, read once for the frame.
  const trackSolo = comp.tracks.some((k) => k.kind === "video" && !k.hidden && k.solo);
  const shows = (k: TimelineTrack) => k.kind === "video" && !k.hidden && (!trackSolo || k.solo);
  const shownIds = new Set(comp.tracks.filter(shows).map((k) => k.id));
  const anySolo = comp.clips.some((c) => c.solo && !c.hidden && shownIds.has(c.trackId ?? ""));
  const out: { track: TimelineTrack; shown: Placed[] }[] = [];
  for (const track of comp.tracks) {
    if (!shownIds.has(track.id)) continue;
    const clips = (byTrack.get(track.id) ?? []).filter((c) => !c.hidden && (!anySolo || c.solo));
    if (!clips.length) continue;
    const narrowed = { ...comp, sources: comp.sources ?? [], bins: [], clips, transitions: trByTrack.get(track.id) ?? [] };
    const { layers, white } = shownAt(narrowed, track.id, t);
    const shown: Placed[] = [...layers];
    if (white) shown.unshift({ clip: { ...WHITE_PLATE, id: `plate:${track.id}`, trackId: track.id }, alpha: 1, t, plate: true });
    out.push({ track, shown });
  }
  return out;
}

/** A clip record from fields some of which may be missing. */
function defined(fields: Record<string, unknown>): TimelineClip {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(fields)) if (v !== undefined) out[k] = v;
  return out as unknown as TimelineClip;
}

const adjustOn = (a: AdjustmentLayer, t: number): boolean => t >= a.at && t < a.at + Math.max(0.04, a.out - a.in);

/** The frame description of a composition at time t. */
export function frameDescAt(comp: Comp, t: number, options: FrameDescOptions = {}): FrameDesc {
  const layers: FrameLayer[] = [];
  const refs: FrameRef[] = [];
  const sources = new Map((comp.sources ?? []).map((s) => [s.id, s]));
  const groups = new Map((comp.groups ?? []).map((g) => [g.id, g]));
  const groupIndex = new Map<string, number>();
  const matteSources = new Set<string>();
  for (const c of comp.clips) {
    if (!c.trkMat) continue;
    const m = matteSourceOf(comp, c);
    if (m) matteSources.add(m.clip.id);
  }
  const tracks = trackLayers(comp, t);
  const lockedTracks = new Set(comp.tracks.filter((k) => k.locked).map((k) => k.id));
  const push = (layer: FrameLayer, ref: FrameRef) => {
    layers.push(layer);
    refs.push(ref);
    return layers.length - 1;
  };
  const withPicture = new Set(tracks.map((x) => x.track.id));
  const videoTracks = comp.tracks.filter((k) => k.kind === "video");

  const addAdjustments = (trackId: string) => {
    for (const a of comp.adjust) {
      if (a.above !== trackId || !adjustOn(a, t)) continue;
      // Scope one: the nearest track at or below with picture at t.
      const at = videoTracks.findIndex((k) => k.id === trackId);
      const target = a.scope === "one" ? (videoTracks.slice(0, at + 1).reverse().find((k) => withPicture.has(k.id))?.id ?? null) : null;
      const clip = defined({ id: a.id, at: a.at, in: a.in, out: a.out, effects: a.effects, masks: a.masks, kf: a.kf, kfMod: a.kfMod, trackId, adjust: true as const });
      push(
        { id: a.id, kind: "adjust", parent: -1, flags: LAYER_FLAGS.ADJUST, extra: { scope: a.scope, above: trackId, target, track: trackId } },
        { clip: options.refs ? clipAt(clip, t) : clip, source: null, adj: a, mb: null },
      );
    }
  };

  // Tracks are walked bottom up once; adjustment layers above tracks without picture come in between.
  let cursor = 0;
  const upTo = (trackId: string | null) => {
    while (cursor < videoTracks.length) {
      const k = videoTracks[cursor]!;
      if (k.id === trackId) return;
      addAdjustments(k.id);
      cursor++;
    }
  };
  for (const { track, shown } of tracks) {
    upTo(track.id);
    for (const p of shown) {
      const c = p.clip;
      let parent = -1;
      const g = c.groupId ? groups.get(c.groupId) : undefined;
      if (g) {
        let gi = groupIndex.get(g.id);
        if (gi === undefined) {
          const owner = defined({ id: g.id, at: 0, in: 0, out: 0, x: g.x, y: g.y, scale: g.scale, scaleY: g.scaleY, rot: g.rot, effects: g.effects, masks: g.masks, kf: g.kf, kfMod: g.kfMod });
          gi = push({ id: g.id, kind: "group", parent: -1, flags: LAYER_FLAGS.CONTAINER, extra: { track: track.id } }, { clip: options.refs ? clipAt(owner, t) : owner, source: null, adj: null, mb: null });
          groupIndex.set(g.id, gi);
        }
        parent = gi;
      }
      const source = c.sourceId ? (sources.get(c.sourceId) ?? null) : null;
      let flags = 0;
      if (c.flipH) flags |= LAYER_FLAGS.FLIP_H;
      if (c.flipV) flags |= LAYER_FLAGS.FLIP_V;
      if (c.adjust) flags |= LAYER_FLAGS.ADJUST;
      if (c.locked || lockedTracks.has(track.id)) flags |= LAYER_FLAGS.LOCKED;
      if (matteSources.has(c.id)) flags |= LAYER_FLAGS.MATTE_SRC | LAYER_FLAGS.HIDDEN;
      const extra: LayerExtra = { track: track.id };
      const alpha = p.alpha * (p.plate ? 1 : fadeFactor(c, p.t));
      if (alpha < 1) extra.alpha = alpha;
      if (c.adjust) Object.assign(extra, { scope: "all", above: track.id, target: null });
      const matte = c.trkMat ? matteSourceOf(comp, c) : null;
      if (matte) Object.assign(extra, { matte: true, matteType: matte.type });
      let mb: FrameRef["mb"] = null;
      if (options.mblur && !p.plate) {
        const blur = motionBlurOf(comp, c, p.t, options.mbOpts?.samples);
        if (blur) mb = { rerender: true, clips: blur.clips, times: blur.times, jitter: options.mbOpts?.jitter ?? 0 };
      }
      const evaluated = options.refs ? clipAt(c, p.t) : c;
      push({ id: c.id, kind: p.plate ? "plate" : kindOf(c, source), parent, flags, extra }, { clip: evaluated, source, adj: null, mb });
    }
    addAdjustments(track.id);
    cursor++;
  }
  upTo(null);
  const desc: FrameDesc = { area: "montage", w: comp.w, h: comp.h, t, bg: comp.bg ?? "#000", layers };
  if (options.refs) desc.refs = refs;
  return desc;
}

