// A generated layer placed from the timeline (the lane menu, a generator or
// solid drop, the command search): made as the generator makes it, at a
// frame-rounded time on a track, overwriting what it overlaps. Control
// layers go onto the control lane.
import { uid } from "../../core/model/uid";
import { generatorDef } from "../../montage/effects";
import { frameRound, normalizeClip, normalizeTrack, overwrite, type OpResult, type WorkingTimeline } from "../../montage";
import type { TimelineClip } from "../../montage/clip";

function controlLane(tl: WorkingTimeline): { tl: WorkingTimeline; id: string } {
  const own = tl.tracks.find((t) => t.kind === "ctrl");
  if (own) return { tl, id: own.id };
  const track = normalizeTrack({ id: uid(), kind: "ctrl", name: "Пульт" });
  return { tl: { ...tl, tracks: [...tl.tracks, track] }, id: track.id };
}

export function placeGenerated(tl: WorkingTimeline, type: string, trackId: string | null, t: number, extra: Partial<TimelineClip> = {}): OpResult & { ids: string[] } {
  const def = generatorDef(type);
  if (!def) return { tl, ids: [] };
  let next = tl;
  let track = trackId;
  if (type === "ctrl") ({ tl: next, id: track } = controlLane(tl));
  const own = next.tracks.find((x) => x.id === track);
  if (!own || own.locked || (type !== "ctrl" && own.kind !== "video")) return { tl, ids: [] };
  const made = def.makeClip(def.defaults, frameRound(Math.max(0, t), tl.fps), { w: tl.w, h: tl.h, fps: tl.fps });
  const clip = normalizeClip({ ...made, ...extra, id: uid(), trackId: own.id });
  next = overwrite({ ...next, clips: [...next.clips, clip] }, new Set([clip.id]));
  return { tl: next, ids: [clip.id] };
}
