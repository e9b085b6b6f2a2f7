// Layer marks inside a nested composition, shown on the clip that plays it:
// a mark's time goes from the inner layer's source clock to the nested
// composition's clock, then through the host clip's timing to the timeline.
// Dragging one moves it inside the composition by the same binding rules.
import { markerLabel, markerMoveLimits, moveMarker } from "../../montage/params/markers";
import { sourceTime, timelineTime } from "../../montage/params/cliptime";
import { patchClip, type MontageProject, type WorkingTimeline } from "../../montage";
import type { EditorPage } from "../editorPages";
import type { LayerMarker, TimelineClip } from "../../montage/clip";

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

/** Runs a pointer gesture: live steps while it moves, the final step on release. */
export type PointerFollow = (move: (e: PointerEvent) => void, up: (e: PointerEvent) => void) => void;

export const followPointer: PointerFollow = (move, up) => {
  const onUp = (ev: PointerEvent) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", onUp);
    up(ev);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", onUp);
};

/** A clip's own mark dragged along it, within the limits its binding allows; one undo step. */
export function dragOwnMark(page: EditorPage, clip: TimelineClip, id: string, timeAt: (e: PointerEvent) => number, follow: PointerFollow = followPointer): void {
  const base = page.session.timeline();
  const mark = clip.marks?.find((m) => m.id === id);
  if (!mark) return;
  const limits = markerMoveLimits(clip, mark);
  const at = (ev: PointerEvent) => patchClip(base, clip.id, moveMarker(clip, id, Math.min(limits.max, Math.max(limits.min, sourceTime(clip, timeAt(ev)))))).tl;
  follow(
    (ev) => page.session.commit(at(ev), { live: true }),
    (ev) => page.session.commit(at(ev)),
  );
}

/** A mark of a layer inside the nested composition ("{comp}|{clip}|{mark}"), moved there through the host's timing; one undo step. */
export function dragNestedMark(page: EditorPage, host: TimelineClip, key: string, timeAt: (e: PointerEvent) => number, follow: PointerFollow = followPointer): void {
  const [compId, clipId, markId] = key.split("|") as [string, string, string];
  const base = page.session.project();
  const at = (ev: PointerEvent) => moveNestedMark(base, { compId, clipId, markId }, host, timeAt(ev));
  follow(
    (ev) => page.session.commitProject(at(ev), { history: false }),
    (ev) => {
      const next = at(ev);
      // Back to where it started, then the whole move as one step.
      page.session.commitProject(base, { history: false });
      if (next !== base) page.session.commitProject(next);
    },
  );
}
