// What a click, a Shift range, a marquee, select all and select forward
// choose, and the gap a click on empty lane space picks. Selections are id
// lists; a gap is "gap:{track}:{point}" as the delete operation reads it.
import { clipEnd, displayTracks, EPS, frameOf, type OpResult, type TimelineTrack, type WorkingTimeline } from "../../montage";
import type { TimelineClip } from "../../montage/clip";

const GAP = /^gap:(.+):([^:]+)$/;

export const gapId = (trackId: string, t: number): string => `gap:${trackId}:${t}`;

export function parseGap(id: string): { trackId: string; t: number } | null {
  const m = GAP.exec(id);
  return m ? { trackId: m[1]!, t: Number(m[2]) } : null;
}

/** The empty span of a track around `t`: from the end of the clip before to the next clip; none after the last clip. */
export function gapSpan(tl: Pick<WorkingTimeline, "clips">, trackId: string, t: number): { a: number; b: number } | null {
  const own = tl.clips.filter((c) => c.trackId === trackId);
  if (own.some((c) => c.at <= t && clipEnd(c) > t)) return null;
  const next = own.filter((c) => c.at > t).reduce<number | null>((m, c) => (m === null || c.at < m ? c.at : m), null);
  if (next === null) return null;
  const a = own.filter((c) => clipEnd(c) <= t).reduce((m, c) => Math.max(m, clipEnd(c)), 0);
  return { a, b: next };
}

/** A click on empty lane space: the gap there, or nothing; the selected gap clicked again is let go. */
export function laneClick(tl: Pick<WorkingTimeline, "clips">, selection: readonly string[], trackId: string, t: number): string[] {
  const span = gapSpan(tl, trackId, t);
  if (!span) return [];
  const held = selection.length === 1 ? parseGap(selection[0]!) : null;
  if (held && held.trackId === trackId) {
    const was = gapSpan(tl, trackId, held.t);
    if (was && Math.abs(was.a - span.a) < EPS && Math.abs(was.b - span.b) < EPS) return [];
  }
  return [gapId(trackId, t)];
}

export interface ClickMods {
  toggle?: boolean;
  range?: boolean;
}

/** Cut mode: the clips on the tracks between the two clips' tracks that overlap the span between them. */
export function cutRange(tl: WorkingTimeline, fromId: string, toId: string): string[] {
  const a = tl.clips.find((c) => c.id === fromId);
  const b = tl.clips.find((c) => c.id === toId);
  if (!a || !b) return b ? [b.id] : [];
  const order = displayTracks(tl.tracks).map((t) => t.id);
  const [i, j] = [order.indexOf(a.trackId!), order.indexOf(b.trackId!)].sort((x, y) => x - y) as [number, number];
  const tracks = new Set(order.slice(i, j + 1));
  const start = Math.min(a.at, b.at);
  const end = Math.max(clipEnd(a), clipEnd(b));
  return tl.clips.filter((c) => tracks.has(c.trackId!) && c.at < end - EPS && clipEnd(c) > start + EPS).map((c) => c.id);
}

/** Fx mode: every layer between the two in layer order. */
export function layerRange(order: readonly string[], fromId: string, toId: string): string[] {
  const i = order.indexOf(fromId);
  const j = order.indexOf(toId);
  if (i < 0 || j < 0) return [toId];
  return order.slice(Math.min(i, j), Math.max(i, j) + 1);
}

/** A click on a clip or layer: alone, toggled (Ctrl/Cmd) or a range from the first selected (Shift). */
export function clipClick(selection: readonly string[], id: string, mods: ClickMods, range: (from: string, to: string) => string[]): string[] {
  const clips = selection.filter((s) => !s.startsWith("gap:"));
  if (mods.toggle) return clips.includes(id) ? clips.filter((s) => s !== id) : [...clips, id];
  if (mods.range && clips.length) return range(clips[0]!, id);
  return [id];
}

/** Marquee: clips on the covered tracks overlapping the time span; added to the selection when asked. */
export function marqueeSelect(tl: Pick<WorkingTimeline, "clips">, trackIds: ReadonlySet<string>, t0: number, t1: number, add: readonly string[] = []): string[] {
  const [a, b] = t0 < t1 ? [t0, t1] : [t1, t0];
  const hit = tl.clips.filter((c) => trackIds.has(c.trackId!) && c.at < b && clipEnd(c) > a).map((c) => c.id);
  return [...new Set([...add.filter((s) => !s.startsWith("gap:")), ...hit])];
}

export const selectAll = (tl: WorkingTimeline): string[] => [...tl.clips.map((c) => c.id), ...tl.transitions.map((t) => t.id), ...tl.adjust.map((a) => a.id)];

/** Y: clips on unlocked tracks ending after the playhead and starting no earlier than a frame before it. */
export function selectForward(tl: WorkingTimeline, playhead: number): string[] {
  const locked = new Set(tl.tracks.filter((t) => t.locked).map((t) => t.id));
  const frame = frameOf(tl);
  return tl.clips.filter((c: TimelineClip) => !locked.has(c.trackId!) && clipEnd(c) > playhead && c.at >= playhead - frame - EPS).map((c) => c.id);
}

/** Solo on one track turns it off on the other tracks of its kind. */
export function toggleSolo(tl: WorkingTimeline, trackId: string): OpResult {
  const track = tl.tracks.find((t) => t.id === trackId);
  if (!track) return { tl };
  const on = !track.solo;
  const tracks = tl.tracks.map((t): TimelineTrack => (t.id === trackId ? { ...t, solo: on } : on && t.kind === track.kind && t.solo ? { ...t, solo: false } : t));
  return { tl: { ...tl, tracks } };
}

/** The only soloed audio track is empty while other audio tracks hold clips. */
export function emptyAudioSolo(tl: WorkingTimeline): boolean {
  const audio = tl.tracks.filter((t) => t.kind === "audio");
  const solo = audio.filter((t) => t.solo);
  if (solo.length !== 1) return false;
  const holds = (t: TimelineTrack) => tl.clips.some((c) => c.trackId === t.id);
  return !holds(solo[0]!) && audio.some((t) => t !== solo[0] && holds(t));
}

export const clearAudioSolo = (tl: WorkingTimeline): OpResult => ({ tl: { ...tl, tracks: tl.tracks.map((t) => (t.kind === "audio" && t.solo ? { ...t, solo: false } : t)) } });
