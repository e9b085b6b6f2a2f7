// What every committed edit runs: ranks, lanes, tracks, then the records that
// an edit can leave dangling (mattes, transitions, groups).
import type { TimelineClip } from "./clip";
import { clipEnd } from "./cliptime";
import { dropEmptyAutoTracks, fillRanks, layoutLanes, renumberRanks, rerankMoved } from "./stacking";
import type { Composition, Transition } from "./types";

export interface Normalized<T> {
  tl: T;
  /** Names of the layers whose track matte was removed. */
  mattes: string[];
  /** How many transitions were removed. */
  transitions: number;
}

/** Transitions stay only while their two clips lie on one track and touch; they follow that track. */
export function pruneTransitions<T extends Pick<Composition, "clips" | "transitions">>(tl: T): { tl: T; removed: number } {
  if (!tl.transitions.length) return { tl, removed: 0 };
  const byId = new Map(tl.clips.map((c) => [c.id, c]));
  let removed = 0;
  const kept: Transition[] = [];
  for (const tr of tl.transitions) {
    const a = byId.get(tr.aId);
    const b = byId.get(tr.bId);
    if (!a || !b || a.trackId !== b.trackId || Math.abs(clipEnd(a) - b.at) > 0.001) {
      removed++;
      continue;
    }
    kept.push(tr.trackId === a.trackId ? tr : { ...tr, trackId: a.trackId! });
  }
  const same = removed === 0 && kept.every((t, i) => t === tl.transitions[i]);
  return { tl: same ? tl : { ...tl, transitions: kept }, removed };
}

/** Whether a clip's track matte still finds its source layer; asked of every clip with a matte. */
function matteCheck(tl: Pick<Composition, "clips" | "tracks">): (clip: TimelineClip) => boolean {
  const ids = new Set(tl.clips.map((c) => c.id));
  const shown = new Set(tl.tracks.filter((t) => t.kind === "video" && !t.hidden).map((t) => t.id));
  // "above" needs a visible video layer in front: the frontmost one decides.
  let front = Infinity;
  for (const c of tl.clips) if (!c.hidden && shown.has(c.trackId!) && c.z! < front) front = c.z!;
  return (clip) => {
    const m = clip.trkMat;
    if (!m) return true;
    if (m.from === "clip") return m.srcId !== clip.id && ids.has(m.srcId as string);
    return front < clip.z!;
  };
}

const layerName = (c: TimelineClip) => c.name || (typeof c.gen?.type === "string" ? c.gen.type : "") || c.id;

/** Members of each group next to each other in rank, at the group's frontmost place. */
export function groupsContiguous<T extends Pick<Composition, "clips" | "tracks">>(tl: T): T {
  if (!tl.clips.some((c) => c.groupId)) return tl;
  const sorted = [...tl.clips].sort((a, b) => a.z! - b.z!);
  const members = new Map<string, TimelineClip[]>();
  for (const c of sorted) if (c.groupId) (members.get(c.groupId) ?? members.set(c.groupId, []).get(c.groupId)!).push(c);
  const order: TimelineClip[] = [];
  const done = new Set<string>();
  for (const c of sorted) {
    if (!c.groupId) order.push(c);
    else if (!done.has(c.groupId)) {
      done.add(c.groupId);
      order.push(...members.get(c.groupId)!);
    }
  }
  const rank = new Map(order.map((c, i) => [c.id, i]));
  if (tl.clips.every((c) => c.z === rank.get(c.id))) return tl;
  return renumberRanks({ ...tl, clips: tl.clips.map((c) => (c.z === rank.get(c.id) ? c : { ...c, z: rank.get(c.id)! })) });
}

/** The full normaliser of a committed edit, against the state before it (or before its gesture). */
export function normalizeTimeline<T extends Composition>(before: Composition, after: T): Normalized<T> {
  let tl = fillRanks(after);
  tl = rerankMoved(before.clips.every((c) => typeof c.z === "number") ? before : fillRanks(before), tl);
  tl = layoutLanes(tl);
  tl = dropEmptyAutoTracks(tl, before);
  const trackIds = new Set(tl.tracks.map((t) => t.id));
  if (tl.clips.some((c) => !trackIds.has(c.trackId!))) tl = { ...tl, clips: tl.clips.filter((c) => trackIds.has(c.trackId!)) };
  tl = renumberRanks(tl);
  const mattes: string[] = [];
  let transitions = 0;
  for (let pass = 0; pass < 2; pass++) {
    const resolves = matteCheck(tl);
    if (tl.clips.some((c) => !resolves(c))) {
      tl = {
        ...tl,
        clips: tl.clips.map((c) => {
          if (resolves(c)) return c;
          mattes.push(layerName(c));
          return { ...c, trkMat: null };
        }),
      };
    }
    const pruned = pruneTransitions(tl);
    tl = pruned.tl;
    transitions += pruned.removed;
    const used = new Set(tl.clips.map((c) => c.groupId).filter(Boolean));
    if (tl.groups && tl.groups.some((g) => !used.has(g.id))) tl = { ...tl, groups: tl.groups.filter((g) => used.has(g.id)) };
    const grouped = groupsContiguous(tl);
    if (grouped === tl) break;
    tl = grouped;
  }
  return { tl, mattes, transitions };
}
