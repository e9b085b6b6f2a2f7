// Moving clips in time and across tracks (a timeline drag).
import { uid } from "../../core/model/uid";
import type { TimelineClip } from "../clip";
import { clipEnd, frameRound } from "../cliptime";
import { normalizeTrack } from "../normalize";
import type { OpResult, TimelineTrack, WorkingTimeline } from "../types";
import { EPS } from "../types";
import { ensureTracks, expandLinks, overwrite, trackOf, unchanged } from "./clips";
import type { EditMode } from "./delete";

export interface MoveOptions {
  /** Time offset, already snapped. */
  dt: number;
  /** Tracks up (video) or down (audio) from the grab track; same kind only. */
  dTrack?: number;
  /** The clip under the pointer. */
  grabId?: string;
  mode?: EditMode;
  /** A clip picked alone (Alt): its links stay. */
  single?: boolean;
  /** Released above all video lanes or below all audio lanes (cut mode). */
  newTrack?: "video" | "audio" | null;
  /** False for the live steps of the drag: nothing is overwritten yet. */
  release?: boolean;
}

const kindList = (tracks: TimelineTrack[], kind: string) => tracks.filter((t) => t.kind === kind);
const overlapsOn = (clips: TimelineClip[], c: TimelineClip, trackId: string) =>
  clips.some((o) => o.id !== c.id && o.trackId === trackId && o.at < clipEnd(c) - EPS && c.at < clipEnd(o) - EPS);

export function moveClips(tl: WorkingTimeline, ids: readonly string[], options: MoveOptions): OpResult {
  const { dTrack = 0, mode = "cut", single = false, newTrack = null, release = true } = options;
  const set = single ? new Set(ids) : expandLinks(tl, ids);
  const dragged = tl.clips.filter((c) => set.has(c.id) && !trackOf(tl, c.trackId)?.locked);
  if (!dragged.length) return unchanged(tl);
  const earliest = Math.min(...dragged.map((c) => c.at));
  const dt = mode === "cut" ? Math.max(options.dt, -earliest) : options.dt;
  const target = (c: TimelineClip): string | null => {
    const own = trackOf(tl, c.trackId)!;
    const list = kindList(tl.tracks, own.kind);
    const t = list[list.indexOf(own) + dTrack];
    return t && !t.locked ? t.id : null;
  };
  const grab = dragged.find((c) => c.id === options.grabId) ?? dragged[0]!;
  const changeTracks = dTrack !== 0 && target(grab) !== null;
  let next: WorkingTimeline = tl;
  let newId: string | null = null;
  if (mode === "cut" && newTrack) {
    const n = kindList(tl.tracks, newTrack).length;
    next = ensureTracks(tl, newTrack, n + 1);
    newId = kindList(next.tracks, newTrack)[n]!.id;
  }
  const moved = new Map<string, TimelineClip>();
  for (const c of dragged) {
    let trackId = c.trackId!;
    if (newId && trackOf(tl, c.trackId)!.kind === newTrack) trackId = newId;
    else if (changeTracks) trackId = target(c) ?? trackId;
    moved.set(c.id, { ...c, at: frameRound(c.at + dt, tl.fps), trackId });
  }
  next = { ...next, clips: next.clips.map((c) => moved.get(c.id) ?? c) };
  if (!release) return { tl: next };
  if (mode === "cut") return { tl: overwrite(next, new Set(moved.keys())) };
  return { tl: settleAudio(next, [...moved.keys()]) };
}

/** In fx mode a moved audio clip that overlaps another goes to the first free track of its kind from its own onward. */
export function settleAudio(tl: WorkingTimeline, ids: string[]): WorkingTimeline {
  let next = tl;
  for (const id of ids) {
    const c = next.clips.find((x) => x.id === id)!;
    const own = trackOf(next, c.trackId);
    if (own?.kind !== "audio" || !overlapsOn(next.clips, c, own.id)) continue;
    const audio = kindList(next.tracks, "audio");
    const free = audio.slice(audio.indexOf(own)).find((t) => !t.locked && !t.hidden && !overlapsOn(next.clips, c, t.id));
    let trackId = free?.id;
    if (!trackId) {
      const track = normalizeTrack({ id: uid(), kind: "audio", name: `Аудио ${audio.length + 1}`, auto: true });
      const last = next.tracks.indexOf(audio[audio.length - 1]!);
      next = { ...next, tracks: [...next.tracks.slice(0, last + 1), track, ...next.tracks.slice(last + 1)] };
      trackId = track.id;
    }
    next = { ...next, clips: next.clips.map((x) => (x.id === id ? { ...x, trackId } : x)) };
  }
  return next;
}
