// Links, sound, speed, duration, freeze and reverse, duplicates and nudging
// of selected clips.
import { uid } from "../../core/model/uid";
import type { TimelineClip } from "../clip";
import { clipLength } from "../cliptime";
import type { OpResult, WorkingTimeline } from "../types";
import { editText } from "../texts";
import { expandLinks, unchanged } from "./clips";

const patch = (tl: WorkingTimeline, ids: ReadonlySet<string>, change: (c: TimelineClip) => TimelineClip): OpResult => {
  let changed = false;
  const clips = tl.clips.map((c) => {
    if (!ids.has(c.id)) return c;
    const next = change(c);
    if (next !== c) changed = true;
    return next;
  });
  return changed ? { tl: { ...tl, clips } } : unchanged(tl);
};

/** A clip patch made by the properties code (layer marks with their binding and stretching, keys) as an edit. */
export function patchClip(tl: WorkingTimeline, id: string, change: Partial<TimelineClip> | undefined): OpResult {
  if (!change) return unchanged(tl);
  return patch(tl, new Set([id]), (c) => ({ ...c, ...change }));
}

/** "Связать выделенные клипы": one new link for the clips and everything already linked to them. */
export function linkClips(tl: WorkingTimeline, selection: readonly string[]): OpResult {
  const ids = expandLinks(tl, selection);
  if (tl.clips.filter((c) => ids.has(c.id)).length < 2) return unchanged(tl);
  const linkId = uid();
  return patch(tl, ids, (c) => ({ ...c, linkId }));
}

/** "Отвязать звук от картинки": the clip and every clip sharing its link lose it. */
export function unlinkClips(tl: WorkingTimeline, selection: readonly string[]): OpResult {
  return patch(tl, expandLinks(tl, selection), (c) => (c.linkId ? { ...c, linkId: null } : c));
}

export function toggleMute(tl: WorkingTimeline, selection: readonly string[]): OpResult {
  return patch(tl, new Set(selection), (c) => ({ ...c, muted: !c.muted }));
}

/** Speed in per cent (0 turns the freeze frame on); stored within 0.01..20. */
export function setSpeedPercent(tl: WorkingTimeline, selection: readonly string[], percent: number): OpResult {
  if (!Number.isFinite(percent)) return unchanged(tl);
  if (percent <= 0) return setFreeze(tl, selection, true);
  const speed = Math.min(20, Math.max(0.01, Math.min(2000, percent) / 100));
  return patch(tl, new Set(selection), (c) => ({ ...c, speed, freeze: false, hold: 0 }));
}

/** A freeze clip holds the value; others change speed so their stretch lasts it. */
export function setDuration(tl: WorkingTimeline, selection: readonly string[], seconds: number): OpResult {
  if (!(seconds >= 0.02)) return unchanged(tl);
  return patch(tl, new Set(selection), (c) => {
    if (c.freeze) return { ...c, hold: Math.max(0.02, seconds) };
    const span = c.out - c.in;
    return span > 0 ? { ...c, speed: Math.min(20, Math.max(0.01, span / seconds)) } : c;
  });
}

export function setFreeze(tl: WorkingTimeline, selection: readonly string[], on: boolean): OpResult {
  return patch(tl, new Set(selection), (c) => (on ? { ...c, freeze: true, hold: clipLength(c), reverse: false } : c.freeze ? { ...c, freeze: false, hold: 0 } : c));
}

export const REVERSE_LIMIT_S = 120;

/** Toggles reverse; the reversed copy is kept only when turning it on. Answers whether a copy must be made. */
export function toggleReverse(tl: WorkingTimeline, id: string): OpResult & { needsCopy: boolean } {
  const clip = tl.clips.find((c) => c.id === id);
  if (!clip) return { tl, needsCopy: false };
  const on = !clip.reverse;
  if (on && clip.out - clip.in > REVERSE_LIMIT_S) return { tl, toast: editText("reverse_long"), needsCopy: false };
  const fits = clip.revProxy && Math.abs(clip.revProxy.in - clip.in) <= 0.001 && Math.abs(clip.revProxy.out - clip.out) <= 0.001;
  const next = { ...clip, reverse: on, freeze: false, revProxy: on ? (clip.revProxy ?? null) : null };
  return { tl: { ...tl, clips: tl.clips.map((c) => (c === clip ? next : c)) }, needsCopy: on && !fits && !!clip.sourceId };
}

/** A reversed copy that is ready lands in the clip only while it still plays that stretch backwards. */
/** A reversed copy fits a clip only while the clip still plays that exact stretch backwards. */
export function takesReversedCopy(clip: TimelineClip, copy: { in: number; out: number }): boolean {
  return !!clip.reverse && Math.abs(clip.in - copy.in) <= 0.001 && Math.abs(clip.out - copy.out) <= 0.001;
}

export function storeReversedCopy(tl: WorkingTimeline, id: string, copy: { path: string; in: number; out: number }): OpResult {
  const clip = tl.clips.find((c) => c.id === id);
  if (!clip || !takesReversedCopy(clip, copy)) return unchanged(tl);
  return patch(tl, new Set([id]), (c) => ({ ...c, revProxy: { ...copy } }));
}

/** Ctrl+D: copies with new ids and links, just in front of what they copy; answers the copies' ids. */
export function duplicateClips(tl: WorkingTimeline, selection: readonly string[]): OpResult & { ids: string[] } {
  const ids = expandLinks(tl, selection);
  const links = new Map<string, string>();
  const copies: TimelineClip[] = [];
  for (const c of tl.clips) {
    if (!ids.has(c.id)) continue;
    let linkId: string | null = null;
    if (c.linkId) {
      if (!links.has(c.linkId)) links.set(c.linkId, uid());
      linkId = links.get(c.linkId)!;
    }
    copies.push({ ...c, id: uid(), linkId, z: (c.z ?? 0) - 0.5 });
  }
  if (!copies.length) return { tl, ids: [] };
  return { tl: { ...tl, clips: [...tl.clips, ...copies] }, ids: copies.map((c) => c.id) };
}

/** Arrow keys in the viewer: selected clips move by pixels. */
export function nudgeClips(tl: WorkingTimeline, selection: readonly string[], dx: number, dy: number): OpResult {
  return patch(tl, new Set(selection), (c) => (c.locked ? c : { ...c, x: (c.x ?? 0) + dx, y: (c.y ?? 0) + dy }));
}

/** Arrow keys outside the viewer: a frame (a second with Shift); with Ctrl a frame (ten with Shift). */
export function playheadStep(t: number, fps: number, dir: 1 | -1, keys: { shift?: boolean; ctrl?: boolean } = {}): number {
  const f = 1 / (fps > 0 ? fps : 25);
  const step = keys.ctrl ? (keys.shift ? 10 * f : f) : keys.shift ? 1 : f;
  return Math.max(0, Math.round((t + dir * step) * (fps > 0 ? fps : 25)) / (fps > 0 ? fps : 25));
}
