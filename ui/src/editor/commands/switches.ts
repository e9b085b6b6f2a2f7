// The layer switches of composition mode: lock, quality, adjustment,
// collapse, hiding the others, and stepping through the blend modes.
import { blendModes, blendOf } from "../../montage/effects/blend";
import { unchanged } from "../../montage/ops/clips";
import type { OpResult, TimelineClip, WorkingTimeline } from "../../montage/types";
import { clipsIn, idSet } from "../../montage/idSet";

const patchClips = (tl: WorkingTimeline, fn: (c: TimelineClip) => TimelineClip): OpResult => {
  let changed = false;
  const clips = tl.clips.map((c) => {
    const next = fn(c);
    if (next !== c) changed = true;
    return next;
  });
  return changed ? { tl: { ...tl, clips } } : unchanged(tl);
};

const selectedOf = (tl: WorkingTimeline, selection: readonly string[]) => clipsIn(tl.clips, selection);

/** Locks every selected clip, or unlocks them all when all are locked. */
export function toggleLock(tl: WorkingTimeline, selection: readonly string[]): OpResult {
  const chosen = selectedOf(tl, selection);
  if (!chosen.length) return unchanged(tl);
  const lock = !chosen.every((c) => c.locked);
  const ids = new Set(chosen.map((c) => c.id));
  return patchClips(tl, (c) => (ids.has(c.id) && !!c.locked !== lock ? { ...c, locked: lock } : c));
}

export const anyLocked = (tl: WorkingTimeline): boolean => tl.clips.some((c) => c.locked);

export const unlockAll = (tl: WorkingTimeline): OpResult => patchClips(tl, (c) => (c.locked ? { ...c, locked: false } : c));

export type LayerSwitch = "quality" | "adjust" | "crisp";

const isCtrl = (tl: WorkingTimeline, c: TimelineClip) => tl.tracks.find((t) => t.id === c.trackId)?.kind === "ctrl";
const drawsOutline = (c: TimelineClip) => c.gen?.type === "text" || c.gen?.type === "shape";

/** The selected clips a switch applies to: not control layers; collapse only for text and shape layers. */
export function switchTargets(tl: WorkingTimeline, selection: readonly string[], which: LayerSwitch): TimelineClip[] {
  return selectedOf(tl, selection).filter((c) => !isCtrl(tl, c) && (which !== "crisp" || drawsOutline(c)));
}

const isOn = (c: TimelineClip, which: LayerSwitch) => (which === "quality" ? c.quality === "draft" : which === "adjust" ? c.adjust === true : c.crisp === true);

function setSwitch(c: TimelineClip, which: LayerSwitch, on: boolean): TimelineClip {
  const next = { ...c } as Record<string, unknown>;
  const field = which;
  if (on) next[field] = which === "quality" ? "draft" : true;
  else delete next[field];
  return next as unknown as TimelineClip;
}

/** All of them on: all off; otherwise those that are off go on. */
export function toggleSwitch(tl: WorkingTimeline, selection: readonly string[], which: LayerSwitch): OpResult {
  const targets = switchTargets(tl, selection, which);
  if (!targets.length) return unchanged(tl);
  const on = !targets.every((c) => isOn(c, which));
  const ids = new Set(targets.map((c) => c.id));
  return patchClips(tl, (c) => (ids.has(c.id) && isOn(c, which) !== on ? setSwitch(c, which, on) : c));
}

export function hideOthers(tl: WorkingTimeline, selection: readonly string[]): OpResult {
  const chosen = idSet(selection);
  return patchClips(tl, (c) => (!chosen.has(c.id) && !c.hidden ? { ...c, hidden: true } : c));
}

export const anyHidden = (tl: WorkingTimeline): boolean => tl.clips.some((c) => c.hidden);

export const showAll = (tl: WorkingTimeline): OpResult => patchClips(tl, (c) => (c.hidden ? { ...c, hidden: false } : c));

/** Each selected clip takes the next (or previous) blend mode, cyclically. */
export function stepBlend(tl: WorkingTimeline, selection: readonly string[], dir: 1 | -1): OpResult {
  const ids = blendModes().map(([id]) => id);
  const chosen = new Set(selection);
  return patchClips(tl, (c) => {
    if (!chosen.has(c.id)) return c;
    const i = ids.indexOf(blendOf(c));
    const next = ids[(i + dir + ids.length) % ids.length]!;
    return { ...c, blend: next === "normal" ? null : next };
  });
}
