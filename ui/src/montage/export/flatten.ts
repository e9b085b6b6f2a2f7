// A composition flattened into the clip list and adjustment spans the native
// export renders: the walk over visible video tracks (plates, clips, groups,
// track records, adjustment layers), then audible audio tracks, then mattes.
import { matteSourceOf, type MatteType } from "../effects";
import { clipEnd, clipShows, effectiveLength, trackPlays, trackShows, type AdjustmentLayer, type LayerGroup, type TimelineClip, type TimelineTrack, type WorkingTimeline } from "..";
import { compRate, type Composition as AnimComp } from "../composition";
import { animatedGenerator, emitClip, maskAt, maskSegments } from "./emit";
import { effectImages, effectTexts, numberedEffects, type FxOptions } from "./effects";
import type { BuildOptions, Flattening } from "./flattening";
import { nativeExportIo } from "./io";
import { prepareForExport } from "./prepare";
import type { DroppedClip, ExportAdjust, ExportClip } from "./records";

export type { BuildOptions };

export interface BuildResult {
  clips: ExportClip[];
  adjust: ExportAdjust[];
  skipped: string[];
  dropped: DroppedClip[];
  doc?: WorkingTimeline;
}

const LUMA = "format=gbrap,premultiply=inplace=1,colorchannelmixer=" + Array(3).fill("0.2126:0.7152:0.0722:0").join(":") + ",extractplanes=r";

export const MATTE_FILTERS: Readonly<Record<MatteType, string>> = {
  alpha: "format=rgba,alphaextract",
  alphaInv: "format=rgba,alphaextract,negate",
  luma: LUMA,
  lumaInv: `${LUMA},negate`,
};

const rateOf = (tl: Pick<WorkingTimeline, "fps">) => (tl.fps > 0 ? tl.fps : 25);
const videoTracks = (tl: WorkingTimeline) => tl.tracks.filter((t) => t.kind === "video" && trackShows(tl.tracks, t));
const audioTracks = (tl: WorkingTimeline) => tl.tracks.filter((t) => t.kind === "audio" && trackPlays(tl.tracks, t));
const byStart = (a: TimelineClip, b: TimelineClip) => a.at - b.at;
const skippedGen = (c: TimelineClip) => c.gen?.type === "null" || c.gen?.type === "vgen" || c.gen?.type === "ctrl" || !!c.vgen;

/** Progress units of a flattening: one per clip the walk emits, an animated title or shape one per frame. */
export function prepUnits(tl: WorkingTimeline): number {
  const fps = rateOf(tl);
  const shown = new Set([...videoTracks(tl), ...audioTracks(tl)].map((t) => t.id));
  let units = 0;
  for (const c of tl.clips) {
    if (!shown.has(c.trackId ?? "") || c.hidden || skippedGen(c)) continue;
    units += animatedGenerator(c) ? Math.max(1, Math.ceil(c.out * fps) + 1) : 1;
  }
  return units;
}

/** The flattening's share of a bar that also shows the encoding of `weight`. */
export const prepShare = (units: number, weight: number): number => units / (units + Math.max(1, Math.round(weight)));

/** A group or adjustment layer as a clip record, its keys on the timeline clock. */
const layerClip = (l: Pick<LayerGroup, "id" | "effects" | "masks" | "kf" | "kfMod">, at: number, length: number): TimelineClip => ({
  id: l.id,
  at,
  in: at,
  out: at + length,
  effects: l.effects ?? [],
  masks: l.masks ?? [],
  ...(l.kf ? { kf: l.kf } : {}),
  ...(l.kfMod ? { kfMod: l.kfMod } : {}),
});

async function spanOf(f: Flattening, layer: TimelineClip, o: FxOptions, fileId: string, at: number, end: number, maskId: string): Promise<Omit<ExportAdjust, "after" | "only" | "before"> | null> {
  const imgs = await effectImages(layer, o, fileId, { io: f.io, fps: f.fps, atlases: f.atlases });
  const fx = effectTexts(layer, o, "all", imgs);
  if (!fx) return null;
  const matte = await maskAt(f, layer, fileId, at);
  const segs = matte ? await maskSegments(f, layer, maskId, at, end, (t) => t) : [];
  if (segs.length) segs[0] = { ...segs[0]!, from: 0 };
  return { at, dur: Math.max(0, end - at), fx, matte, matte_segs: segs, imgs };
}

async function emitGroup(f: Flattening, group: LayerGroup): Promise<void> {
  const members = f.tl.clips.filter((c) => c.groupId === group.id && clipShows(f.tl, c)).sort((a, b) => (b.z ?? 0) - (a.z ?? 0));
  const p = f.clips.length;
  for (const c of members) await emitClip(f, c, "video");
  const drawn = members.map((c) => f.pos.get(c.id)).filter((i): i is number => i !== undefined && i >= p && !f.clips[i]!.matte_only);
  if (drawn.length === 0) return;
  const at = Math.min(...members.map((c) => c.at));
  const end = Math.max(...members.map(clipEnd));
  const o: FxOptions = { W: f.W, H: f.H, tag: `g${f.spans.length}`, masked: true };
  const span = await spanOf(f, layerClip(group, 0, end), o, group.id, at, end, `grp-${group.id}`);
  if (span) f.spans.push({ ...span, after: f.clips.length, only: drawn, before: p });
}

const overlaps = (l: AdjustmentLayer, c: TimelineClip) => c.at < l.at + l.out - 0.0001 && l.at < clipEnd(c) - 0.0001;

async function emitAdjustment(f: Flattening, layer: AdjustmentLayer, tracks: readonly TimelineTrack[]): Promise<void> {
  if (numberedEffects(layer).length === 0) return;
  let affected: string | null = null;
  if (layer.scope === "one") {
    const from = tracks.findIndex((t) => t.id === layer.above);
    for (let i = from; i >= 0 && !affected; i--) if (f.tl.clips.some((c) => c.trackId === tracks[i]!.id && overlaps(layer, c))) affected = tracks[i]!.id;
    if (!affected || !(f.records.get(affected)?.drawn.length ?? 0)) return;
  }
  const o: FxOptions = { W: f.W, H: f.H, tag: `a${f.spans.length}`, masked: layer.scope === "one", ...(f.opts.fix ? { fix: true } : {}) };
  const span = await spanOf(f, layerClip(layer, layer.at, layer.out), o, layer.id, layer.at, layer.at + layer.out, `adj-${layer.id}`);
  if (!span) return;
  const rec = affected ? f.records.get(affected)! : f.records.get(layer.above);
  f.spans.push({ ...span, after: f.clips.length, only: affected ? [...rec!.drawn] : [], before: rec?.first ?? f.clips.length });
}

function whitePlates(f: Flattening, track: TimelineTrack): TimelineClip[] {
  return f.tl.transitions
    .filter((tr) => tr.trackId === track.id && tr.type === "white")
    .flatMap((tr) => {
      const b = f.tl.clips.find((c) => c.id === tr.bId);
      const d = effectiveLength(f.tl, tr);
      if (!b || !(d > 0)) return [];
      return [{ id: `plate-${tr.id}`, at: b.at - d / 2, in: 0, out: d, speed: 1, muted: true, trackId: track.id, gen: { type: "solid", color: "#FFFFFF" } } as TimelineClip];
    });
}

async function walkVideoTrack(f: Flattening, track: TimelineTrack, tracks: readonly TimelineTrack[], groupsDone: Set<string>): Promise<void> {
  const first = f.clips.length;
  for (const plate of whitePlates(f, track)) await emitClip(f, plate, "video", true);
  const groups = new Map((f.tl.groups ?? []).filter((g) => numberedEffects(g).length > 0).map((g) => [g.id, g]));
  for (const clip of f.tl.clips.filter((c) => c.trackId === track.id).sort(byStart)) {
    const group = clip.groupId ? groups.get(clip.groupId) : undefined;
    if (!group) await emitClip(f, clip, "video");
    else if (!groupsDone.has(group.id)) {
      groupsDone.add(group.id);
      await emitGroup(f, group);
    }
  }
  const drawn: number[] = [];
  for (let i = first; i < f.clips.length; i++) if (f.clipTrack[i] === track.id && !f.clips[i]!.matte_only) drawn.push(i);
  f.records.set(track.id, { first, drawn });
  for (const layer of f.tl.adjust.filter((a) => a.above === track.id).sort((a, b) => a.at - b.at)) await emitAdjustment(f, layer, tracks);
}

function applyMattes(f: Flattening): void {
  for (const req of f.mattes) {
    const src = f.pos.get(req.srcId);
    if (src === undefined || !f.clips[src]!.matte_only) continue;
    f.clips[req.pos]!.trkmat = { src, filter: MATTE_FILTERS[req.type] };
  }
}

function matteSources(tl: WorkingTimeline): Set<string> {
  const out = new Set<string>();
  for (const c of tl.clips) {
    if (!c.trkMat) continue;
    const m = matteSourceOf(tl, c);
    if (m) out.add(m.clip.id);
  }
  return out;
}

function placedIds(before: WorkingTimeline, after: WorkingTimeline): Set<string> {
  const orig = new Map(before.clips.map((c) => [c.id, c]));
  return new Set(after.clips.filter((c) => c.id.includes("~mb") || !!orig.get(c.id)?.parentId).map((c) => c.id));
}

/** The composition flattened into the native export's lists. */
export async function buildExport(comp: WorkingTimeline, opts: BuildOptions = {}): Promise<BuildResult> {
  const tl = prepareForExport(comp, { mblurEngine: opts.mblurEngine === true });
  const f: Flattening = {
    tl,
    W: tl.w,
    H: tl.h,
    fps: compRate(tl as unknown as AnimComp),
    opts,
    io: opts.io ?? nativeExportIo,
    clips: [],
    clipTrack: [],
    pos: new Map(),
    mattes: [],
    spans: [],
    records: new Map(),
    skipped: [],
    dropped: [],
    matteSources: matteSources(tl),
    placed: placedIds(comp, tl),
    atlases: new Map(),
    mediaPaths: new Map(),
    progress: { done: 0, total: prepUnits(tl), last: -1 },
  };
  const tracks = videoTracks(tl);
  const groupsDone = new Set<string>();
  for (const track of tracks) await walkVideoTrack(f, track, tracks, groupsDone);
  for (const track of audioTracks(tl)) for (const clip of tl.clips.filter((c) => c.trackId === track.id).sort(byStart)) await emitClip(f, clip, "audio");
  applyMattes(f);
  const out: BuildResult = { clips: f.clips, adjust: f.spans, skipped: f.skipped, dropped: f.dropped };
  if (opts.keys) out.doc = tl;
  return out;
}

