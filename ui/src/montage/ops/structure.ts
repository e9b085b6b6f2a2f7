// Tracks, composition markers, layer marks, the work area and adjustment
// layers.
import { uid } from "../../core/model/uid";
import { addMarker as addLayerMark } from "../params/markers";
import type { TimelineClip } from "../clip";
import { clipEnd, frameRound, sourceTime } from "../cliptime";
import { normalizeAdjust, normalizeTrack } from "../normalize";
import type { AdjustmentLayer, CompMarker, OpResult, TimelineTrack, WorkingTimeline } from "../types";
import { editText } from "../texts";
import { frameOf, trackOf, unchanged } from "./clips";
import { clipsIn } from "../idSet";

const content = (tl: WorkingTimeline) => tl.clips.reduce((m, c) => Math.max(m, clipEnd(c)), 0);

// ---- Tracks -----------------------------------------------------------------

/** "Видео {n}" / "Аудио {n}" after the last track of its kind. */
export function addTrack(tl: WorkingTimeline, kind: "video" | "audio"): OpResult {
  const n = tl.tracks.filter((t) => t.kind === kind).length + 1;
  const track = normalizeTrack({ id: uid(), kind, name: `${kind === "video" ? "Видео" : "Аудио"} ${n}` });
  const last = tl.tracks.map((t) => t.kind).lastIndexOf(kind);
  const at = last < 0 ? (kind === "video" ? 0 : tl.tracks.length) : last + 1;
  return { tl: { ...tl, tracks: [...tl.tracks.slice(0, at), track, ...tl.tracks.slice(at)] } };
}

/** Refused for the last track of its kind; its clips and the adjustment layers above it go with it. */
export function deleteTrack(tl: WorkingTimeline, id: string): OpResult {
  const track = trackOf(tl, id);
  if (!track || tl.tracks.filter((t) => t.kind === track.kind).length <= 1) return unchanged(tl);
  return {
    tl: { ...tl, tracks: tl.tracks.filter((t) => t !== track), clips: tl.clips.filter((c) => c.trackId !== id), adjust: tl.adjust.filter((a) => a.above !== id) },
  };
}

/** Moves a track before or after another of the same kind. */
export function moveTrack(tl: WorkingTimeline, id: string, targetId: string, after: boolean): OpResult {
  const track = trackOf(tl, id);
  const target = trackOf(tl, targetId);
  if (!track || !target || track === target || track.kind !== target.kind) return unchanged(tl);
  const rest = tl.tracks.filter((t) => t !== track);
  const at = rest.indexOf(target) + (after ? 1 : 0);
  return { tl: { ...tl, tracks: [...rest.slice(0, at), track, ...rest.slice(at)] } };
}

export function patchTrack(tl: WorkingTimeline, id: string, fields: Partial<Omit<TimelineTrack, "id" | "kind">>): OpResult {
  const track = trackOf(tl, id);
  if (!track) return unchanged(tl);
  const next = normalizeTrack({ ...track, ...fields });
  return { tl: { ...tl, tracks: tl.tracks.map((t) => (t === track ? next : t)) } };
}

// ---- Markers ----------------------------------------------------------------

const sortMarkers = (m: CompMarker[]) => [...m].sort((a, b) => a.t - b.t);

/** M: a layer mark on each selected unlocked clip under the playhead, else a composition marker there. */
export function addMarkerAtPlayhead(tl: WorkingTimeline, selection: readonly string[], playhead: number): OpResult {
  const hit = clipsIn(tl.clips, selection).filter((c) => !c.locked && !trackOf(tl, c.trackId)?.locked && playhead >= c.at && playhead < clipEnd(c));
  if (hit.length) {
    let changed = false;
    const clips = tl.clips.map((c) => {
      if (!hit.includes(c)) return c;
      const u = sourceTime(c, playhead);
      if ((c.marks ?? []).some((m) => Math.abs(m.u - u) <= 0.0001)) return c;
      changed = true;
      return { ...c, ...addLayerMark(c, u) } as TimelineClip;
    });
    return changed ? { tl: { ...tl, clips } } : unchanged(tl);
  }
  const t = frameRound(playhead, tl.fps);
  if (tl.markers.some((m) => Math.abs(m.t - t) <= 0.0001)) return unchanged(tl);
  return { tl: { ...tl, markers: sortMarkers([...tl.markers, { id: uid(), t, name: "", color: null }]) } };
}

export function patchCompMarker(tl: WorkingTimeline, id: string, fields: Partial<Omit<CompMarker, "id">>): OpResult {
  if (!tl.markers.some((m) => m.id === id)) return unchanged(tl);
  return { tl: { ...tl, markers: sortMarkers(tl.markers.map((m) => (m.id === id ? { ...m, ...fields, t: Math.max(0, fields.t ?? m.t) } : m))) } };
}

export function deleteCompMarker(tl: WorkingTimeline, id: string): OpResult {
  return tl.markers.some((m) => m.id === id) ? { tl: { ...tl, markers: tl.markers.filter((m) => m.id !== id) } } : unchanged(tl);
}

/** The nearest marker more than 0.0001 s after (or before) the playhead, or null. */
export function markerJump(tl: WorkingTimeline, playhead: number, forward: boolean): number | null {
  const times = tl.markers.map((m) => m.t).filter((t) => (forward ? t > playhead + 0.0001 : t < playhead - 0.0001));
  if (!times.length) return null;
  return forward ? Math.min(...times) : Math.max(...times);
}

// ---- Work area --------------------------------------------------------------

const withRange = (tl: WorkingTimeline, a: number, b: number): OpResult => {
  const f = frameOf(tl);
  const start = Math.max(0, frameRound(a, tl.fps));
  return { tl: { ...tl, range: { a: start, b: Math.max(start + f, frameRound(b, tl.fps)) } } };
};

/** Z: the span of the selected clips. */
export function workAreaFromSelection(tl: WorkingTimeline, selection: readonly string[]): OpResult {
  const clips = clipsIn(tl.clips, selection);
  if (!clips.length) return unchanged(tl);
  return withRange(tl, Math.min(...clips.map((c) => c.at)), Math.max(...clips.map(clipEnd)));
}

export const clearWorkArea = (tl: WorkingTimeline): OpResult => (tl.range ? { tl: { ...tl, range: null } } : unchanged(tl));

/** I: the start at the playhead, the end kept (or the content's end). */
export function workAreaIn(tl: WorkingTimeline, playhead: number): OpResult {
  const a = frameRound(playhead, tl.fps);
  return withRange(tl, a, tl.range ? tl.range.b : Math.max(a + frameOf(tl), content(tl)));
}

/** O: the end at the playhead, the start kept (or 0). */
export const workAreaOut = (tl: WorkingTimeline, playhead: number): OpResult => withRange(tl, tl.range?.a ?? 0, playhead);

// ---- Adjustment layers ------------------------------------------------------

const adjustOverlaps = (a: Pick<AdjustmentLayer, "at" | "out">, b: Pick<AdjustmentLayer, "at" | "out">) =>
  a.at < b.at + b.out - 0.0001 && b.at < a.at + a.out - 0.0001;

/** A four-second adjustment layer above a video track at the playhead. */
export function addAdjustmentLayer(tl: WorkingTimeline, trackId: string, playhead: number): OpResult & { id?: string } {
  const track = trackOf(tl, trackId);
  if (track?.kind !== "video") return unchanged(tl, editText("adjust_track"));
  const layer = normalizeAdjust({ id: uid(), above: trackId, at: frameRound(Math.max(0, playhead), tl.fps), out: 4 });
  if (tl.adjust.some((a) => a.above === trackId && adjustOverlaps(a, layer))) return unchanged(tl, editText("adjust_taken"));
  return { tl: { ...tl, adjust: [...tl.adjust, layer] }, id: layer.id };
}

/** Splits an adjustment layer strictly inside; the second part has new ids for itself and its effects. */
export function splitAdjustmentLayer(tl: WorkingTimeline, id: string, t: number): OpResult {
  const layer = tl.adjust.find((a) => a.id === id);
  if (!layer || !(t > layer.at + 0.0001 && t < layer.at + layer.out - 0.0001)) return unchanged(tl);
  const left = { ...layer, out: t - layer.at };
  const right = { ...layer, id: uid(), at: t, out: layer.at + layer.out - t, effects: layer.effects.map((e) => ({ ...e, id: uid() })) };
  return { tl: { ...tl, adjust: tl.adjust.flatMap((a) => (a === layer ? [left, right] : [a])) } };
}



/** Dragging the work-area bar (both edges) or one edge, within [0, max(content end, its end)], at least a frame long. */
export function dragWorkArea(tl: WorkingTimeline, part: "bar" | "a" | "b", a: number, b: number): OpResult {
  if (!tl.range) return unchanged(tl);
  const f = frameOf(tl);
  const max = Math.max(content(tl), tl.range.b);
  let na = frameRound(a, tl.fps);
  let nb = frameRound(b, tl.fps);
  if (part === "bar") {
    const len = tl.range.b - tl.range.a;
    na = Math.min(Math.max(0, na), Math.max(0, max - len));
    nb = na + len;
  } else if (part === "a") {
    na = Math.min(Math.max(0, na), tl.range.b - f);
    nb = tl.range.b;
  } else {
    nb = Math.max(Math.min(max, nb), tl.range.a + f);
    na = tl.range.a;
  }
  return { tl: { ...tl, range: { a: na, b: nb } } };
}
