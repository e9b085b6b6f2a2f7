// Pointer drags of the timeline turned into montage operations: each step
// commits live against the timeline at the press, the release commits once,
// so a drag is one undo step.
import { dragTargets, expandLinks, frameRound, moveClips, rippleTrim, snapTimes, trimClipEdge, trimExclusions, clipEnd, type TimeTarget, type WorkingTimeline } from "../../montage";
import type { EditorPage } from "../editorPages";

export interface MoveDrag {
  base: WorkingTimeline;
  ids: string[];
  grabId: string;
  single: boolean;
  mode: "cut" | "fx";
}

/** The snapped time offset of a move and the snap line, if any. */
export function snapMove(d: MoveDrag, dt: number, zoom: number, playhead: number): { dt: number; line: TimeTarget | null } {
  const set = d.single ? new Set(d.ids) : expandLinks(d.base, d.ids);
  const moved = d.base.clips.filter((c) => set.has(c.id));
  const candidates = moved.flatMap((c) => [c.at + dt, clipEnd(c) + dt]);
  const snap = snapTimes(candidates, dragTargets(d.base, { playhead, exclude: set }), zoom);
  return snap ? { dt: dt + snap.shift, line: snap.target } : { dt, line: null };
}

export function moveStep(page: EditorPage, d: MoveDrag, dt: number, dTrack: number, newTrack: "video" | "audio" | null, release: boolean): void {
  const out = moveClips(d.base, d.ids, { dt, dTrack, grabId: d.grabId, mode: d.mode, single: d.single, newTrack, release });
  page.session.commit(out.tl, release ? {} : { live: true });
}

export interface TrimDrag {
  base: WorkingTimeline;
  id: string;
  edge: "left" | "right";
  single: boolean;
  ripple: boolean;
}

/** The snapped edge time of a trim. */
export function snapTrim(d: TrimDrag, t: number, zoom: number, playhead: number): { t: number; line: TimeTarget | null } {
  const ids = d.single ? new Set([d.id]) : expandLinks(d.base, [d.id]);
  const exclude = new Set([...ids, ...trimExclusions(d.base, [...ids], d.edge)]);
  const snap = snapTimes([t], dragTargets(d.base, { playhead, exclude }), zoom);
  return snap ? { t: t + snap.shift, line: snap.target } : { t, line: null };
}

export function trimStep(page: EditorPage, d: TrimDrag, t: number, release: boolean): void {
  const at = frameRound(Math.max(0, t), d.base.fps);
  let tl = d.base;
  if (d.ripple) tl = rippleTrim(tl, d.id, d.edge, at).tl;
  else for (const id of d.single ? [d.id] : expandLinks(d.base, [d.id])) tl = trimClipEdge(tl, id, d.edge, at).tl;
  page.session.commit(tl, release ? {} : { live: true });
}
