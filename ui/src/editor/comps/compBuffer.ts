// Copying, duplicating and pasting whole compositions through one buffer
// shared by every edit page while the program runs.
import { uid } from "../../core/model/uid";
import { freshComposition, nestedComps, pruneTransitions, workingTimeline, type Composition, type MediaSource, type MontageProject, type TimelineClip } from "../../montage";

export interface CompBuffer {
  /** The copied composition first, then every one nested in it. */
  comps: Composition[];
  rootId: string;
  sources: MediaSource[];
  projectId: string | null;
  srcName: string;
}

let buffer: CompBuffer | null = null;
export const compBuffer = (): CompBuffer | null => buffer;
export function setCompBuffer(next: CompBuffer | null): void {
  buffer = next;
}

export function copyComposition(project: MontageProject, id: string, from: { projectId: string | null; name: string }): CompBuffer | null {
  const root = project.timelines.find((c) => c.id === id);
  if (!root) return null;
  const nested = [...nestedComps(project, id)].filter((x) => x !== id);
  const comps = [root, ...project.timelines.filter((c) => nested.includes(c.id))];
  const used = new Set(comps.flatMap((c) => c.clips.map((k) => k.sourceId)));
  return { comps, rootId: id, sources: project.sources.filter((s) => used.has(s.id)), projectId: from.projectId, srcName: from.name };
}

/** The root's own name when free, else "Name (n)" from 2 to 998, else the name and a fresh id. */
export function freeRootName(taken: ReadonlySet<string>, name: string): string {
  if (!taken.has(name.toLowerCase())) return name;
  for (let n = 2; n <= 998; n++) if (!taken.has(`${name} (${n})`.toLowerCase())) return `${name} (${n})`;
  return `${name} ${uid()}`;
}

type Ref = { compId: string; clipId: string };

/** Parameter links, control entries and panel references rewritten to the copies; those pointing outside dropped. */
function rewriteRefs(clip: TimelineClip, comps: Map<string, string>, clips: Map<string, string>): TimelineClip {
  const map = <R extends Ref>(r: R): R | null => (comps.has(r.compId) && clips.has(r.clipId) ? { ...r, compId: comps.get(r.compId)!, clipId: clips.get(r.clipId)! } : null);
  const plink = clip.plink
    ? Object.fromEntries(Object.entries(clip.plink).flatMap(([k, r]) => (map(r) ? [[k, map(r)!]] : [])))
    : clip.plink;
  const ctrl = clip.ctrl ? clip.ctrl.flatMap((e) => { const m = map(e); return m ? [m] : []; }) : clip.ctrl;
  return { ...clip, plink: plink ?? null, ctrl: ctrl ?? null, replacesId: null };
}

export interface PasteResult {
  project: MontageProject;
  rootId: string | null;
  /** Clips left out because their source could not be mapped. */
  skipped: number;
}

/**
 * Pastes the buffer: `mediaFor` answers the media row this project uses for a
 * buffered media id (null: none). Sources merge by id, then by media row.
 */
export function pasteComposition(project: MontageProject, buf: CompBuffer | null, mediaFor: (mediaId: string) => string | null, sameProject = false): PasteResult {
  if (!buf?.comps.length) return { project, rootId: null, skipped: 0 };
  const sources = [...project.sources];
  const sourceMap = new Map<string, string>();
  for (const s of buf.sources) {
    if (s.kind === "comp") continue;
    if (sameProject || sources.some((p) => p.id === s.id)) {
      if (sources.some((p) => p.id === s.id)) sourceMap.set(s.id, s.id);
      continue;
    }
    const mediaId = s.mediaId ? mediaFor(s.mediaId) : null;
    if (s.mediaId && !mediaId) continue;
    const same = mediaId ? sources.find((p) => p.mediaId === mediaId && p.kind !== "comp") : undefined;
    if (same) sourceMap.set(s.id, same.id);
    else {
      const copy = { ...s, id: uid(), mediaId };
      sources.push(copy);
      sourceMap.set(s.id, copy.id);
    }
  }
  const taken = new Set(project.timelines.map((c) => c.name.toLowerCase()));
  const compIds = new Map(buf.comps.map((c) => [c.id, uid()]));
  // A composition source of each copy, for the clips that nest it.
  for (const s of buf.sources) {
    if (s.kind !== "comp" || !s.compId || !compIds.has(s.compId)) continue;
    const made = { ...s, id: uid(), compId: compIds.get(s.compId)! };
    sources.push(made);
    sourceMap.set(s.id, made.id);
  }
  const clipIds = new Map<string, string>();
  const fresh = buf.comps.map((comp) => {
    const name = comp.id === buf.rootId ? freeRootName(taken, comp.name) : comp.name;
    const copy = { ...freshComposition(comp, name, sourceMap), id: compIds.get(comp.id)!, folderId: null };
    comp.clips.forEach((c, i) => clipIds.set(c.id, copy.clips[i]!.id));
    return copy;
  });
  let skipped = 0;
  const copies = fresh.map((comp) => {
    const clips = comp.clips
      .filter((c) => {
        const keep = !c.sourceId || [...sourceMap.values()].includes(c.sourceId);
        if (!keep) skipped++;
        return keep;
      })
      .map((c) => rewriteRefs(c, compIds, clipIds));
    return { ...comp, clips };
  });
  const named = sources.map((s) => (s.kind === "comp" && s.compId ? { ...s, name: copies.find((c) => c.id === s.compId)?.name ?? s.name } : s));
  const rootId = compIds.get(buf.rootId)!;
  let next: MontageProject = { ...project, sources: named, timelines: [...project.timelines, ...copies] };
  next = { ...next, timelines: next.timelines.map((c) => (compIds.has(c.id) || [...compIds.values()].includes(c.id) ? pruned(next, c) : c)) };
  return { project: { ...next, activeId: rootId, openComps: next.openComps.includes(rootId) ? next.openComps : [...next.openComps, rootId] }, rootId, skipped };
}

/** Transitions that lost a clip go with it. */
function pruned(project: MontageProject, comp: Composition): Composition {
  const { sources: _s, bins: _b, ...rest } = pruneTransitions(workingTimeline({ ...project, activeId: comp.id })).tl;
  return rest;
}

/** A copy of a composition of this project, every source mapping to itself. */
export function duplicateComposition(project: MontageProject, id: string): PasteResult {
  const buf = copyComposition(project, id, { projectId: null, name: "" });
  return pasteComposition(project, buf, (m) => m, true);
}
