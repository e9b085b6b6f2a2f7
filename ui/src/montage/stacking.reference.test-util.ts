// The lane layout and re-ranking as they were before they were indexed, kept
// as the reference the indexed ones must agree with on random timelines.
import { uid } from "../core/model/uid";
import type { TimelineClip } from "./clip";
import { clipEnd } from "./cliptime";
import { normalizeTrack } from "./normalize";
import { displayTracks, fillRanks } from "./stacking";
import type { Composition, TimelineTrack } from "./types";
import { EPS } from "./types";

type Stack = Pick<Composition, "tracks" | "clips">;

const overlaps = (a: TimelineClip, b: TimelineClip) => a.at < clipEnd(b) - EPS && b.at < clipEnd(a) - EPS;

/** Clips that changed track but kept their rank: their home follows and the rank moves between their new neighbours. */
export function rerankMovedReference<T extends Stack>(before: Stack, after: T): T {
  const old = new Map(before.clips.map((c) => [c.id, c]));
  const row = new Map(displayTracks(after.tracks).map((t, i) => [t.id, i]));
  const moved = after.clips.filter((c) => {
    const prev = old.get(c.id);
    return prev !== undefined && prev.trackId !== c.trackId && prev.z === c.z;
  });
  if (!moved.length) return after;
  // Numeric arrays: this runs over every clip for each moved one.
  const n = after.clips.length;
  const rows = new Int32Array(n);
  const z = new Float64Array(n);
  const index = new Map<string, number>();
  after.clips.forEach((c, i) => ((rows[i] = row.get(c.trackId!) ?? 0), (z[i] = c.z!), index.set(c.id, i)));
  for (const clip of moved) {
    const me = index.get(clip.id)!;
    const mine = rows[me]!;
    let lo = -Infinity;
    let hi = Infinity;
    for (let i = 0; i < n; i++) {
      if (i === me) continue;
      if (rows[i]! < mine) lo = Math.max(lo, z[i]!);
      else hi = Math.min(hi, z[i]!);
    }
    const hasLo = lo > -Infinity;
    const hasHi = hi < Infinity;
    if (hasLo && hasHi && hi - lo <= EPS) {
      const homes = new Set(moved.map((c) => c.id));
      return fillRanks({ ...after, clips: after.clips.map((c) => (homes.has(c.id) ? { ...c, homeId: c.trackId, z: null } : { ...c, z: null })) });
    }
    z[me] = hasLo && hasHi ? (lo + hi) / 2 : hasHi ? hi - 1 : hasLo ? lo + 1 : 0;
  }
  const ids = new Set(moved.map((c) => c.id));
  return { ...after, clips: after.clips.map((c, i) => (ids.has(c.id) ? { ...c, homeId: c.trackId, z: z[i]! } : c)) };
}

/** Clips by time buckets, so overlap questions look only nearby. */
class TimeIndex {
  private readonly size: number;
  private readonly buckets = new Map<number, TimelineClip[]>();
  readonly end = new Map<string, number>();
  constructor(clips: readonly TimelineClip[]) {
    for (const c of clips) this.end.set(c.id, clipEnd(c));
    const total = clips.reduce((m, c) => m + (this.end.get(c.id)! - c.at), 0);
    this.size = Math.max(0.25, clips.length ? total / clips.length : 1);
    for (const c of clips) for (let k = this.key(c.at); k <= this.key(this.end.get(c.id)!); k++) this.bucket(k).push(c);
  }
  private key(t: number): number {
    return Math.floor(t / this.size);
  }
  private bucket(k: number): TimelineClip[] {
    let b = this.buckets.get(k);
    if (!b) this.buckets.set(k, (b = []));
    return b;
  }
  overlaps(a: TimelineClip, b: TimelineClip): boolean {
    return a.at < this.end.get(b.id)! - EPS && b.at < this.end.get(a.id)! - EPS;
  }
  /** Every other clip overlapping this one. */
  around(c: TimelineClip): TimelineClip[] {
    const seen = new Set<TimelineClip>();
    for (let k = this.key(c.at); k <= this.key(this.end.get(c.id)!); k++)
      for (const o of this.buckets.get(k) ?? []) if (o !== c && !seen.has(o) && this.overlaps(o, c)) seen.add(o);
    return [...seen];
  }
}

/** Lane per video clip id; wishes on or off. */
function placeLanes(clips: TimelineClip[], tracks: TimelineTrack[], wishes: boolean): Map<string, number> {
  const video = tracks.filter((t) => t.kind === "video");
  const laneOf = new Map(video.map((t, i) => [t.id, i]));
  const trackOf = new Map(tracks.map((t) => [t.id, t]));
  const wish = (c: TimelineClip): number | null => {
    if (!wishes) return null;
    const own = trackOf.get(c.trackId!);
    const id = own && (own.locked || own.hidden) ? own.id : (c.homeId ?? c.trackId!);
    return laneOf.get(id) ?? null;
  };
  const backToFront = [...clips].sort((a, b) => b.z! - a.z!);
  const index = new TimeIndex(clips);
  const lanes = new Map<string, number>();
  for (const clip of backToFront) {
    const near = index.around(clip);
    let top = -1;
    const taken = new Set<number>();
    for (const p of near) {
      const l = lanes.get(p.id);
      if (l !== undefined) (taken.add(l), (top = Math.max(top, l)));
    }
    let lane = top + 1;
    const w = wish(clip);
    // Clips not placed yet lie in front of this one.
    if (w !== null && w > lane && !near.some((f) => !lanes.has(f.id) && (wish(f) ?? Infinity) <= w)) lane = w;
    while (taken.has(lane)) lane++;
    lanes.set(clip.id, lane);
  }
  return lanes;
}

const laneCount = (lanes: Map<string, number>) => (lanes.size ? Math.max(...lanes.values()) + 1 : 0);

/** Appends an automatic track of a kind after the last of that kind. */
function addAutoTrack(tracks: TimelineTrack[], kind: "video" | "audio"): TimelineTrack[] {
  const n = tracks.filter((t) => t.kind === kind).length + 1;
  const track = normalizeTrack({ id: uid(), kind, name: `${kind === "video" ? "Видео" : "Аудио"} ${n}`, auto: true });
  const last = tracks.map((t) => t.kind).lastIndexOf(kind);
  const at = last < 0 ? (kind === "video" ? 0 : tracks.filter((t) => t.kind === "video").length) : last + 1;
  return [...tracks.slice(0, at), track, ...tracks.slice(at)];
}

/** Video clips into lanes (the variant without wishes when it needs fewer), then linked audio follows. */
export function layoutLanesReference<T extends Stack>(s: T): T {
  const videoIds = new Set(s.tracks.filter((t) => t.kind === "video").map((t) => t.id));
  const videoClips = s.clips.filter((c) => videoIds.has(c.trackId!));
  let lanes = placeLanes(videoClips, s.tracks, true);
  if (laneCount(lanes) > videoIds.size) {
    const plain = placeLanes(videoClips, s.tracks, false);
    if (laneCount(plain) < laneCount(lanes)) lanes = plain;
  }
  let tracks = s.tracks;
  while (tracks.filter((t) => t.kind === "video").length < laneCount(lanes)) tracks = addAutoTrack(tracks, "video");
  const video = tracks.filter((t) => t.kind === "video");
  const oldLane = new Map([...videoIds].map((id) => [id, video.findIndex((t) => t.id === id)]));
  const shift = new Map<string, number>();
  let clips = s.clips.map((c) => {
    const lane = lanes.get(c.id);
    if (lane === undefined || video[lane]!.id === c.trackId) return c;
    if (c.linkId) shift.set(c.linkId, lane - (oldLane.get(c.trackId!) ?? lane));
    return { ...c, trackId: video[lane]!.id };
  });
  if (shift.size) ({ clips, tracks } = followLinkedAudio(clips, tracks, shift));
  return { ...s, tracks, clips };
}

/** Linked audio of moved video clips shifts as many lanes, then down while its lane is taken. */
function followLinkedAudio(clips: TimelineClip[], tracks: TimelineTrack[], shift: Map<string, number>) {
  let audio = tracks.filter((t) => t.kind === "audio");
  const movers = clips.filter((c) => c.linkId && shift.has(c.linkId) && audio.some((t) => t.id === c.trackId));
  let out = clips;
  for (const clip of movers) {
    const from = audio.findIndex((t) => t.id === clip.trackId);
    let lane = Math.max(0, from + shift.get(clip.linkId!)!);
    const taken = (i: number) => out.some((c) => c.id !== clip.id && c.trackId === audio[i]?.id && overlaps(c, clip));
    for (;;) {
      while (audio.length <= lane) {
        tracks = addAutoTrack(tracks, "audio");
        audio = tracks.filter((t) => t.kind === "audio");
      }
      if (!taken(lane)) break;
      lane++;
    }
    const id = audio[lane]!.id;
    if (id !== clip.trackId) out = out.map((c) => (c.id === clip.id ? { ...c, trackId: id } : c));
  }
  return { clips: out, tracks };
}

