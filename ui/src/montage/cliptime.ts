// The clip time model beyond the source clock: ends, handles, sound level,
// fades and what shows. Source and timeline time come from the properties'
// one speed table.
import { clampSpeed, clipLength, sourceTime, timelineTime } from "./params/cliptime";
import type { TimelineClip } from "./clip";
import type { Composition, MediaSource, TimelineTrack } from "./types";
import { GAIN_CEILING, LEVEL_FLOOR_DB } from "./types";

export { clampSpeed, clipLength, sourceTime, timelineTime };

export const clipEnd = (clip: TimelineClip): number => clip.at + clipLength(clip);

/** round(t × fps) / fps; 25 fps when the rate is not above 0. */
export function frameRound(t: number, fps: number): number {
  const r = fps > 0 ? fps : 25;
  return Math.round(t * r) / r;
}

/** Material outside the used stretch, in timeline seconds. */
export function clipHandles(clip: TimelineClip, source: Pick<MediaSource, "duration"> | null | undefined): { before: number; after: number } {
  if (clip.freeze || !source || !(source.duration > 0)) return { before: 0, after: 0 };
  const s = clampSpeed(clip.speed);
  const before = Math.max(0, clip.in / s);
  const after = Math.max(0, (source.duration - clip.out) / s);
  return clip.reverse ? { before: after, after: before } : { before, after };
}

const capped = (v: number) => Math.min(GAIN_CEILING, Math.max(0, v));

/** volume (0 when muted) × track gain (0 when muted) × master, each within the gain ceiling. */
export function clipLevel(timeline: Pick<Composition, "tracks" | "master">, clip: TimelineClip): number {
  const track = timeline.tracks.find((t) => t.id === clip.trackId);
  const volume = clip.muted ? 0 : capped(clip.volume ?? 1);
  const gain = !track ? 1 : track.muted ? 0 : capped(track.gain);
  return volume * gain * capped(timeline.master ?? 1);
}

/** r_in² × r_out², each ratio within 0..1; a fade of 0 gives 1. */
export function fadeFactor(clip: TimelineClip, t: number): number {
  const end = clipEnd(clip);
  const ratio = (fade: number | undefined, d: number) => (fade && fade > 0 ? Math.min(1, Math.max(0, d / fade)) : 1);
  const rIn = ratio(clip.fadeIn, t - clip.at);
  const rOut = ratio(clip.fadeOut, end - t);
  return rIn * rIn * rOut * rOut;
}

/** An audio track plays when not muted and either nothing audible is soloed or it is. */
export function trackPlays(tracks: TimelineTrack[], track: TimelineTrack): boolean {
  if (track.muted) return false;
  const soloed = tracks.some((t) => t.kind === "audio" && !t.muted && t.solo);
  return !soloed || track.solo;
}

/** A video track shows when not hidden and either no visible video track is soloed or it is. */
export function trackShows(tracks: TimelineTrack[], track: TimelineTrack): boolean {
  if (track.hidden) return false;
  const soloed = tracks.some((t) => t.kind === "video" && !t.hidden && t.solo);
  return !soloed || track.solo;
}

/** Whether a video clip shows: its track shows and, with any visible clip soloed, it is soloed too. */
export function clipShows(timeline: Pick<Composition, "tracks" | "clips">, clip: TimelineClip): boolean {
  return clipShowsIn(timeline)(clip);
}

/** `clipShows` for many clips of one timeline: what it reads of the whole is judged once. */
export function clipShowsIn(timeline: Pick<Composition, "tracks" | "clips">): (clip: TimelineClip) => boolean {
  const shown = new Set(timeline.tracks.filter((t) => t.kind === "video" && trackShows(timeline.tracks, t)).map((t) => t.id));
  const anySolo = timeline.clips.some((c) => c.solo && !c.hidden && shown.has(c.trackId!));
  return (clip) => shown.has(clip.trackId!) && !clip.hidden && (!anySolo || clip.solo === true);
}

/** Level slider position 0..1 → dB (−60 … +12); −Infinity at the floor. */
export function sliderToDb(p: number): number {
  const db = LEVEL_FLOOR_DB + Math.min(1, Math.max(0, p)) * 72;
  return db <= LEVEL_FLOOR_DB ? -Infinity : db;
}

export function dbToSlider(db: number): number {
  if (!(db > LEVEL_FLOOR_DB)) return 0;
  return Math.min(1, (db - LEVEL_FLOOR_DB) / 72);
}

/** A linear gain for a slider position; 0 at the floor. */
export const sliderToGain = (p: number): number => {
  const db = sliderToDb(p);
  return db === -Infinity ? 0 : Math.pow(10, db / 20);
};
