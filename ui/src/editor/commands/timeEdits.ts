// Time commands over the selection: time remap on or off for all, freezing
// under the playhead, and reverse.
import { clipEnd } from "../../montage/cliptime";
import { freezeAtPlayhead, timeRemapOff, timeRemapOn, type RemapResult } from "../../montage/ops/timeRemap";
import { unchanged } from "../../montage/ops/clips";
import type { TimelineClip, WorkingTimeline } from "../../montage/types";
import { clipsIn } from "../../montage/idSet";

/** Clips of moving-picture media or sequences: what time remap works on. */
export function remappable(tl: WorkingTimeline, selection: readonly string[]): TimelineClip[] {
  return clipsIn(tl.clips, selection).filter((c) => {
    const src = tl.sources.find((s) => s.id === c.sourceId);
    return !!src && (src.kind === "media" || src.kind === "seq") && src.hasVideo;
  });
}

const remapped = (c: TimelineClip) => (c.kf?.remap?.length ?? 0) > 0;

/** When not all have remap keys, on for those without; else off for all. */
export function toggleRemap(tl: WorkingTimeline, selection: readonly string[]): RemapResult {
  const clips = remappable(tl, selection);
  if (!clips.length) return { ...unchanged(tl), inexact: false };
  if (clips.every(remapped)) return { tl: clips.reduce((acc, c) => timeRemapOff(acc, c.id).tl, tl), inexact: false };
  let next = tl;
  let inexact = false;
  for (const c of clips.filter((x) => !remapped(x))) {
    const out = timeRemapOn(next, c.id);
    next = out.tl;
    inexact ||= out.inexact;
  }
  return { tl: next, inexact };
}

/** The remappable selected clips that lie under the playhead. */
export const freezable = (tl: WorkingTimeline, selection: readonly string[], t: number): TimelineClip[] =>
  remappable(tl, selection).filter((c) => c.at <= t && t < clipEnd(c));

export function freezeSelection(tl: WorkingTimeline, selection: readonly string[], t: number): RemapResult {
  let next = tl;
  let inexact = false;
  for (const c of freezable(tl, selection, t)) {
    const out = freezeAtPlayhead(next, c.id, t);
    next = out.tl;
    inexact ||= out.inexact;
  }
  return { tl: next, inexact };
}
