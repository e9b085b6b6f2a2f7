// Two placement commands of composition mode: the anchor back to the centre
// of the layer's content, the picture kept where it was, and the layer
// centred in the frame.
import { unchanged } from "../../montage/ops/clips";
import type { OpResult, WorkingTimeline } from "../../montage/types";
import { clipAt } from "../../montage/params/clipparams";
import { patchAt } from "../viewer/applyTransform";
import { rotate } from "../viewer/handleMath";
import { alignLayers } from "./panels/align";
import { idSet } from "../../montage/idSet";

const tidy = (v: number) => Math.round(v * 1000) / 1000;

/** The anchor of each selected layer at 0 at time t; its position takes up what the anchor moved, so nothing shifts on screen. */
export function centreAnchor(tl: WorkingTimeline, ids: readonly string[], t: number): OpResult {
  let changed = false;
  const chosen = idSet(ids);
  const clips = tl.clips.map((c) => {
    if (!chosen.has(c.id)) return c;
    const v = clipAt(c, t);
    const a = { x: v.ax ?? 0, y: v.ay ?? 0 };
    if (a.x === 0 && a.y === 0) return c;
    const sx = (v.scale ?? 1) * (v.flipH ? -1 : 1);
    const sy = (v.scaleY ?? v.scale ?? 1) * (v.flipV ? -1 : 1);
    // The picture stood displaced by the anchor less the anchor scaled and turned.
    const turned = rotate({ x: a.x * sx, y: a.y * sy }, v.rot ?? 0);
    changed = true;
    return { ...c, ...patchAt(c, { ax: 0, ay: 0, x: tidy((v.x ?? 0) + a.x - turned.x), y: tidy((v.y ?? 0) + a.y - turned.y) }, t) };
  });
  return changed ? { tl: { ...tl, clips } } : unchanged(tl);
}

/** Each selected layer's box centred in the frame at time t, as the align panel centres on the composition. */
export function centreInFrame(tl: WorkingTimeline, ids: readonly string[], t: number): OpResult {
  const across = alignLayers(tl, ids, t, "hcenter", true).tl;
  const out = alignLayers(across, ids, t, "vcenter", true).tl;
  return out === tl ? unchanged(tl) : { tl: out };
}
