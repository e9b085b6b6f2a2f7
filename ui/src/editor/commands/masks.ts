// The mask commands of composition mode: a new mask over the whole layer,
// which becomes the page's active mask, and inverting the active mask (or
// every mask of the layer when none of its masks is active).
import { contentBox } from "../../media/viewer/LegacyFrame";
import { addBoxMask, invertMask } from "../../montage/effects/masks";
import { patchClip } from "../../montage";
import { unchanged } from "../../montage/ops/clips";
import type { OpResult, TimelineClip, WorkingTimeline } from "../../montage/types";
import { clipsIn } from "../../montage/idSet";

const active = new Map<string, { clipId: string; maskId: string }>();

export const activeMaskOf = (pageKey: string) => active.get(pageKey) ?? null;
export const setActiveMask = (pageKey: string, clipId: string, maskId: string): void => void active.set(pageKey, { clipId, maskId });

/** A mask just drawn with the viewer's mask tools (the layer's last) becomes the active one too. */
export function activateLastMask(pageKey: string, tl: WorkingTimeline, clipId: string): void {
  const last = tl.clips.find((c) => c.id === clipId)?.masks?.at(-1);
  if (last?.id) setActiveMask(pageKey, clipId, String(last.id));
}

/** The one selected layer that can carry masks: a layer on a video track. */
export function maskTarget(tl: WorkingTimeline, ids: readonly string[]): TimelineClip | null {
  const picked = clipsIn(tl.clips, ids);
  if (picked.length !== 1) return null;
  const clip = picked[0]!;
  return tl.tracks.some((k) => k.id === clip.trackId && k.kind === "video") ? clip : null;
}

/** A rectangle over the layer's whole content box, in the layer's own pixels; answers the new mask's id. */
export function addFullMask(tl: WorkingTimeline, ids: readonly string[]): OpResult & { maskId: string | null } {
  const clip = maskTarget(tl, ids);
  if (!clip) return { ...unchanged(tl), maskId: null };
  const box = contentBox(clip, tl.w, tl.h);
  const patch = addBoxMask(clip, "rect", { x: 0, y: 0, w: box.w, h: box.h });
  const made = patch.masks!.at(-1) as { id: string };
  return { ...patchClip(tl, clip.id, patch), maskId: made.id };
}

/** The active mask of the one selected layer inverted, or all its masks when it has no active one. */
export function invertMasks(tl: WorkingTimeline, ids: readonly string[], activeId: string | null): OpResult {
  const clip = maskTarget(tl, ids);
  const masks = (clip?.masks ?? []).map((m) => String(m?.id));
  if (!clip || !masks.length) return unchanged(tl);
  const which = activeId && masks.includes(activeId) ? [activeId] : masks;
  const patch = which.reduce<Partial<TimelineClip>>((p, id) => invertMask({ masks: p.masks ?? clip.masks ?? [] }, id) ?? p, {});
  return patchClip(tl, clip.id, patch);
}
