// Small timelines for the montage tests.
import { normalizeClip, normalizeComposition, normalizeSource, normalizeTrack } from "./normalize";
import type { WorkingTimeline } from "./types";

type Raw = Record<string, unknown>;

/** Tracks V1 V2 A1 A2 unless given; clips and sources from short records. */
export function tl(fields: { tracks?: Raw[]; clips?: Raw[]; sources?: Raw[]; [k: string]: unknown } = {}): WorkingTimeline {
  const tracks = (fields.tracks ?? [
    { id: "v1", kind: "video", name: "Видео 1" },
    { id: "v2", kind: "video", name: "Видео 2" },
    { id: "a1", kind: "audio", name: "Аудио 1" },
    { id: "a2", kind: "audio", name: "Аудио 2" },
  ]).map(normalizeTrack);
  const comp = normalizeComposition({ id: "c1", ...fields, tracks, clips: (fields.clips ?? []).map(normalizeClip) }, 0);
  return { ...comp, sources: (fields.sources ?? []).map(normalizeSource), bins: [] };
}

export const clip = (id: string, trackId: string, at: number, len: number, extra: Raw = {}): Raw => ({ id, trackId, at, in: 0, out: len, ...extra });
