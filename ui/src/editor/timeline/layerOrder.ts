import type { TimelineClip, WorkingTimeline } from "../../montage";

/** Layers in stacking order, front first, kept to the find text and the shy switch. */
export function layerOrder(tl: Pick<WorkingTimeline, "clips" | "sources" | "hideShy">, find: string): TimelineClip[] {
  const q = find.trim().toLowerCase();
  const name = (c: TimelineClip) => `${c.name ?? ""} ${tl.sources.find((s) => s.id === c.sourceId)?.name ?? ""}`.toLowerCase();
  return [...tl.clips]
    .sort((a, b) => (a.z ?? 0) - (b.z ?? 0))
    .filter((c) => (!tl.hideShy || !c.shy) && (!q || name(c).includes(q)));
}
