// Moving selected layers in time by a shift each clip computes; linked clips
// take the shift of the clip they follow, and sound that lands on another
// clip goes to a free track as after a drag in composition mode.
import { clipEnd, frameRound } from "../../montage/cliptime";
import { expandLinks, trackOf, unchanged } from "../../montage/ops/clips";
import { settleAudio } from "../../montage/ops/move";
import type { OpResult, TimelineClip, WorkingTimeline } from "../../montage/types";
import { contentEnd } from "../timeline/layout";
import { clipsIn } from "../../montage/idSet";

export const rateOf = (tl: Pick<WorkingTimeline, "fps">): number => (tl.fps > 0 ? tl.fps : 25);

export type LayerShift = "moveIn" | "moveOut" | "back" | "fwd" | "back10" | "fwd10" | "inToStart" | "outToEnd";

/** The shift of one clip for a command, with the playhead t. */
export function shiftFor(how: LayerShift, tl: WorkingTimeline, clip: TimelineClip, t: number): number {
  const step = 1 / rateOf(tl);
  switch (how) {
    case "moveIn":
      return frameRound(t, tl.fps) - clip.at;
    case "moveOut":
      return frameRound(t, tl.fps) - clipEnd(clip);
    case "back":
      return -step;
    case "fwd":
      return step;
    case "back10":
      return -10 * step;
    case "fwd10":
      return 10 * step;
    case "inToStart":
      return -clip.at;
    case "outToEnd":
      return contentEnd(tl) - clipEnd(clip);
  }
}

const movable = (tl: WorkingTimeline, c: TimelineClip) => !c.locked && !trackOf(tl, c.trackId)?.locked;

export function shiftLayers(tl: WorkingTimeline, selection: readonly string[], how: LayerShift, t: number): OpResult {
  const chosen = new Set(selection);
  const shifts = new Map<string, number>();
  for (const clip of tl.clips) {
    if (!chosen.has(clip.id) || shifts.has(clip.id) || !movable(tl, clip)) continue;
    const shift = shiftFor(how, tl, clip, t);
    for (const id of expandLinks(tl, [clip.id])) if (!shifts.has(id)) shifts.set(id, shift);
  }
  const fps = rateOf(tl);
  const moved: string[] = [];
  const clips = tl.clips.map((c) => {
    const shift = shifts.get(c.id);
    if (shift === undefined || !movable(tl, c)) return c;
    const at = Math.max(0, Math.round((c.at + shift) * fps) / fps);
    if (Math.abs(at - c.at) < 1e-9) return c;
    moved.push(c.id);
    return { ...c, at };
  });
  if (!moved.length) return unchanged(tl);
  return { tl: settleAudio({ ...tl, clips }, moved) };
}

/** The work area over the selected clips: [first start, last end], at least one frame long. */
export function workAreaToSelection(tl: WorkingTimeline, selection: readonly string[]): OpResult {
  const chosen = clipsIn(tl.clips, selection);
  if (!chosen.length) return unchanged(tl);
  const a = Math.min(...chosen.map((c) => c.at));
  const b = Math.max(Math.max(...chosen.map(clipEnd)), a + 1 / rateOf(tl));
  return { tl: { ...tl, range: { a, b } } };
}
