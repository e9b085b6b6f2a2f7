// Splitting, trimming, overwriting and adding material: the clip edits the
// others are built from. Each answers a new working timeline.
import { uid } from "../../core/model/uid";
import type { TimelineClip } from "../clip";
import { clampSpeed, clipEnd, frameRound, sourceTime } from "../cliptime";
import { normalizeClip, normalizeTrack } from "../normalize";
import { fitNewScale } from "../project";
import type { MediaSource, OpResult, TimelineTrack, WorkingTimeline } from "../types";
import { EPS } from "../types";
import { editText } from "../texts";

export const frameOf = (tl: Pick<WorkingTimeline, "fps">): number => 1 / (tl.fps > 0 ? tl.fps : 25);
export const trackOf = (tl: WorkingTimeline, id: string | undefined): TimelineTrack | undefined => tl.tracks.find((t) => t.id === id);
export const sourceOf = (tl: WorkingTimeline, clip: TimelineClip): MediaSource | undefined => tl.sources.find((s) => s.id === clip.sourceId);
export const unchanged = (tl: WorkingTimeline, toast?: string): OpResult => (toast ? { tl, toast } : { tl });

/** The ids with every clip sharing a link with one of them. */
export function expandLinks(tl: WorkingTimeline, ids: readonly string[]): Set<string> {
  const out = new Set(ids);
  const links = new Set(tl.clips.filter((c) => out.has(c.id) && c.linkId).map((c) => c.linkId));
  for (const c of tl.clips) if (c.linkId && links.has(c.linkId)) out.add(c.id);
  return out;
}

/** Splits at t strictly inside; answers [left, right] or null. The right part takes `newId`. */
export function splitClip(clip: TimelineClip, t: number, newId: string = uid()): [TimelineClip, TimelineClip] | null {
  const end = clipEnd(clip);
  if (!(t > clip.at + EPS && t < end - EPS)) return null;
  if (clip.freeze) {
    return [
      { ...clip, hold: t - clip.at, fadeOut: 0 },
      { ...clip, id: newId, at: t, hold: end - t, fadeIn: 0, z: clip.z ?? null },
    ];
  }
  const u = sourceTime(clip, t);
  if (clip.gen) {
    const s = clampSpeed(clip.speed);
    return [
      { ...clip, out: (t - clip.at) * s, fadeOut: 0 },
      { ...clip, id: newId, at: t, in: 0, out: (end - t) * s, fadeIn: 0 },
    ];
  }
  if (clip.reverse) return [{ ...clip, in: u, fadeOut: 0 }, { ...clip, id: newId, at: t, out: u, fadeIn: 0 }];
  return [{ ...clip, out: u, fadeOut: 0 }, { ...clip, id: newId, at: t, in: u, fadeIn: 0 }];
}

/** Splits the clips at t (nothing when t is not strictly inside); pieces of one link share a new link id. */
export function splitClips(tl: WorkingTimeline, ids: readonly string[], t: number): OpResult {
  const want = new Set(ids);
  const newLinks = new Map<string, string>();
  let changed = false;
  const clips: TimelineClip[] = [];
  for (const c of tl.clips) {
    const parts = want.has(c.id) && !trackOf(tl, c.trackId)?.locked ? splitClip(c, t) : null;
    if (!parts) {
      clips.push(c);
      continue;
    }
    changed = true;
    const right = parts[1];
    if (c.linkId) {
      if (!newLinks.has(c.linkId)) newLinks.set(c.linkId, uid());
      right.linkId = newLinks.get(c.linkId)!;
    }
    clips.push(parts[0], right);
  }
  return changed ? { tl: { ...tl, clips } } : unchanged(tl);
}

/** Ctrl+B: the selected clips, or every clip on unlocked tracks under the playhead when nothing is selected. */
export function splitAtPlayhead(tl: WorkingTimeline, selection: readonly string[], playhead: number): OpResult {
  const t = frameRound(playhead, tl.fps);
  const pool = selection.length ? tl.clips.filter((c) => expandLinks(tl, selection).has(c.id)) : tl.clips.filter((c) => !trackOf(tl, c.trackId)?.locked);
  const hit = pool.filter((c) => t > c.at + EPS && t < clipEnd(c) - EPS);
  if (!hit.length) return unchanged(tl, editText("split_none"));
  return splitClips(tl, hit.map((c) => c.id), t);
}

/** The clip with one edge moved to r; it never becomes shorter than one frame. */
export function trimClip(tl: WorkingTimeline, clip: TimelineClip, edge: "left" | "right", r: number): TimelineClip {
  const f = frameOf(tl);
  const end = clipEnd(clip);
  const s = clampSpeed(clip.speed);
  if (clip.gen) {
    if (edge === "left") {
      const at = Math.min(end - f, Math.max(0, r));
      return { ...clip, at, in: 0, out: (end - at) * s };
    }
    return { ...clip, in: 0, out: Math.max(f, r - clip.at) * s };
  }
  if (clip.freeze) {
    if (edge === "left") {
      const at = Math.min(end - f, Math.max(0, r));
      return { ...clip, at, hold: end - at };
    }
    return { ...clip, hold: Math.max(f, r - clip.at) };
  }
  const duration = sourceOf(tl, clip)?.duration ?? 0;
  const maxSrc = duration > 0 ? duration : Infinity;
  if (!clip.reverse) {
    if (edge === "left") {
      // The earliest start is where the source begins.
      const at = Math.min(end - f, Math.max(0, r, clip.at - clip.in / s));
      return { ...clip, at, in: Math.max(0, sourceTime(clip, at)) };
    }
    const out = Math.min(maxSrc, Math.max(clip.in + f * s, sourceTime(clip, r)));
    return { ...clip, out };
  }
  // Reversed: the left edge shows `out`, the right edge `in`.
  if (edge === "left") {
    const at = Math.min(end - f, Math.max(0, r, clip.at - (maxSrc - clip.out) / s));
    return { ...clip, at, out: Math.min(maxSrc, sourceTime(clip, at)) };
  }
  const inn = Math.max(0, Math.min(clip.out - f * s, sourceTime(clip, r)));
  return { ...clip, in: inn };
}

export function trimClipEdge(tl: WorkingTimeline, id: string, edge: "left" | "right", t: number): OpResult {
  const clip = tl.clips.find((c) => c.id === id);
  if (!clip || trackOf(tl, clip.trackId)?.locked) return unchanged(tl);
  const next = trimClip(tl, clip, edge, t);
  return { tl: { ...tl, clips: tl.clips.map((c) => (c === clip ? next : c)) } };
}

/** Ctrl+[ / Ctrl+]: the selected clips under the playhead get that edge (the end one frame after). */
export function trimAtPlayhead(tl: WorkingTimeline, selection: readonly string[], playhead: number, edge: "left" | "right"): OpResult {
  const t = frameRound(playhead, tl.fps);
  const ids = expandLinks(tl, selection);
  const hit = tl.clips.filter((c) => ids.has(c.id) && t > c.at + EPS && t < clipEnd(c) - EPS && !trackOf(tl, c.trackId)?.locked);
  if (!hit.length) return unchanged(tl, editText("trim_playhead_none"));
  const r = edge === "left" ? t : t + frameOf(tl);
  const done = new Map(hit.map((c) => [c.id, trimClip(tl, c, edge, r)]));
  return { tl: { ...tl, clips: tl.clips.map((c) => done.get(c.id) ?? c) } };
}

/** The placed clips take their span on their tracks: what lies inside goes, what sticks out is cut. */
export function overwrite(tl: WorkingTimeline, placedIds: ReadonlySet<string>): WorkingTimeline {
  const placed = tl.clips.filter((c) => placedIds.has(c.id));
  let clips = tl.clips;
  const cutLinks = new Map<string, string>();
  for (const p of placed) {
    const a = p.at;
    const b = clipEnd(p);
    const next: TimelineClip[] = [];
    for (const c of clips) {
      if (placedIds.has(c.id) || c.trackId !== p.trackId) {
        next.push(c);
        continue;
      }
      const ca = c.at;
      const cb = clipEnd(c);
      if (!(ca < b - EPS && a < cb - EPS)) next.push(c);
      else if (ca >= a - EPS && cb <= b + EPS) continue;
      else if (ca < a && cb > b) {
        const first = splitClip(c, a);
        const second = first && splitClip(first[1], b, uid());
        if (!first || !second) next.push(c);
        else {
          const tail = second[1];
          if (c.linkId) {
            if (!cutLinks.has(c.linkId)) cutLinks.set(c.linkId, uid());
            tail.linkId = cutLinks.get(c.linkId)!;
          }
          next.push({ ...first[0], fadeOut: 0 }, { ...tail, fadeIn: 0 });
        }
      } else if (ca < a) next.push({ ...trimClip(tl, c, "right", a), fadeOut: 0 });
      else next.push({ ...trimClip(tl, c, "left", b), fadeIn: 0 });
    }
    clips = next;
  }
  return { ...tl, clips };
}

/** Appends tracks of a kind until it has `count`. */
export function ensureTracks(tl: WorkingTimeline, kind: "video" | "audio", count: number): WorkingTimeline {
  let tracks = tl.tracks;
  while (tracks.filter((t) => t.kind === kind).length < count) {
    const n = tracks.filter((t) => t.kind === kind).length + 1;
    const track = normalizeTrack({ id: uid(), kind, name: `${kind === "video" ? "Видео" : "Аудио"} ${n}` });
    const last = tracks.map((t) => t.kind).lastIndexOf(kind);
    const at = last < 0 ? (kind === "video" ? 0 : tracks.length) : last + 1;
    tracks = [...tracks.slice(0, at), track, ...tracks.slice(at)];
  }
  return tracks === tl.tracks ? tl : { ...tl, tracks };
}

export interface AddOptions {
  /** Limits in/out within the source. */
  range?: { in: number; out: number };
}

/** A source placed at `at` on a track: picture with its linked sound, or sound alone; then it overwrites. */
export function addMaterial(tl: WorkingTimeline, sourceId: string, trackId: string, at: number, options: AddOptions = {}): OpResult & { ids: string[] } {
  const source = tl.sources.find((s) => s.id === sourceId);
  const track = trackOf(tl, trackId);
  if (!source || !track || track.locked) return { tl, ids: [] };
  const length = source.still || source.kind === "still" ? 5 : source.duration;
  const inn = Math.min(length, Math.max(0, options.range?.in ?? 0));
  const out = Math.min(length, Math.max(inn, options.range?.out ?? length));
  const start = frameRound(Math.max(0, at), tl.fps);
  const base = { sourceId, in: inn, out, at: start };
  let next = tl;
  const made: TimelineClip[] = [];
  if (track.kind === "video" && source.hasVideo) {
    const linkId = source.hasAudio ? uid() : null;
    made.push(normalizeClip({ ...base, id: uid(), trackId, linkId, ...fitNewScale(tl, source.w, source.h) }));
    if (source.hasAudio) {
      const index = tl.tracks.filter((t) => t.kind === "video").findIndex((t) => t.id === trackId);
      next = ensureTracks(next, "audio", index + 1);
      const audio = next.tracks.filter((t) => t.kind === "audio")[index]!;
      made.push(normalizeClip({ ...base, id: uid(), trackId: audio.id, linkId }));
    }
  } else if (track.kind === "audio" && source.hasAudio && !source.hasVideo) {
    made.push(normalizeClip({ ...base, id: uid(), trackId }));
  }
  if (!made.length) return { tl, ids: [] };
  const ids = made.map((c) => c.id);
  next = overwrite({ ...next, clips: [...next.clips, ...made] }, new Set(ids));
  return { tl: next, ids };
}

