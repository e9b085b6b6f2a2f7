// Layer marks inside a nested composition, shown on the clip that plays it:
// a mark's time goes from the inner layer's source clock to the nested
// composition's clock, then through the host clip's timing to the timeline.
// Dragging one moves it inside the composition by the same binding rules.
import { markerLabel, markerMoveLimits, moveMarker } from "../props/markers";
import { sourceTime, timelineTime } from "../props/cliptime";
import type { MontageProject, WorkingTimeline } from "../montage";
import type { LayerMarker, TimelineClip } from "./clip";

export interface NestedMark {
  compId: string;
  clipId: string;
  mark: LayerMarker;
  /** Timeline time on the host's composition. */
  t: number;
  label: string;
}

/** The inner composition a clip plays, when its source is one. */
function nestedCompOf(project: Pick<MontageProject, "timelines">, tl: Pick<WorkingTimeline, "sources">, host: TimelineClip) {
  const src = tl.sources.find((s) => s.id === host.sourceId);
  return src?.kind === "comp" && src.compId ? project.timelines.find((c) => c.id === src.compId) : undefined;
}

/** The marks of the layers inside the composition a clip plays, within the clip's span. */
export function nestedMarks(project: Pick<MontageProject, "timelines">, tl: Pick<WorkingTimeline, "sources">, host: TimelineClip, hostEnd: number): NestedMark[] {
  const comp = nestedCompOf(project, tl, host);
  if (!comp) return [];
  const out: NestedMark[] = [];
  for (const inner of comp.clips)
    for (const mark of inner.marks ?? []) {
      const t = timelineTime(host, timelineTime(inner, mark.u));
      if (t >= host.at - 1e-9 && t <= hostEnd + 1e-9) out.push({ compId: comp.id, clipId: inner.id, mark, t, label: markerLabel(inner, mark) });
    }
  return out;
}

/** The project with a nested mark moved to timeline time t of the host, kept within its binding's limits. */
export function moveNestedMark(project: MontageProject, at: Pick<NestedMark, "compId" | "clipId"> & { markId: string }, host: TimelineClip, t: number): MontageProject {
  const comp = project.timelines.find((c) => c.id === at.compId);
  const inner = comp?.clips.find((c) => c.id === at.clipId);
  const mark = inner?.marks?.find((m) => m.id === at.markId);
  if (!comp || !inner || !mark) return project;
  const limits = markerMoveLimits(inner, mark);
  const u = Math.min(limits.max, Math.max(limits.min, sourceTime(inner, sourceTime(host, t))));
  const patch = moveMarker(inner, at.markId, u);
  const clips = comp.clips.map((c) => (c.id === inner.id ? ({ ...c, ...patch } as TimelineClip) : c));
  return { ...project, timelines: project.timelines.map((c) => (c.id === comp.id ? { ...c, clips } : c)) };
}
