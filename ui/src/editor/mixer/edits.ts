// The mixer's edits: the composition's master, a track's gain and mute.
import { patchTrack } from "../../montage/ops/structure";
import type { WorkingTimeline } from "../../montage/types";
import { dbToGain } from "./levels";

export const setMasterDb = (tl: WorkingTimeline, d: number): WorkingTimeline => ({ ...tl, master: dbToGain(d) });

/** A fader move sets the gain and takes the track out of mute. */
export const setTrackDb = (tl: WorkingTimeline, trackId: string, d: number): WorkingTimeline => patchTrack(tl, trackId, { gain: dbToGain(d), muted: false }).tl;

export function toggleTrackMute(tl: WorkingTimeline, trackId: string): WorkingTimeline {
  const track = tl.tracks.find((t) => t.id === trackId);
  return track ? patchTrack(tl, trackId, { muted: !track.muted }).tl : tl;
}
