// Layers and lanes: every clip has a rank (0 is the front) and video clips
// are laid out into lanes from it. The normaliser runs after every committed
// edit against the state before it.
import { uid } from "../../core/model/uid";
import type { TimelineClip } from "../timeline/clip";
import { clipEnd } from "./cliptime";
import { normalizeTrack } from "./normalize";
import type { Composition, TimelineTrack } from "./types";
import { EPS } from "./types";

type Stack = Pick<Composition, "tracks" | "clips">;

const overlaps = (a: TimelineClip, b: TimelineClip) => a.at < clipEnd(b) - EPS && b.at < clipEnd(a) - EPS;
const hasRank = (c: TimelineClip) => typeof c.z === "number" && Number.isFinite(c.z);

/** Tracks from the top of the timeline down: video top lane first, then audio, then the rest. */
export function displayTracks(tracks: TimelineTrack[]): TimelineTrack[] {
  const video = tracks.filter((t) => t.kind === "video").reverse();
  return [...video, ...tracks.filter((t) => t.kind === "audio"), ...tracks.filter((t) => t.kind !== "video" && t.kind !== "audio")];
}

/** Clips track by track from the top down, each track's by start, then any others. */
function listOrder(s: Stack): TimelineClip[] {
  const out: TimelineClip[] = [];
  const taken = new Set<TimelineClip>();
  for (const track of displayTracks(s.tracks)) {
    const own = s.clips.filter((c) => c.trackId === track.id).sort((a, b) => a.at - b.at);
    for (const c of own) (out.push(c), taken.add(c));
  }
  for (const c of s.clips) if (!taken.has(c)) out.push(c);
  return out;
}

/** Sorts by rank, then the given order, then start, and numbers 0..n−1. */
export function renumberRanks<T extends Stack>(s: T, order: readonly TimelineClip[] = listOrder(s)): T {
  const pos = new Map(order.map((c, i) => [c.id, i]));
  const sorted = [...s.clips].sort((a, b) => a.z! - b.z! || (pos.get(a.id) ?? 0) - (pos.get(b.id) ?? 0) || a.at - b.at);
  const rank = new Map(sorted.map((c, i) => [c.id, i]));
  const changed = s.clips.some((c) => c.z !== rank.get(c.id));
  return changed ? { ...s, clips: s.clips.map((c) => (c.z === rank.get(c.id) ? c : { ...c, z: rank.get(c.id)! })) } : s;
}

/** Ranks for clips without one, from their ranked neighbours in list order, then renumbered. */
export function fillRanks<T extends Stack>(s: T): T {
  const order = listOrder(s);
  const z = order.map((c) => (hasRank(c) ? c.z! : null));
  const filled = z.map((v, i) => {
    if (v !== null) return v;
    let before: number | null = null;
    for (let j = i - 1; j >= 0 && before === null; j--) before = z[j]!;
    let after: number | null = null;
    for (let j = i + 1; j < z.length && after === null; j++) after = z[j]!;
    if (before !== null && after !== null) return (before + after) / 2;
    if (after !== null) return after - 1;
    if (before !== null) return before + 1;
    return i;
  });
  const byId = new Map(order.map((c, i) => [c.id, filled[i]!]));
  const withRanks = { ...s, clips: s.clips.map((c) => (c.z === byId.get(c.id) ? c : { ...c, z: byId.get(c.id)! })) };
  return renumberRanks(withRanks, order);
}

/** Every clip ranked again by track order alone. */
function rerankByTracks<T extends Stack>(s: T): T {
  return fillRanks({ ...s, clips: s.clips.map((c) => ({ ...c, z: null })) });
}

/** Clips that changed track but kept their rank: their home follows and the rank moves between their new neighbours. */
export function rerankMoved<T extends Stack>(before: Stack, after: T): T {
  const old = new Map(before.clips.map((c) => [c.id, c]));
  const shown = displayTracks(after.tracks).map((t) => t.id);
  const row = new Map(shown.map((id, i) => [id, i]));
  let s = after;
  for (const clip of after.clips) {
    const prev = old.get(clip.id);
    if (!prev || prev.trackId === clip.trackId || prev.z !== clip.z) continue;
    const mine = row.get(clip.trackId!) ?? 0;
    const others = s.clips.filter((c) => c.id !== clip.id);
    const above = others.filter((c) => (row.get(c.trackId!) ?? 0) < mine).map((c) => c.z!);
    const below = others.filter((c) => (row.get(c.trackId!) ?? 0) >= mine).map((c) => c.z!);
    const lo = above.length ? Math.max(...above) : null;
    const hi = below.length ? Math.min(...below) : null;
    if (lo !== null && hi !== null && hi - lo <= EPS) return rerankByTracks({ ...s, clips: s.clips.map((c) => (c.id === clip.id ? { ...c, homeId: clip.trackId } : c)) });
    const z = lo !== null && hi !== null ? (lo + hi) / 2 : hi !== null ? hi - 1 : lo !== null ? lo + 1 : 0;
    s = { ...s, clips: s.clips.map((c) => (c.id === clip.id ? { ...c, homeId: clip.trackId, z } : c)) };
  }
  return s;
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
  const placed: { clip: TimelineClip; lane: number }[] = [];
  const lanes = new Map<string, number>();
  backToFront.forEach((clip, i) => {
    const hits = placed.filter((p) => overlaps(p.clip, clip));
    let lane = hits.length ? Math.max(...hits.map((p) => p.lane)) + 1 : 0;
    const w = wish(clip);
    if (w !== null && w > lane) {
      const blocked = backToFront.slice(i + 1).some((f) => overlaps(f, clip) && (wish(f) ?? Infinity) <= w);
      if (!blocked) lane = w;
    }
    while (hits.some((p) => p.lane === lane)) lane++;
    placed.push({ clip, lane });
    lanes.set(clip.id, lane);
  });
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
export function layoutLanes<T extends Stack>(s: T): T {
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

const DEFAULT_NAME = /^(Видео|Аудио) \d+$/;

/** Empty automatic tracks go (one of each kind stays), with the adjustment layers above them; default names renumber when the list changed. */
export function dropEmptyAutoTracks<T extends Stack & Partial<Pick<Composition, "adjust">>>(s: T, before: Pick<Composition, "tracks">): T {
  let tracks = s.tracks;
  for (const t of s.tracks) {
    if (!t.auto || s.clips.some((c) => c.trackId === t.id)) continue;
    if (t.kind !== "ctrl" && tracks.filter((x) => x.kind === t.kind).length <= 1) continue;
    tracks = tracks.filter((x) => x !== t);
  }
  const ids = new Set(tracks.map((t) => t.id));
  const adjust = s.adjust?.filter((a) => ids.has(a.above));
  const same = before.tracks.length === tracks.length && before.tracks.every((t, i) => t.id === tracks[i]!.id);
  if (!same) {
    const count: Record<string, number> = {};
    tracks = tracks.map((t) => {
      if (t.kind === "ctrl") return t;
      count[t.kind] = (count[t.kind] ?? 0) + 1;
      if (!DEFAULT_NAME.test(t.name)) return t;
      const name = `${t.kind === "video" ? "Видео" : "Аудио"} ${count[t.kind]}`;
      return name === t.name ? t : { ...t, name };
    });
  }
  if (tracks === s.tracks && (!s.adjust || adjust!.length === s.adjust.length)) return s;
  return { ...s, tracks, ...(adjust ? { adjust } : {}) };
}
