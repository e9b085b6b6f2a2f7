// Transitions on the junction of two clips: placing them, their effective
// length, and what shows at a time across them.
import { uid } from "../../core/model/uid";
import type { TimelineClip } from "../clip";
import { clipEnd, clipHandles, clipLength } from "../cliptime";
import type { OpResult, Transition, TransitionType, WorkingTimeline } from "../types";
import { editText } from "../texts";
import { sourceOf, unchanged } from "./clips";

export const junctionTolerance = (fps: number): number => Math.max(0.001, 1.5 / (fps > 0 ? fps : 25));

/** Handles count as endless for dips and for clips that can be held (generated, frozen). */
function handle(tl: WorkingTimeline, clip: TimelineClip, side: "before" | "after", type: TransitionType): number {
  if (type !== "cross" || clip.gen || clip.freeze) return Infinity;
  return clipHandles(clip, sourceOf(tl, clip))[side];
}

export function effectiveLength(tl: WorkingTimeline, tr: Pick<Transition, "aId" | "bId" | "type" | "dur">): number {
  const a = tl.clips.find((c) => c.id === tr.aId);
  const b = tl.clips.find((c) => c.id === tr.bId);
  if (!a || !b) return 0;
  const room = 2 * Math.min(handle(tl, a, "after", tr.type), handle(tl, b, "before", tr.type));
  return Math.min(tr.dur, room, 2 * Math.min(clipLength(a), clipLength(b)));
}

export const transitionLabel = (type: TransitionType): string => editText(`tr.${type}`);

/** A transition between A and the next clip B; without B (none follows) A gets a one-second fade-out. */
export function addTransition(tl: WorkingTimeline, aId: string, bId: string | null, type: TransitionType, dur = 1): OpResult {
  const a = tl.clips.find((c) => c.id === aId);
  if (!a) return unchanged(tl);
  const next = bId ?? tl.clips.filter((c) => c.trackId === a.trackId && c.at >= clipEnd(a) - junctionTolerance(tl.fps) && c.id !== a.id).sort((x, y) => x.at - y.at)[0]?.id;
  if (!next) return { tl: { ...tl, clips: tl.clips.map((c) => (c === a ? { ...c, fadeOut: 1 } : c)) } };
  const b = tl.clips.find((c) => c.id === next);
  if (!b) return unchanged(tl);
  if (a.trackId !== b.trackId) return unchanged(tl, editText("tr_track"));
  if (Math.abs(clipEnd(a) - b.at) > junctionTolerance(tl.fps)) return unchanged(tl, editText("tr_gap"));
  const eff = effectiveLength(tl, { aId, bId: b.id, type, dur });
  if (eff < 0.08) return unchanged(tl, editText(type === "cross" ? "tr_cross_room" : "tr_dip_room", transitionLabel(type)));
  const tr: Transition = { id: uid(), trackId: a.trackId!, aId, bId: b.id, type, dur };
  const transitions = [...tl.transitions.filter((t) => t.aId !== aId && t.bId !== b.id), tr];
  const out: OpResult = { tl: { ...tl, transitions } };
  if (eff < dur - 1e-9) out.toast = editText("tr_short");
  return out;
}

/** Dragging an edge: twice the pointer's distance from the junction, at least 0.04 s. */
export const draggedTransitionLength = (pointer: number, junction: number): number => Math.max(0.04, 2 * Math.abs(pointer - junction));

export interface Shown {
  clip: TimelineClip;
  /** Opacity from the transition (the clip's own comes on top). */
  alpha: number;
  /** The time the clip is shown at (an ended clip holds its last frame). */
  t: number;
}

/** What shows on one track at t, back first, and whether a white plate lies under a dip. */
export function shownAt(tl: WorkingTimeline, trackId: string, t: number): { layers: Shown[]; white: boolean } {
  const clips = tl.clips.filter((c) => c.trackId === trackId);
  for (const tr of tl.transitions) {
    if (tr.trackId !== trackId) continue;
    const a = clips.find((c) => c.id === tr.aId);
    const b = clips.find((c) => c.id === tr.bId);
    if (!a || !b) continue;
    const half = effectiveLength(tl, tr) / 2;
    const j = b.at;
    if (t < j - half || t >= j + half) continue;
    const p = (t - (j - half)) / (2 * half);
    if (tr.type === "cross") return { layers: [{ clip: a, alpha: 1, t }, { clip: b, alpha: p, t }], white: false };
    const layer = t < j ? { clip: a, alpha: (j - t) / half, t } : { clip: b, alpha: (t - j) / half, t };
    return { layers: [layer], white: tr.type === "white" };
  }
  const on = clips.find((c) => t >= c.at && t < clipEnd(c));
  if (on) return { layers: [{ clip: on, alpha: 1, t }], white: false };
  const fps = tl.fps > 0 ? tl.fps : 25;
  // Held only through the frame the export still gives it: its end rounded to the frame grid lies past the frame of t.
  const inLastFrame = (c: TimelineClip) => t - clipEnd(c) < 1 / fps && Math.round(clipEnd(c) * fps - 1e-6) > Math.floor(t * fps + 1e-6);
  const ended = clips.find((c) => t >= clipEnd(c) && inLastFrame(c));
  return { layers: ended ? [{ clip: ended, alpha: 1, t: clipEnd(ended) }] : [], white: false };
}

export type DropPlace = { kind: "junction"; aId: string; bId: string; t: number } | { kind: "head" | "tail"; clipId: string; t: number };

/** Where a transition dropped on a track at t would go: the nearest junction, or the head of the first / tail of the last clip outside the clips. */
export function transitionDropPlace(tl: WorkingTimeline, trackId: string, t: number): DropPlace | null {
  const clips = tl.clips.filter((c) => c.trackId === trackId).sort((a, b) => a.at - b.at);
  if (!clips.length) return null;
  const first = clips[0]!;
  const last = clips.reduce((m, c) => (clipEnd(c) > clipEnd(m) ? c : m));
  if (t < first.at) return { kind: "head", clipId: first.id, t: first.at };
  if (t > clipEnd(last)) return { kind: "tail", clipId: last.id, t: clipEnd(last) };
  const tol = junctionTolerance(tl.fps);
  let best: DropPlace | null = null;
  for (let i = 0; i + 1 < clips.length; i++) {
    const a = clips[i]!;
    const b = clips[i + 1]!;
    if (Math.abs(clipEnd(a) - b.at) > tol) continue;
    if (!best || Math.abs(b.at - t) < Math.abs(best.t - t)) best = { kind: "junction", aId: a.id, bId: b.id, t: b.at };
  }
  return best;
}

/** The inspector's length field: 0.04 to 30 s. */
export function setTransitionLength(tl: WorkingTimeline, id: string, dur: number): OpResult {
  const tr = tl.transitions.find((t) => t.id === id);
  if (!tr || !Number.isFinite(dur)) return unchanged(tl);
  const next = { ...tr, dur: Math.min(30, Math.max(0.04, dur)) };
  return { tl: { ...tl, transitions: tl.transitions.map((t) => (t === tr ? next : t)) } };
}
