// Copy, cut and paste of clips through one in-memory clip buffer shared by
// every edit page while the program runs.
import { uid } from "../../core/model/uid";
import type { TimelineClip } from "../clip";
import { workingTimeline, writeBack } from "../project";
import type { AdjustmentLayer, Composition, MediaSource, MontageProject, OpResult, WorkingTimeline } from "../types";
import { nestedComps } from "./nesting";
import { editText } from "../texts";
import { expandLinks, overwrite, trackOf } from "./clips";
import { deleteSelection } from "./delete";
import { clipsIn } from "../idSet";

export interface BufferedClip {
  clip: TimelineClip;
  kind: string;
  /** Index of its track among the tracks of its kind. */
  index: number;
}

export interface ClipBuffer {
  clips: BufferedClip[];
  adjust: (AdjustmentLayer & { index: number })[];
  sources: MediaSource[];
  /** Compositions the copied clips show, deeper ones included. */
  comps?: Composition[];
  projectId: string | null;
  name: string;
}

let buffer: ClipBuffer | null = null;

export const clipBuffer = (): ClipBuffer | null => buffer;
export function setClipBuffer(next: ClipBuffer | null): void {
  buffer = next;
}

/** The selection (clips with their links) as a buffer, times relative to the earliest item. */
export function copySelection(tl: WorkingTimeline, selection: readonly string[], from: { projectId: string | null; name: string }): ClipBuffer | null {
  const ids = expandLinks(tl, selection);
  const clips = tl.clips.filter((c) => ids.has(c.id));
  const adjust = clipsIn(tl.adjust, selection);
  if (!clips.length && !adjust.length) return null;
  const t0 = Math.min(...clips.map((c) => c.at), ...adjust.map((a) => a.at));
  const video = tl.tracks.filter((t) => t.kind === "video");
  const used = new Set(clips.map((c) => c.sourceId).filter(Boolean));
  return {
    clips: clips.map((c) => {
      const track = trackOf(tl, c.trackId)!;
      return { clip: { ...c, at: c.at - t0 }, kind: track.kind, index: tl.tracks.filter((t) => t.kind === track.kind).indexOf(track) };
    }),
    adjust: adjust.map((a) => ({ ...a, at: a.at - t0, index: video.findIndex((t) => t.id === a.above) })),
    sources: tl.sources.filter((s) => used.has(s.id)),
    projectId: from.projectId,
    name: from.name,
  };
}

/** Copies, then deletes without ripple. */
export function cutSelection(tl: WorkingTimeline, selection: readonly string[], from: { projectId: string | null; name: string }): OpResult & { buffer: ClipBuffer | null } {
  const copied = copySelection(tl, selection, from);
  return { ...deleteSelection(tl, selection), buffer: copied };
}

/** The buffer's sources mapped onto this timeline's: same id, same media row, or added. */
function mergeSources(tl: WorkingTimeline, sources: MediaSource[]): { sources: MediaSource[]; map: Map<string, string> } {
  const map = new Map<string, string>();
  const out = [...tl.sources];
  for (const s of sources) {
    if (out.some((x) => x.id === s.id)) map.set(s.id, s.id);
    else {
      const same = s.mediaId ? out.find((x) => x.mediaId === s.mediaId) : undefined;
      if (same) map.set(s.id, same.id);
      else (out.push(s), map.set(s.id, s.id));
    }
  }
  return { sources: out, map };
}

/** Pastes at the playhead; `timecode` formats the toast's time. */
export function pasteClips(tl: WorkingTimeline, buf: ClipBuffer | null, playhead: number, timecode: (t: number) => string = (t) => `${t.toFixed(2)} с`): OpResult & { ids: string[] } {
  if (!buf || (!buf.clips.length && !buf.adjust.length)) return { tl, toast: editText("buffer_empty"), ids: [] };
  const { sources, map } = mergeSources(tl, buf.sources);
  const links = new Map<string, string>();
  const skipped: string[] = [];
  const made: TimelineClip[] = [];
  for (const { clip, kind, index } of buf.clips) {
    if (clip.sourceId && !map.has(clip.sourceId)) {
      skipped.push(clip.name || clip.id);
      continue;
    }
    const own = trackOf(tl, clip.trackId);
    const ofKind = tl.tracks.filter((t) => t.kind === kind);
    const track = own && own.kind === kind ? own : ofKind[Math.min(index, ofKind.length - 1)];
    if (!track) continue;
    let linkId: string | null = null;
    if (clip.linkId) {
      if (!links.has(clip.linkId)) links.set(clip.linkId, uid());
      linkId = links.get(clip.linkId)!;
    }
    const next: TimelineClip = { ...clip, id: uid(), trackId: track.id, homeId: track.id, at: playhead + clip.at, linkId, replacesId: null, z: null };
    if (clip.sourceId) next.sourceId = map.get(clip.sourceId)!;
    made.push(next);
  }
  const video = tl.tracks.filter((t) => t.kind === "video");
  const adjust = buf.adjust.map(({ index, ...a }) => ({
    ...a,
    id: uid(),
    at: playhead + a.at,
    above: video.some((t) => t.id === a.above) ? a.above : (video[Math.max(0, index)] ?? video[0])?.id ?? a.above,
    masks: a.masks.map((m) => ({ ...m, id: uid() })),
  }));
  const ids = made.map((c) => c.id);
  const placed = overwrite({ ...tl, sources, clips: [...tl.clips, ...made], adjust: [...tl.adjust, ...adjust] }, new Set(ids));
  const first = made.length ? Math.min(...made.map((c) => c.at)) : playhead;
  const parts = [editText("pasted", made.length + adjust.length, timecode(first))];
  if (skipped.length) parts.push(editText("paste_skipped", skipped.join(", ")));
  return { tl: placed, toast: parts.join(" "), ids };
}


/** The copy with every composition its clips show and the sources used inside them. */
export function copyFromProject(project: MontageProject, selection: readonly string[], from: { projectId: string | null; name: string }): ClipBuffer | null {
  const buf = copySelection(workingTimeline(project), selection, from);
  if (!buf) return null;
  const ids = new Set<string>();
  for (const { clip } of buf.clips) {
    const src = project.sources.find((s) => s.id === clip.sourceId);
    if (src?.kind === "comp" && src.compId) (ids.add(src.compId), nestedComps(project, src.compId).forEach((id) => ids.add(id)));
  }
  const comps = project.timelines.filter((c) => ids.has(c.id));
  const used = new Set([...buf.sources.map((s) => s.id), ...comps.flatMap((c) => c.clips.map((k) => k.sourceId))]);
  return { ...buf, comps, sources: project.sources.filter((s) => used.has(s.id) || (s.kind === "comp" && s.compId && ids.has(s.compId))) };
}

/** "{name} (n)" with the smallest free n from 2 to 998, else the name and a fresh id. */
function freeCopyName(taken: Set<string>, name: string): string {
  for (let n = 2; n <= 998; n++) if (!taken.has(`${name} (${n})`.toLowerCase())) return `${name} (${n})`;
  return `${name} ${uid()}`;
}

/** A composition copied with fresh ids for its tracks, clips, links, groups, transitions and adjustment layers. */
export function freshComposition(comp: Composition, name: string, sourceMap: Map<string, string>): Composition {
  const tracks = new Map(comp.tracks.map((t) => [t.id, uid()]));
  const clips = new Map(comp.clips.map((c) => [c.id, uid()]));
  const links = new Map<string, string>();
  const groups = new Map((comp.groups ?? []).map((g) => [g.id, uid()]));
  const link = (id: string | null | undefined) => (id ? (links.get(id) ?? (links.set(id, uid()), links.get(id)!)) : null);
  return {
    ...comp,
    id: uid(),
    name,
    tracks: comp.tracks.map((t) => ({ ...t, id: tracks.get(t.id)! })),
    clips: comp.clips.map((c) => ({
      ...c,
      id: clips.get(c.id)!,
      trackId: tracks.get(c.trackId!) ?? c.trackId!,
      homeId: c.homeId ? (tracks.get(c.homeId) ?? null) : null,
      linkId: link(c.linkId),
      groupId: c.groupId ? (groups.get(c.groupId) ?? null) : null,
      parentId: c.parentId ? (clips.get(c.parentId) ?? null) : null,
      replacesId: c.replacesId ? (clips.get(c.replacesId) ?? null) : null,
      ...(c.sourceId ? { sourceId: sourceMap.get(c.sourceId) ?? c.sourceId } : {}),
    })),
    groups: comp.groups ? comp.groups.map((g) => ({ ...g, id: groups.get(g.id)! })) : null,
    transitions: comp.transitions.map((t) => ({ ...t, id: uid(), trackId: tracks.get(t.trackId) ?? t.trackId, aId: clips.get(t.aId) ?? t.aId, bId: clips.get(t.bId) ?? t.bId })),
    adjust: comp.adjust.map((a) => ({ ...a, id: uid(), above: tracks.get(a.above) ?? a.above })),
  };
}

/** Paste with the buffer's compositions added under fresh ids and names, each with its comp source. */
export function pasteIntoProject(project: MontageProject, buf: ClipBuffer | null, playhead: number, timecode?: (t: number) => string): { project: MontageProject; toast?: string; ids: string[] } {
  if (!buf?.comps?.length) {
    const out = pasteClips(workingTimeline(project), buf, playhead, timecode);
    return { project: out.ids.length ? writeBack(project, out.tl) : project, ids: out.ids, ...(out.toast ? { toast: out.toast } : {}) };
  }
  const taken = new Set(project.timelines.map((c) => c.name.toLowerCase()));
  const compMap = new Map<string, string>();
  const sourceMap = new Map<string, string>();
  // Comp sources first, so clips inside the copies point at the copies.
  const compSources: MediaSource[] = [];
  for (const comp of buf.comps) {
    compMap.set(comp.id, uid());
    const src = buf.sources.find((s) => s.kind === "comp" && s.compId === comp.id);
    const made = { ...(src ?? { kind: "comp", name: comp.name, duration: 0, w: comp.w, h: comp.h, fps: comp.fps, hasVideo: true, hasAudio: false }), id: uid(), compId: compMap.get(comp.id)! } as MediaSource;
    if (src) sourceMap.set(src.id, made.id);
    compSources.push(made);
  }
  const copies = buf.comps.map((comp) => {
    const name = freeCopyName(taken, comp.name);
    taken.add(name.toLowerCase());
    return { ...freshComposition(comp, name, sourceMap), id: compMap.get(comp.id)! };
  });
  const named = compSources.map((s) => ({ ...s, name: copies.find((c) => c.id === s.compId)?.name ?? s.name }));
  const rest = buf.sources.filter((s) => !sourceMap.has(s.id));
  const shifted: ClipBuffer = {
    ...buf,
    sources: [...rest, ...named],
    clips: buf.clips.map((b) => (b.clip.sourceId && sourceMap.has(b.clip.sourceId) ? { ...b, clip: { ...b.clip, sourceId: sourceMap.get(b.clip.sourceId)! } } : b)),
  };
  const withComps = { ...project, timelines: [...project.timelines, ...copies], sources: [...project.sources, ...rest.filter((s) => !project.sources.some((p) => p.id === s.id)), ...named] };
  const out = pasteClips(workingTimeline(withComps), shifted, playhead, timecode);
  return { project: writeBack(withComps, out.tl), ids: out.ids, ...(out.toast ? { toast: out.toast } : {}) };
}
