// Fitting layers to the composition: the content box scaled to the frame
// (both axes, or uniformly by width or height) and centred, as the viewer
// places boxes; layers with scale keys are left alone.
import { contentBox } from "../../media/viewer/LegacyFrame";
import { unchanged } from "../../montage/ops/clips";
import type { OpResult, TimelineClip, WorkingTimeline } from "../../montage/types";
import { rotate } from "../viewer/handleMath";
import { idSet } from "../../montage/idSet";

export type FitHow = "both" | "width" | "height";

const scaleKeyed = (c: TimelineClip) => (c.kf?.scale?.length ?? 0) > 0 || (c.kf?.scaleY?.length ?? 0) > 0;
const near = (a: number | undefined, b: number) => Math.abs((a ?? 0) - b) < 1e-9;

/** The placement that fits one clip, or null when its box is empty. */
export function fitPlacement(clip: TimelineClip, W: number, H: number, how: FitHow): { x: number; y: number; scale: number; scaleY: number | null } | null {
  const box = contentBox(clip, W, H);
  if (!(box.w > 0) || !(box.h > 0)) return null;
  const sx = how === "height" ? H / box.h : W / box.w;
  const sy = how === "width" ? W / box.w : H / box.h;
  const off = rotate({ x: (box.x + box.w / 2 - W / 2) * sx, y: (box.y + box.h / 2 - H / 2) * sy }, clip.rot ?? 0);
  return { x: -off.x, y: -off.y, scale: sx, scaleY: how === "both" && Math.abs(sx - sy) > 1e-9 ? sy : null };
}

export function fitLayers(tl: WorkingTimeline, selection: readonly string[], how: FitHow): OpResult {
  let changed = false;
  const chosen = idSet(selection);
  const clips = tl.clips.map((c) => {
    if (!chosen.has(c.id) || scaleKeyed(c)) return c;
    const p = fitPlacement(c, tl.w, tl.h, how);
    if (!p) return c;
    const same = near(c.x, p.x) && near(c.y, p.y) && near(c.scale ?? 1, p.scale) && (p.scaleY === null ? c.scaleY == null : near(c.scaleY ?? undefined, p.scaleY));
    if (same) return c;
    changed = true;
    return { ...c, x: p.x, y: p.y, scale: p.scale, scaleY: p.scaleY };
  });
  return changed ? { tl: { ...tl, clips } } : unchanged(tl);
}
