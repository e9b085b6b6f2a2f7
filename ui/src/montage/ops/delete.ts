// Delete and ripple delete, and closing a selected gap.
import { releaseChildren } from "../params/links/parenting";
import type { TimelineClip } from "../clip";
import { clipEnd } from "../cliptime";
import type { OpResult, WorkingTimeline } from "../types";
import { editText, secs2 } from "../texts";
import { expandLinks, trackOf, unchanged } from "./clips";

export type EditMode = "cut" | "fx";

export interface DeleteOptions {
  ripple?: boolean;
  mode?: EditMode;
  /** A clip picked alone (Alt): its links stay. */
  single?: boolean;
  playhead?: number;
}

const GAP = /^gap:(.+):([^:]+)$/;

function shiftFrom(tl: WorkingTimeline, from: number, by: number): TimelineClip[] {
  return tl.clips.map((c) => (c.at >= from - 1e-9 && !trackOf(tl, c.trackId)?.locked ? { ...c, at: c.at - by } : c));
}

/** A selected gap closes when no other unlocked track has material inside it. */
function closeGap(tl: WorkingTimeline, trackId: string, point: number): OpResult {
  const own = tl.clips.filter((c) => c.trackId === trackId);
  if (own.some((c) => c.at <= point && clipEnd(c) > point)) return unchanged(tl, editText("gap_none"));
  const next = own.filter((c) => c.at > point).sort((a, b) => a.at - b.at)[0];
  if (!next) return unchanged(tl, editText("gap_none"));
  const a = own.filter((c) => clipEnd(c) <= point).reduce((m, c) => Math.max(m, clipEnd(c)), 0);
  const b = next.at;
  for (const track of tl.tracks) {
    if (track.id === trackId || track.locked) continue;
    if (tl.clips.some((c) => c.trackId === track.id && c.at < b - 1e-6 && clipEnd(c) > a + 1e-6)) return unchanged(tl, editText("gap_blocked", track.name));
  }
  return { tl: { ...tl, clips: shiftFrom(tl, b, b - a) } };
}

/** Removes the selection; with ripple (cut mode) the material after it moves left as far as every track allows. */
export function deleteSelection(tl: WorkingTimeline, selection: readonly string[], options: DeleteOptions = {}): OpResult {
  const { ripple = false, mode = "cut", single = false, playhead = 0 } = options;
  if (ripple && mode === "fx") return unchanged(tl, editText("ripple_fx"));
  if (selection.length === 1) {
    const gap = GAP.exec(selection[0]!);
    if (gap) return closeGap(tl, gap[1]!, Number(gap[2]));
  }
  const picked = new Set(selection);
  const ids = single ? picked : expandLinks(tl, selection);
  const removed = tl.clips.filter((c) => ids.has(c.id) && !trackOf(tl, c.trackId)?.locked);
  const gone = new Set(removed.map((c) => c.id));
  let next: WorkingTimeline = {
    ...tl,
    clips: releaseChildren(tl, [...gone], playhead).clips,
    transitions: tl.transitions.filter((t) => !picked.has(t.id)),
    adjust: tl.adjust.filter((a) => !picked.has(a.id)),
  };
  if (!ripple || !removed.length) return { tl: next };
  const s = Math.min(...removed.map((c) => c.at));
  const w = Math.max(...removed.map(clipEnd)) - s;
  const after = next.clips.filter((c) => c.at >= s - 1e-9 && !trackOf(next, c.trackId)?.locked);
  let d = w;
  for (const c of after) {
    const before = next.clips.filter((o) => o.trackId === c.trackId && o.at < s - 1e-9).reduce((m, o) => Math.max(m, clipEnd(o)), 0);
    d = Math.min(d, c.at - before);
  }
  d = Math.max(0, d);
  if (d > 0) next = { ...next, clips: shiftFrom(next, s, d) };
  if (d < w - 0.001) return { tl: next, toast: d <= 0 ? editText("ripple_none") : editText("ripple_part", secs2(d), secs2(w)) };
  return { tl: next };
}
