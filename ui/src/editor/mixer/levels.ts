// The mixer's decibel scale: gains and fader values, the texts under a strip
// and the level a track's clip has under the playhead.
import { clipEnd, clipLevel, trackPlays } from "../../montage/cliptime";
import { GAIN_CEILING, LEVEL_FLOOR_DB, type Composition, type MediaSource, type TimelineTrack } from "../../montage/types";
import { montageSource } from "../../montage/composition";

export const TOP_DB = 12;
const SPAN_DB = TOP_DB - LEVEL_FLOOR_DB;
/** The scale's marks; 0 dB is drawn dashed. */
export const MARKS_DB = [12, 6, 0, -6, -12, -24, -48] as const;
export const STRIP_W = 52;
export const STRIP_GAP = 8;

/** 20·log10(g), at least the floor (g = 0 included). */
export function gainToDb(g: number): number {
  if (!(g > 0)) return LEVEL_FLOOR_DB;
  return Math.max(LEVEL_FLOOR_DB, 20 * Math.log10(g));
}

/** 10^(d/20) within the gain ceiling; 0 at or below the floor. */
export function dbToGain(d: number): number {
  if (!(d > LEVEL_FLOOR_DB)) return 0;
  return Math.min(GAIN_CEILING, Math.pow(10, d / 20));
}

/** The fader value for a height fraction above the area's bottom, rounded to 0.1 dB. */
export function faderDb(fraction: number): number {
  const f = Math.min(1, Math.max(0, Number.isFinite(fraction) ? fraction : 0));
  return Math.round((LEVEL_FLOOR_DB + f * SPAN_DB) * 10) / 10;
}

/** Where a dB value sits on the strip, 0 (bottom) to 1 (top). */
export const dbFraction = (d: number): number => Math.min(1, Math.max(0, (d - LEVEL_FLOOR_DB) / SPAN_DB));

/** A track's fader value: its gain in dB, the floor while muted. */
export const trackDb = (track: Pick<TimelineTrack, "gain" | "muted">): number => (track.muted ? LEVEL_FLOOR_DB : gainToDb(track.gain));

/** "+3.5", "-6.0" with the minus sign, "−∞" at the floor. */
export function dbText(d: number): string {
  if (!(d > LEVEL_FLOOR_DB)) return "−∞";
  const r = Math.round(d * 10) / 10;
  const body = Math.abs(r).toFixed(1);
  return r > 0 ? `+${body}` : r < 0 ? `−${body}` : body;
}

/** The reset button has nothing to do within 0.05 dB of 0. */
export const atZero = (d: number): boolean => Math.abs(d) < 0.05;

/** The clip of a track whose span [at, end) holds the time. */
export function clipUnder(comp: Pick<Composition, "clips">, trackId: string, t: number) {
  return comp.clips.find((c) => c.trackId === trackId && c.at <= t && t < clipEnd(c));
}

/**
 * The level in dB that the track's clip under the playhead has: its source's
 * peak at the source time times the clip's effective level; null without a
 * level (muted track, no clip, no peaks yet).
 */
export function meterDb(comp: Pick<Composition, "clips" | "tracks" | "master">, sources: readonly MediaSource[], track: TimelineTrack, t: number): number | null {
  if (track.muted) return null;
  const clip = clipUnder(comp, track.id, t);
  const source = clip && sources.find((s) => s.id === clip.sourceId);
  const peaks = source?.peaks;
  if (!clip || !source || !peaks?.length || !(source.duration > 0)) return null;
  const u = montageSource().nestedSourceTime(clip, t);
  const i = Math.min(peaks.length - 1, Math.max(0, Math.floor((u / source.duration) * peaks.length)));
  const level = trackPlays(comp.tracks, track) ? clipLevel(comp, clip) : 0;
  return gainToDb(Math.abs(peaks[i] ?? 0) * level);
}

/** The meter's text: the level with a sign, "−∞" at the floor, "—" without a level. */
export const meterText = (d: number | null): string => (d === null ? "—" : dbText(d));
