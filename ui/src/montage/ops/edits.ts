// Three-point style edits (insert, overwrite, replace), trim previous, and
// the trim tool's ripple and roll.
import type { TimelineClip } from "../clip";
import { clipEnd, frameRound } from "../cliptime";
import type { MediaSource, OpResult, WorkingTimeline } from "../types";
import { EPS } from "../types";
import { editText } from "../texts";
import { addMaterial, expandLinks, splitClips, trackOf, trimClip, unchanged } from "./clips";
import { clipsIn } from "../idSet";

const kindOf = (src: MediaSource): "video" | "audio" => (src.hasVideo ? "video" : "audio");
const inside = (c: TimelineClip, t: number) => t > c.at + EPS && t < clipEnd(c) - EPS;

/** The selected clip's track when it fits the source and is unlocked, else the first unlocked track of that kind. */
export function editTarget(tl: WorkingTimeline, src: MediaSource, selection: readonly string[]): string | null {
  const kind = kindOf(src);
  const first = tl.clips.find((c) => c.id === selection[0]);
  const own = first && trackOf(tl, first.trackId);
  if (own && own.kind === kind && !own.locked) return own.id;
  return tl.tracks.find((t) => t.kind === kind && !t.locked)?.id ?? null;
}

export type EditKind = "insert" | "overwrite" | "replace";

/** F9 / F10 / F11 with the picked source; the new clips' ids come back as the new selection. */
export function sourceEdit(tl: WorkingTimeline, kind: EditKind, sourceId: string | null, selection: readonly string[], playhead: number): OpResult & { ids: string[] } {
  const src = tl.sources.find((s) => s.id === sourceId);
  if (!src) return { tl, toast: editText("pick_source"), ids: [] };
  const t = frameRound(playhead, tl.fps);
  if (kind === "replace") {
    const old = tl.clips.find((c) => c.id === selection[0]);
    const track = old && trackOf(tl, old.trackId);
    if (!old || !track || track.locked || track.kind !== kindOf(src)) return { tl, toast: editText("replace_pick"), ids: [] };
    const gone = expandLinks(tl, [old.id]);
    const end = clipEnd(old);
    const cleared = { ...tl, clips: tl.clips.filter((c) => !gone.has(c.id)) };
    const added = addMaterial(cleared, src.id, track.id, old.at);
    const clips = added.tl.clips.map((c) => (added.ids.includes(c.id) && clipEnd(c) > end + EPS ? trimClip(added.tl, c, "right", end) : c));
    return { tl: { ...added.tl, clips }, ids: added.ids };
  }
  const target = editTarget(tl, src, selection);
  if (!target) return { tl, ids: [] };
  let base = tl;
  if (kind === "insert") {
    const length = src.still || src.kind === "still" ? 5 : src.duration;
    const unlocked = (c: TimelineClip) => !trackOf(tl, c.trackId)?.locked;
    base = splitClips(tl, tl.clips.filter((c) => unlocked(c) && inside(c, t)).map((c) => c.id), t).tl;
    base = { ...base, clips: base.clips.map((c) => (unlocked(c) && c.at >= t - EPS ? { ...c, at: c.at + length } : c)) };
  }
  return addMaterial(base, src.id, target, t);
}

/** Shift+I: cuts from the latest clip start under the playhead up to it, and closes the space. */
export function trimPrevious(tl: WorkingTimeline, selection: readonly string[], playhead: number): OpResult & { playhead: number } {
  const p = frameRound(playhead, tl.fps);
  const under = tl.clips.filter((c) => !trackOf(tl, c.trackId)?.locked && c.at <= p && clipEnd(c) > p);
  const picked = new Set(clipsIn(tl.clips, selection).map((c) => c.trackId));
  const tracks = new Set(under.map((c) => c.trackId).filter((id) => !picked.size || picked.has(id)));
  const crossing = under.filter((c) => tracks.has(c.trackId));
  const h = crossing.length ? Math.max(...crossing.map((c) => c.at)) : p;
  if (!crossing.length || p - h < 0.5 / (tl.fps > 0 ? tl.fps : 25)) return { tl, toast: editText("trim_prev_none"), playhead };
  const onTracks = (c: TimelineClip) => tracks.has(c.trackId);
  let next = splitClips(tl, tl.clips.filter((c) => onTracks(c) && inside(c, h)).map((c) => c.id), h).tl;
  next = { ...next, clips: next.clips.filter((c) => !(onTracks(c) && c.at >= h - EPS && clipEnd(c) <= p + EPS)) };
  next = { ...next, clips: next.clips.map((c) => (onTracks(c) && inside(c, p) ? trimClip(next, c, "left", p) : c)) };
  next = { ...next, clips: next.clips.map((c) => (onTracks(c) && c.at >= p - EPS ? { ...c, at: c.at - (p - h) } : c)) };
  return { tl: next, playhead: h };
}

/** Trim tool: the edge moves and everything after the old edge on the unlocked tracks follows. */
export function rippleTrim(tl: WorkingTimeline, id: string, edge: "left" | "right", t: number): OpResult {
  const clip = tl.clips.find((c) => c.id === id);
  if (!clip || trackOf(tl, clip.trackId)?.locked) return unchanged(tl);
  const r = frameRound(t, tl.fps);
  const trimmed = trimClip(tl, clip, edge, r);
  const oldEdge = edge === "left" ? clip.at : clipEnd(clip);
  // A left trim keeps the clip's start; what follows moves back by what was cut.
  const delta = edge === "left" ? -(trimmed.at - clip.at) : clipEnd(trimmed) - clipEnd(clip);
  const placed = edge === "left" ? { ...trimmed, at: clip.at } : trimmed;
  const clips = tl.clips.map((c) => {
    if (c === clip) return placed;
    if (trackOf(tl, c.trackId)?.locked || c.at < oldEdge - EPS) return c;
    return { ...c, at: c.at + delta };
  });
  return { tl: { ...tl, clips } };
}

/** Trim tool near a junction: the outgoing clip's end and the incoming clip's start move together. */
export function rollEdit(tl: WorkingTimeline, outId: string, t: number): OpResult {
  const a = tl.clips.find((c) => c.id === outId);
  if (!a || trackOf(tl, a.trackId)?.locked) return unchanged(tl);
  const half = 0.5 / (tl.fps > 0 ? tl.fps : 25);
  const b = tl.clips.find((c) => c !== a && c.trackId === a.trackId && Math.abs(c.at - clipEnd(a)) <= half);
  if (!b) return unchanged(tl);
  let na = trimClip(tl, a, "right", frameRound(t, tl.fps));
  const nb = trimClip(tl, b, "left", clipEnd(na));
  if (Math.abs(nb.at - clipEnd(na)) > EPS) na = trimClip(tl, na, "right", nb.at);
  return { tl: { ...tl, clips: tl.clips.map((c) => (c === a ? na : c === b ? nb : c)) } };
}
