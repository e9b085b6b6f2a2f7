// Nesting one composition in another: refused when it would contain itself.
import { uid } from "../../core/model/uid";
import { clipEnd } from "../cliptime";
import { normalizeSource } from "../normalize";
import type { MontageProject, OpResult, WorkingTimeline } from "../types";
import { addMaterial } from "./clips";
import { editText } from "../texts";

/** The compositions that a composition shows through its comp sources, directly or deeper. */
export function nestedComps(project: Pick<MontageProject, "timelines" | "sources">, compId: string): Set<string> {
  const out = new Set<string>();
  const stack = [compId];
  while (stack.length) {
    const id = stack.pop();
    const comp = project.timelines.find((c) => c.id === id);
    for (const clip of comp?.clips ?? []) {
      const src = project.sources.find((s) => s.id === clip.sourceId);
      if (src?.kind === "comp" && src.compId && !out.has(src.compId)) (out.add(src.compId), stack.push(src.compId));
    }
  }
  return out;
}

/** The refusal text when placing `innerId` into `outerId` would nest a composition in itself, else null. */
export function nestingRefusal(project: Pick<MontageProject, "timelines" | "sources">, outerId: string, innerId: string): string | null {
  return innerId === outerId || nestedComps(project, innerId).has(outerId) ? editText("nest_self") : null;
}

/** A composition dropped onto a track: its one comp source (made when missing) placed like any material. */
export function placeComposition(project: MontageProject, tl: WorkingTimeline, compId: string, trackId: string, at: number): OpResult & { ids: string[] } {
  const refusal = nestingRefusal(project, tl.id, compId);
  if (refusal) return { tl, toast: refusal, ids: [] };
  const nested = project.timelines.find((c) => c.id === compId);
  if (!nested) return { tl, ids: [] };
  let source = tl.sources.find((s) => s.kind === "comp" && s.compId === compId);
  let next = tl;
  if (!source) {
    const duration = nested.clips.reduce((m, c) => Math.max(m, clipEnd(c)), 0);
    source = normalizeSource({ id: uid(), kind: "comp", compId, name: nested.name, duration, w: nested.w, h: nested.h, fps: nested.fps, hasVideo: true, hasAudio: false });
    next = { ...tl, sources: [...tl.sources, source] };
  }
  return addMaterial(next, source.id, trackId, at);
}
