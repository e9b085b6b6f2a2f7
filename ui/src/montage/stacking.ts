// Layers and lanes: every clip has a rank (0 is the front) and video clips
// are laid out into lanes from it. The normaliser runs after every committed
// edit against the state before it.
import { uid } from "../core/model/uid";
import type { TimelineClip } from "./clip";
import { clipEnd } from "./cliptime";
import { normalizeTrack } from "./normalize";
import type { Composition, TimelineTrack } from "./types";
import { EPS } from "./types";

type Stack = Pick<Composition, "tracks" | "clips">;

const hasRank = (c: TimelineClip) => typeof c.z === "number" && Number.isFinite(c.z);

/** Tracks from the top of the timeline down: video top lane first, then audio, then the rest. */
export function displayTracks(tracks: TimelineTrack[]): TimelineTrack[] {
  const video = tracks.filter((t) => t.kind === "video").reverse();
  return [...video, ...tracks.filter((t) => t.kind === "audio"), ...tracks.filter((t) => t.kind !== "video" && t.kind !== "audio")];
}

/** Clips track by track from the top down, each track's by start, then any others. */
function listOrder(s: Stack): TimelineClip[] {
  const byTrack = new Map<string, TimelineClip[]>();
  for (const c of s.clips) {
    let list = byTrack.get(c.trackId!);
    if (!list) byTrack.set(c.trackId!, (list = []));
    list.push(c);
  }
  const out: TimelineClip[] = [];
  for (const track of displayTracks(s.tracks)) {
    const own = byTrack.get(track.id);
    if (!own) continue;
    byTrack.delete(track.id);
    out.push(...own.sort((a, b) => a.at - b.at));
  }
  for (const rest of byTrack.values()) out.push(...rest);
  return out;
}

/** Sorts by rank, then the given order, then start, and numbers 0..n−1. */
export function renumberRanks<T extends Stack>(s: T, given?: readonly TimelineClip[]): T {
  if (ranksInPlace(s.clips)) return s;
  const order = given ?? listOrder(s);
  const pos = new Map(order.map((c, i) => [c.id, i]));
  const keys = s.clips.map((c, i) => ({ i, z: c.z!, p: pos.get(c.id) ?? 0, at: c.at }));
  keys.sort((a, b) => a.z - b.z || a.p - b.p || a.at - b.at);
  const rank = new Array<number>(s.clips.length);
  keys.forEach((k, r) => (rank[k.i] = r));
  if (s.clips.every((c, i) => c.z === rank[i])) return s;
  return { ...s, clips: s.clips.map((c, i) => (c.z === rank[i] ? c : { ...c, z: rank[i]! })) };
}

/** Whether the ranks are already 0..n−1, each once: then no order can change them. */
function ranksInPlace(clips: readonly TimelineClip[]): boolean {
  const seen = new Uint8Array(clips.length);
  for (const c of clips) {
    const z = c.z;
    if (typeof z !== "number" || !Number.isInteger(z) || z < 0 || z >= clips.length || seen[z]) return false;
    seen[z] = 1;
  }
  return true;
}

/** Ranks for clips without one, from their ranked neighbours in list order, then renumbered. */
export function fillRanks<T extends Stack>(s: T): T {
  if (ranksInPlace(s.clips)) return s;
  const order = listOrder(s);
  const z = order.map((c) => (hasRank(c) ? c.z! : null));
  // Nearest ranked neighbour on each side, found in two passes.
  const before: (number | null)[] = [];
  let last: number | null = null;
  for (const v of z) (before.push(last), v !== null && (last = v));
  const after: (number | null)[] = new Array(z.length);
  last = null;
  for (let i = z.length - 1; i >= 0; i--) (after[i] = last), z[i] !== null && (last = z[i]!);
  const filled = z.map((v, i) => {
    if (v !== null) return v;
    const b = before[i]!;
    const a = after[i]!;
    if (b !== null && a !== null) return (b + a) / 2;
    if (a !== null) return a - 1;
    if (b !== null) return b + 1;
    return i;
  });
  const byId = new Map(order.map((c, i) => [c.id, filled[i]!]));
  const withRanks = { ...s, clips: s.clips.map((c) => (c.z === byId.get(c.id) ? c : { ...c, z: byId.get(c.id)! })) };
  return renumberRanks(withRanks, order);
}

/**
 * Every clip ranked again by track order alone (its place in the list order),
 * the named clips taking their track as their home in the same pass.
 */
function rerankByTracks<T extends Stack>(s: T, homes: ReadonlySet<string> = new Set()): T {
  const rank = new Map(listOrder(s).map((c, i) => [c, i]));
  const clips = s.clips.map((c) => {
    const z = rank.get(c)!;
    if (homes.has(c.id)) return { ...c, homeId: c.trackId!, z };
    return c.z === z ? c : { ...c, z };
  });
  return { ...s, clips };
}

/** Clips that changed track but kept their rank: their home follows and the rank moves between their new neighbours. */
export function rerankMoved<T extends Stack>(before: Stack, after: T): T {
  const old = new Map(before.clips.map((c) => [c.id, c]));
  const row = new Map(displayTracks(after.tracks).map((t, i) => [t.id, i]));
  const moved = after.clips.filter((c) => {
    const prev = old.get(c.id);
    return prev !== undefined && prev.trackId !== c.trackId && prev.z === c.z;
  });
  if (!moved.length) return after;
  // Each bound is the extreme rank over whole rows, so rows keep their own
  // extremes and only the moved clip's row is scanned again.
  const n = after.clips.length;
  const rows = Math.max(1, after.tracks.length);
  const z = new Float64Array(n);
  const members: number[][] = Array.from({ length: rows }, () => []);
  const rowMin = new Float64Array(rows).fill(Infinity);
  const rowMax = new Float64Array(rows).fill(-Infinity);
  const rowOf = new Int32Array(n);
  const index = new Map<string, number>();
  after.clips.forEach((c, i) => {
    const r = row.get(c.trackId!) ?? 0;
    rowOf[i] = r;
    z[i] = c.z!;
    index.set(c.id, i);
    members[r]!.push(i);
    rowMin[r] = Math.min(rowMin[r]!, c.z!);
    rowMax[r] = Math.max(rowMax[r]!, c.z!);
  });
  for (const clip of moved) {
    const me = index.get(clip.id)!;
    const mine = rowOf[me]!;
    let lo = -Infinity;
    let hi = Infinity;
    for (let r = 0; r < mine; r++) lo = Math.max(lo, rowMax[r]!);
    for (let r = mine + 1; r < rows; r++) hi = Math.min(hi, rowMin[r]!);
    let ownMin = Infinity;
    let ownMax = -Infinity;
    for (const i of members[mine]!) if (i !== me) (ownMin = Math.min(ownMin, z[i]!)), (ownMax = Math.max(ownMax, z[i]!));
    hi = Math.min(hi, ownMin);
    const hasLo = lo > -Infinity;
    const hasHi = hi < Infinity;
    if (hasLo && hasHi && hi - lo <= EPS) {
      return rerankByTracks(after, new Set(moved.map((c) => c.id)));
    }
    z[me] = hasLo && hasHi ? (lo + hi) / 2 : hasHi ? hi - 1 : hasLo ? lo + 1 : 0;
    rowMin[mine] = Math.min(ownMin, z[me]!);
    rowMax[mine] = Math.max(ownMax, z[me]!);
  }
  const ids = new Set(moved.map((c) => c.id));
  return { ...after, clips: after.clips.map((c, i) => (ids.has(c.id) ? { ...c, homeId: c.trackId, z: z[i]! } : c)) };
}

/** Clip spans by time buckets of about one mean clip length, so overlap questions look only nearby. */
class TimeIndex {
  private readonly size: number;
  private readonly buckets = new Map<number, number[]>();
  // Marks of the last question, so a clip in several buckets is looked at once.
  private readonly seen: Int32Array;
  private question = 0;
  constructor(
    readonly at: Float64Array,
    readonly end: Float64Array,
  ) {
    const n = at.length;
    this.seen = new Int32Array(n);
    let total = 0;
    for (let i = 0; i < n; i++) total += end[i]! - at[i]!;
    this.size = Math.max(0.25, n ? total / n : 1);
    for (let i = 0; i < n; i++)
      for (let k = this.key(at[i]!); k <= this.key(end[i]!); k++) {
        let b = this.buckets.get(k);
        if (!b) this.buckets.set(k, (b = []));
        b.push(i);
      }
  }
  private key(t: number): number {
    return Math.floor(t / this.size);
  }
  /** Calls back with every other span overlapping span i. */
  around(i: number, each: (o: number) => void): void {
    const q = ++this.question;
    const { at, end } = this;
    for (let k = this.key(at[i]!); k <= this.key(end[i]!); k++) {
      const b = this.buckets.get(k);
      if (!b) continue;
      for (const o of b) {
        if (o === i || this.seen[o] === q) continue;
        this.seen[o] = q;
        if (at[o]! < end[i]! - EPS && at[i]! < end[o]! - EPS) each(o);
      }
    }
  }
}

/** Starts and ends of clips as arrays, for the index. */
function spans(clips: readonly TimelineClip[]): { at: Float64Array; end: Float64Array } {
  const at = new Float64Array(clips.length);
  const end = new Float64Array(clips.length);
  clips.forEach((c, i) => ((at[i] = c.at), (end[i] = clipEnd(c))));
  return { at, end };
}

/** Lane per video clip (by position in the list); wishes on or off. */
function placeLanes(clips: TimelineClip[], tracks: TimelineTrack[], wishes: boolean): Int32Array {
  const n = clips.length;
  const laneOf = new Map(tracks.filter((t) => t.kind === "video").map((t, i) => [t.id, i]));
  const trackOf = new Map(tracks.map((t) => [t.id, t]));
  // The wished lane, or -1 for none.
  const wish = new Int32Array(n).fill(-1);
  if (wishes)
    clips.forEach((c, i) => {
      const own = trackOf.get(c.trackId!);
      const id = own && (own.locked || own.hidden) ? own.id : (c.homeId ?? c.trackId!);
      wish[i] = laneOf.get(id) ?? -1;
    });
  const { at, end } = spans(clips);
  const index = new TimeIndex(at, end);
  const lanes = new Int32Array(n).fill(-1);
  const z = Float64Array.from(clips, (c) => c.z!);
  const backToFront = Array.from({ length: n }, (_, i) => i).sort((a, b) => z[b]! - z[a]!);
  // Lanes taken around the clip in hand, marked with its turn.
  let takenMark = new Int32Array(8);
  let turn = 0;
  for (const i of backToFront) {
    turn++;
    const w = wish[i]!;
    let top = -1;
    let blocked = false;
    index.around(i, (o) => {
      const l = lanes[o]!;
      if (l >= 0) {
        if (l >= takenMark.length) {
          const grown = new Int32Array(Math.max(l + 1, takenMark.length * 2));
          grown.set(takenMark);
          takenMark = grown;
        }
        takenMark[l] = turn;
        if (l > top) top = l;
        // Clips not placed yet lie in front of this one.
      } else if (w >= 0 && wish[o]! >= 0 && wish[o]! <= w) blocked = true;
    });
    let lane = top + 1;
    if (w > lane && !blocked) lane = w;
    while (lane < takenMark.length && takenMark[lane] === turn) lane++;
    lanes[i] = lane;
  }
  return lanes;
}

function laneCount(lanes: Int32Array): number {
  let top = -1;
  for (const l of lanes) if (l > top) top = l;
  return top + 1;
}

/** Appends `count` automatic tracks of a kind after the last of that kind, numbered on from them. */
function addAutoTracks(tracks: TimelineTrack[], kind: "video" | "audio", count = 1): TimelineTrack[] {
  if (count <= 0) return tracks;
  const n = tracks.filter((t) => t.kind === kind).length;
  const made = Array.from({ length: count }, (_, i) => normalizeTrack({ id: uid(), kind, name: `${kind === "video" ? "Видео" : "Аудио"} ${n + i + 1}`, auto: true }));
  const last = tracks.map((t) => t.kind).lastIndexOf(kind);
  const at = last < 0 ? (kind === "video" ? 0 : tracks.filter((t) => t.kind === "video").length) : last + 1;
  return [...tracks.slice(0, at), ...made, ...tracks.slice(at)];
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
  const laneById = new Map(videoClips.map((c, i) => [c.id, lanes[i]!]));
  let tracks = s.tracks;
  const need = laneCount(lanes);
  tracks = addAutoTracks(tracks, "video", need - tracks.filter((t) => t.kind === "video").length);
  const video = tracks.filter((t) => t.kind === "video");
  const oldLane = new Map([...videoIds].map((id) => [id, video.findIndex((t) => t.id === id)]));
  const shift = new Map<string, number>();
  let clips = s.clips.map((c) => {
    const lane = laneById.get(c.id);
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
  const audioIds = new Set(audio.map((t) => t.id));
  // Where each clip lies now, and the clips of each track, kept up to date as clips move.
  const trackOf = clips.map((c) => c.trackId!);
  const onTrack = new Map<string, Set<number>>();
  trackOf.forEach((id, i) => {
    let set = onTrack.get(id);
    if (!set) onTrack.set(id, (set = new Set()));
    set.add(i);
  });
  const { at, end } = spans(clips);
  const movers: number[] = [];
  clips.forEach((c, i) => c.linkId && shift.has(c.linkId) && audioIds.has(c.trackId!) && movers.push(i));
  for (const i of movers) {
    const clip = clips[i]!;
    const from = audio.findIndex((t) => t.id === trackOf[i]);
    let lane = Math.max(0, from + shift.get(clip.linkId!)!);
    const taken = (l: number) => {
      for (const o of onTrack.get(audio[l]!.id) ?? []) if (o !== i && at[o]! < end[i]! - EPS && at[i]! < end[o]! - EPS) return true;
      return false;
    };
    for (;;) {
      while (audio.length <= lane) {
        tracks = addAutoTracks(tracks, "audio");
        audio = tracks.filter((t) => t.kind === "audio");
      }
      if (!taken(lane)) break;
      lane++;
    }
    const id = audio[lane]!.id;
    if (id === trackOf[i]) continue;
    onTrack.get(trackOf[i]!)!.delete(i);
    if (!onTrack.has(id)) onTrack.set(id, new Set());
    onTrack.get(id)!.add(i);
    trackOf[i] = id;
  }
  const out = clips.map((c, i) => (trackOf[i] === c.trackId ? c : { ...c, trackId: trackOf[i]! }));
  return { clips: out, tracks };
}

const DEFAULT_NAME = /^(Видео|Аудио) \d+$/;

/** Empty automatic tracks go (one of each kind stays), with the adjustment layers above them; default names renumber when the list changed. */
export function dropEmptyAutoTracks<T extends Stack & Partial<Pick<Composition, "adjust">>>(s: T, before: Pick<Composition, "tracks">): T {
  let tracks = s.tracks;
  const used = new Set(s.clips.map((c) => c.trackId));
  for (const t of s.tracks) {
    if (!t.auto || used.has(t.id)) continue;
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
