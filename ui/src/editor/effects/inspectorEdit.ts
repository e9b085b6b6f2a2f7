// How the inspector changes the selection: every change is one committed
// edit of the working timeline; a drag commits live and ends with one step.
import type { EditorPage } from "../editorPages";
import { patchClip, type AdjustmentLayer, type TimelineClip, type WorkingTimeline } from "../../montage";

export type Selected = { kind: "clip"; clip: TimelineClip } | { kind: "adjust"; clip: TimelineClip; adj: AdjustmentLayer };

/** An adjustment layer as a clip record, so the effect and mask code reads both alike. */
export function adjustClip(a: AdjustmentLayer): TimelineClip {
  const out: TimelineClip = { id: a.id, at: a.at, in: a.in, out: a.out, effects: a.effects, masks: a.masks, adjust: true };
  if (a.kf) out.kf = a.kf;
  if (a.kfMod) out.kfMod = a.kfMod;
  return out;
}

/** The first selected clip or adjustment layer of the working timeline. */
export function selectedOf(tl: WorkingTimeline, selection: readonly string[]): Selected | null {
  for (const id of selection) {
    const clip = tl.clips.find((c) => c.id === id);
    if (clip) return { kind: "clip", clip };
    const adj = tl.adjust.find((a) => a.id === id);
    if (adj) return { kind: "adjust", clip: adjustClip(adj), adj };
  }
  return null;
}

const ADJUST_FIELDS = ["effects", "masks", "kf", "kfMod"] as const;

export function applied(tl: WorkingTimeline, id: string, patch: Partial<TimelineClip>): WorkingTimeline {
  if (tl.clips.some((c) => c.id === id)) return patchClip(tl, id, patch).tl;
  const adjust = tl.adjust.map((a) => {
    if (a.id !== id) return a;
    const next: Record<string, unknown> = { ...a };
    for (const k of ADJUST_FIELDS) if (k in patch) next[k] = patch[k] ?? (k === "effects" || k === "masks" ? [] : null);
    return next as unknown as AdjustmentLayer;
  });
  return { ...tl, adjust };
}

/** Applies a patch made from the current record; false when nothing changed or it was refused. */
export function editSelected(page: EditorPage, id: string, make: (clip: TimelineClip) => Partial<TimelineClip> | undefined, live = false): boolean {
  if (page.readOnly) return false;
  const from = page.session.timeline();
  const current = selectedOf(from, [id]);
  if (!current) return false;
  const patch = make(current.clip);
  if (!patch) return false;
  const next = applied(from, id, patch);
  return next !== from && page.session.commit(next, live ? { live: true } : {});
}
